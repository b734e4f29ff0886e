# Where the DOS build's rules differ from the other builds' by more than a
# constant, each side is a procedure of its own, chosen at link time like
# every platform seam: the DOS build links its versions from dos/, every
# other build the shared ones. Paths are from the source root.
set(DUNVEL_RULES_SHARED terminal/keywait.cpp)
set(DUNVEL_RULES_DOS dos/keywait_dos.cpp dos/mirror_dos.cpp)
