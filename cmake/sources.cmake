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
  session/node.cpp port/telnet.cpp session/dropfile.cpp session/monitor.cpp
  terminal/output.cpp terminal/pipecode.cpp terminal/keys.cpp terminal/refused.cpp
  terminal/chat.cpp terminal/chat_state.cpp
  port/console.cpp port/mirror.cpp port/mirror_state.cpp port/transmit.cpp
  app/appconfig.cpp app/screens.cpp app/credentials.cpp app/upload.cpp app/node_check.cpp app/side_names.cpp app/receive_step.cpp app/quiet_line.cpp app/door.cpp)
list(TRANSFORM DUNVEL_SHARED PREPEND ${DUNVEL_ROOT}/)

# The port operations over the byte line (port/line.h), with telnet and the
# upload relay: the builds with sockets link them beside their line (the
# DOS build's port operations are below).
set(DUNVEL_LINE_PORT port/port_line.cpp port/telnet_line.cpp port/relay.cpp record/caller_line.cpp)
list(TRANSFORM DUNVEL_LINE_PORT PREPEND ${DUNVEL_ROOT}/)
# Each build's byte line (port/line.h), which a program of its own links
# too: Win32's needs nothing else; the OS/2 build's also the clock of
# os2/system_os2.cpp (with base/text.cpp and base/error_codes.cpp) and the
# stand-in (standin_os2).
set(DUNVEL_WIN32_LINE win32/line_win32.cpp win32/socket_win32.cpp win32/port_reader_win32.cpp
  win32/winsock_win32.cpp)
list(TRANSFORM DUNVEL_WIN32_LINE PREPEND ${DUNVEL_ROOT}/)
set(DUNVEL_OS2_LINE os2/line_os2.cpp os2/line_watch.cpp os2/local_keys.cpp os2/stop_os2.cpp)
list(TRANSFORM DUNVEL_OS2_LINE PREPEND ${DUNVEL_ROOT}/)
# The door's port over the line: the shared operations and each build's
# glue (the line from the session, the port's open, the key wait's pause).
set(DUNVEL_WIN32_PORT ${DUNVEL_WIN32_LINE} ${DUNVEL_LINE_PORT} ${DUNVEL_ROOT}/win32/port_win32.cpp
  ${DUNVEL_ROOT}/win32/handle_check_win32.cpp)
set(DUNVEL_OS2_PORT ${DUNVEL_OS2_LINE} ${DUNVEL_LINE_PORT} ${DUNVEL_ROOT}/os2/port_os2.cpp
  ${DUNVEL_ROOT}/os2/handle_check_os2.cpp)
# The DOS build's line is a port of the FOSSIL driver, which a program of
# its own links alone too (with dos/system_dos.cpp's wait, and the
# stand-in PC, standin_dos, on Linux).
# The build has no sockets: its port is the shared operations over the
# line, its own line from the session (the port's open and the driver's
# transmit buffer) and its side of telnet and the relay, which is none.
set(DUNVEL_DOS_LINE ${DUNVEL_ROOT}/dos/line_fossil.cpp)
set(DUNVEL_DOS_PORT ${DUNVEL_DOS_LINE} ${DUNVEL_ROOT}/port/port_line.cpp ${DUNVEL_ROOT}/dos/caller_line_dos.cpp
  ${DUNVEL_ROOT}/dos/no_telnet_dos.cpp)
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
