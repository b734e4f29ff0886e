# Where the DOS build's rules differ from the other builds' by more than a
# constant, each side is a procedure of its own, chosen at link time like
# every platform seam: the DOS build links its versions from dos/, every
# other build the shared ones. Paths are from the source root.
set(DUNVEL_RULES_SHARED
  record/outputlock.cpp session/startup_steps.cpp session/config_rules.cpp
  session/dropfile_rules.cpp
  terminal/say.cpp terminal/keywait.cpp terminal/chat_rules.cpp
  port/mirror_answer.cpp)
set(DUNVEL_RULES_DOS
  dos/outputlock_dos.cpp dos/startup_steps_dos.cpp dos/monitor_dos.cpp dos/config_rules_dos.cpp
  dos/dropfile_rules_dos.cpp
  dos/say_dos.cpp dos/keywait_dos.cpp dos/chat_rules_dos.cpp
  dos/mirror_answer_dos.cpp)

# The rule sources one build links, as full paths under root.
function(dunvel_build_rules out build root)
  if(build STREQUAL "dos")
    set(rules ${DUNVEL_RULES_DOS})
  else()
    set(rules ${DUNVEL_RULES_SHARED})
  endif()
  list(TRANSFORM rules PREPEND ${root}/)
  set(${out} ${rules} PARENT_SCOPE)
endfunction()
