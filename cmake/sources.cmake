# What the main project, the benchmarks and the fuzz targets build the door
# with: the language, the warnings, the shared sources and the library that
# compiles them against one build's constants. A source added to the door
# is added here once.
get_filename_component(DUNVEL_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)

# Warnings stay at zero: the test command turns them into errors.
option(DUNVEL_WERROR "Treat compiler warnings as errors" OFF)
add_compile_options(-Wall -Wextra)
if(DUNVEL_WERROR)
  add_compile_options(-Werror)
endif()

set(DUNVEL_SHARED
  base/text.cpp base/error_codes.cpp session/textfile.cpp record/session.cpp record/sysop_note.cpp session/startup.cpp session/config.cpp
  port/telnet.cpp session/dropfile.cpp session/monitor.cpp
  terminal/output.cpp terminal/pipecode.cpp terminal/keys.cpp terminal/refused.cpp
  terminal/chat.cpp terminal/chat_state.cpp
  port/console.cpp port/mirror_state.cpp port/transmit.cpp
  app/appconfig.cpp app/screens.cpp app/credentials.cpp app/upload.cpp app/node_check.cpp app/side_names.cpp app/quiet_line.cpp app/door.cpp)
list(TRANSFORM DUNVEL_SHARED PREPEND ${DUNVEL_ROOT}/)
include(${CMAKE_CURRENT_LIST_DIR}/build-rules.cmake)

# The shared door compiled against one build's constants (builddir/buildinfo.h)
# with that build's rule sources; extra sources (a test rig) go in too.
function(dunvel_door_library name builddir)
  dunvel_build_rules(rules ${builddir} ${DUNVEL_ROOT})
  add_library(${name} STATIC ${DUNVEL_SHARED} ${rules} ${ARGN})
  target_include_directories(${name} PUBLIC ${DUNVEL_ROOT} ${DUNVEL_ROOT}/${builddir})
  if(NOT DUNVEL_PLATFORM STREQUAL "windows")
    target_compile_definitions(${name} PUBLIC DUNVEL_POSIX_HOST)
  endif()
endfunction()
