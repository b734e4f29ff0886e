# The DOS build as a real DOS program: DUNVEL.EXE, the DOS back-end and the
# shared door compiled by g++ as 16-bit code for a 386 (-m16: real mode,
# 32-bit near pointers within 64 kB segments), against the door's own
# runtime (standin/dos16) and no library from elsewhere, linked by ld into
# an MZ program of one code and one data segment (standin/dos16/dos16.ld),
# with its linker map beside it. The tests' DOS programs (tests/dos16) are
# built the same way.
get_filename_component(DUNVEL_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=include
  OUTPUT_VARIABLE DOS16_COMPILER_INCLUDE OUTPUT_STRIP_TRAILING_WHITESPACE)
find_program(DOS16_LD ld REQUIRED)
find_program(DOS16_OBJCOPY objcopy REQUIRED)

# No exceptions, RTTI, PIC or stack protector; static locals without
# guards and destructors through atexit, as the runtime has one thread and
# no C++ library; no loop made into a memcpy call inside memcpy itself.
set(DOS16_FLAGS -m16 -march=i386 -ffreestanding -fno-exceptions -fno-rtti -fno-pic -fno-pie
  -fno-asynchronous-unwind-tables -fno-threadsafe-statics -fno-use-cxa-atexit
  -fno-tree-loop-distribute-patterns -fno-stack-protector -Os -ffunction-sections -fdata-sections
  -nostdinc -isystem ${DOS16_COMPILER_INCLUDE})
set(DOS16_RUNTIME
  standin/dos16/program.cpp standin/dos16/interrupts.cpp standin/dos16/files.cpp
  standin/dos16/memory.cpp standin/dos16/spawn.cpp standin/dos16/arithmetic.cpp)
list(TRANSFORM DOS16_RUNTIME PREPEND ${DUNVEL_ROOT}/)
set(DOS16_LINK_SCRIPT ${DUNVEL_ROOT}/standin/dos16/dos16.ld)

function(dos16_objects name)
  add_library(${name} OBJECT ${ARGN})
  target_compile_options(${name} PRIVATE ${DOS16_FLAGS})
  target_include_directories(${name} BEFORE PRIVATE ${DUNVEL_ROOT}/standin/dos16/include)
  target_include_directories(${name} PRIVATE ${DUNVEL_ROOT} ${DUNVEL_ROOT}/dos)
endfunction()

dos16_objects(dos16_runtime ${DOS16_RUNTIME})
set(DOS16_START ${CMAKE_BINARY_DIR}/dos16/start.o)
add_custom_command(OUTPUT ${DOS16_START}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/dos16
  COMMAND ${CMAKE_CXX_COMPILER} -m16 -c ${DUNVEL_ROOT}/standin/dos16/start.S -o ${DOS16_START}
  DEPENDS ${DUNVEL_ROOT}/standin/dos16/start.S)

# A DOS program named output (a path) from the object libraries given.
function(dos16_program target output)
  set(objects)
  foreach(lib ${ARGN})
    list(APPEND objects $<TARGET_OBJECTS:${lib}>)
  endforeach()
  get_filename_component(dir ${output} DIRECTORY)
  # Linked as ELF first: ld collects unused sections only for an ELF
  # output, and every function has a section of its own, so what the
  # program never calls (a back-end's call no DOS caller makes, a shared
  # routine only the other builds reach) takes no room in its 64 kB.
  set(elf ${CMAKE_BINARY_DIR}/dos16/${target}.elf)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${DOS16_LD} -m elf_i386 -T ${DOS16_LINK_SCRIPT} -z noexecstack --gc-sections -Map ${output}.map
      --oformat elf32-i386 -o ${elf} ${DOS16_START} ${objects}
    COMMAND ${DOS16_OBJCOPY} -O binary ${elf} ${output}
    DEPENDS ${DOS16_START} ${DOS16_LINK_SCRIPT} ${ARGN} ${objects} COMMAND_EXPAND_LISTS)
  add_custom_target(${target} ALL DEPENDS ${output})
endfunction()

dunvel_build_rules(dos16_rules dos ${DUNVEL_ROOT})
dos16_objects(dos16_door ${DUNVEL_SHARED} ${dos16_rules} ${DUNVEL_ROOT}/app/main.cpp
  ${DUNVEL_ROOT}/dos/screen_dos.cpp ${DUNVEL_ROOT}/dos/system_dos.cpp ${DUNVEL_DOS_PORT}
  ${DUNVEL_ROOT}/dos/multitasker.cpp)
dos16_program(dunvel_dosexe ${DUNVEL_PROGRAMS_DIR}/dos/DUNVEL.EXE dos16_door dos16_runtime)
