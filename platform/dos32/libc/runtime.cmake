# platform/dos32/libc/runtime.cmake - included by the top CMakeLists.txt for the DOS build
# (tools/dos32.cmake): the loader's stub, our C library, the C++ runtime subset compiled from
# gcc-12-source (extracted once into the build tree, then built and kept like any other
# target), and the link rule that makes NAME.EXE from a program: ld at 0 with image.ld,
# objcopy to a flat binary, the stub in front.
set(DOS32_DIR ${CMAKE_SOURCE_DIR}/platform/dos32)
set(DOS32_LD_SCRIPT ${DOS32_DIR}/libc/image.ld)
set(DOS32_STUB ${CMAKE_BINARY_DIR}/dos32_stub.bin)
enable_language(ASM)

find_program(NASM nasm REQUIRED)
add_custom_command(OUTPUT ${DOS32_STUB}
  COMMAND ${NASM} -f bin -o ${DOS32_STUB} ${DOS32_DIR}/loader/stub.asm
  DEPENDS ${DOS32_DIR}/loader/stub.asm
  COMMENT "Assembling the DOS extender's stub")
add_custom_target(dos32_stub DEPENDS ${DOS32_STUB})

# The sources of the C++ runtime: Debian's gcc-12-source, the parts we build, extracted once.
set(DOS32_GCC ${CMAKE_BINARY_DIR}/gcc-source)
if(NOT EXISTS ${DOS32_GCC}/extracted)
  file(GLOB DOS32_GCC_TARBALL /usr/src/gcc-12/gcc-12.*.tar.xz)
  if(NOT DOS32_GCC_TARBALL)
    message(FATAL_ERROR "gcc-12-source is not installed (bash tools/install-deps.sh dos)")
  endif()
  list(GET DOS32_GCC_TARBALL 0 DOS32_GCC_TARBALL)
  message(STATUS "Extracting the C++ runtime's sources from ${DOS32_GCC_TARBALL}")
  file(REMOVE_RECURSE ${DOS32_GCC})
  file(MAKE_DIRECTORY ${DOS32_GCC})
  execute_process(COMMAND tar -xJf ${DOS32_GCC_TARBALL} -C ${DOS32_GCC} --strip-components=1
                          --wildcards "*/libstdc++-v3/libsupc++/*" "*/libstdc++-v3/src/c++11/*"
                          "*/libstdc++-v3/src/c++98/*" "*/libstdc++-v3/src/shared/*" "*/libgcc/*" "*/include/*" "*/gcc/tsystem.h"
                          "*/gcc/coretypes.h"
                  RESULT_VARIABLE DOS32_TAR_RESULT)
  if(NOT DOS32_TAR_RESULT EQUAL 0)
    message(FATAL_ERROR "cannot extract ${DOS32_GCC_TARBALL}")
  endif()
  file(TOUCH ${DOS32_GCC}/extracted)
endif()

# libsupc++ whole (the linker takes what is used); our C library has the thread-exit list,
# runtime_glue.cc the terminate handler; the ARM and vtable-verification parts are not ours.
file(GLOB DOS32_SUPCXX ${DOS32_GCC}/libstdc++-v3/libsupc++/*.cc)
list(FILTER DOS32_SUPCXX EXCLUDE REGEX "/(atexit_thread|atexit_arm|eh_arm|vtv_stubs|eh_term_handler)\\.cc$")
add_library(dos32_supcxx STATIC ${DOS32_SUPCXX})
target_include_directories(dos32_supcxx PRIVATE ${DOS32_GCC}/libgcc)
# the few library units the program's templates call
set(DOS32_STDCXX_NAMES c++11/functexcept c++11/snprintf_lite c++11/hashtable_c++0x
    c++11/system_error c++11/cow-stdexcept c++11/cxx11-stdexcept c++11/cow-string-inst
    c++11/shared_ptr c++11/functional c++98/stdexcept c++98/tree c++98/list
    c++98/list-aux c++98/list-aux-2 c++98/list_associated c++98/list_associated-2)
set(DOS32_STDCXX)
foreach(name IN LISTS DOS32_STDCXX_NAMES)
  list(APPEND DOS32_STDCXX ${DOS32_GCC}/libstdc++-v3/src/${name}.cc)
endforeach()
add_library(dos32_stdcxx STATIC ${DOS32_STDCXX})
target_include_directories(dos32_stdcxx PRIVATE ${DOS32_GCC}/libstdc++-v3/libsupc++)
foreach(lib dos32_supcxx dos32_stdcxx)
  set_target_properties(${lib} PROPERTIES CXX_STANDARD 17 CXX_EXTENSIONS ON)
  target_compile_options(${lib} PRIVATE -w -fno-implicit-templates)
endforeach()

# libgcc: the DWARF unwinder and the 64-bit arithmetic helpers, each L_name a unit of
# libgcc2.c; the configuration headers its build would generate are small for the i386.
set(DOS32_GCC_CONFIG ${CMAKE_BINARY_DIR}/gcc-config)
# (written only when their text changes, so that a new configure rebuilds nothing)
function(dos32_write name text)
  file(CONFIGURE OUTPUT ${DOS32_GCC_CONFIG}/${name} CONTENT "${text}" @ONLY)
endfunction()
dos32_write(tconfig.h "#ifndef USED_FOR_TARGET\n#define USED_FOR_TARGET\n#endif\n")
dos32_write(tm.h "#define DWARF_REG_TO_UNWIND_COLUMN(REGNO) (REGNO)\n#define MIN_UNITS_PER_WORD 4\n")
foreach(empty auto-target.h libgcc_tm.h md-unwind-support.h)
  dos32_write(${empty} "/* nothing for this target */\n")
endforeach()
dos32_write(gthr-default.h "#include \"gthr-single.h\"\n")
set(DOS32_LIBGCC ${DOS32_GCC}/libgcc/unwind-dw2.c ${DOS32_GCC}/libgcc/unwind-dw2-fde.c)
foreach(unit udivdi3 divdi3 moddi3 umoddi3 udivmoddi4 divmoddi4 ctzdi2 clzdi2 ctzsi2 clzsi2
             popcountsi2 popcountdi2 popcount_tab clz ffsdi2 ashldi3 ashrdi3 lshrdi3 muldi3
             negdi2 cmpdi2 ucmpdi2 fixdfdi fixunsdfdi floatdidf floatundidf fixxfdi fixunsxfdi
             floatdixf floatundixf fixsfdi fixunssfdi floatdisf floatundisf)
  dos32_write(libgcc2_${unit}.c "#define L_${unit}\n#include \"libgcc2.c\"\n")
  list(APPEND DOS32_LIBGCC ${DOS32_GCC_CONFIG}/libgcc2_${unit}.c)
endforeach()
add_library(dos32_libgcc STATIC ${DOS32_LIBGCC})
target_include_directories(dos32_libgcc BEFORE PRIVATE ${DOS32_GCC_CONFIG} ${DOS32_GCC}/libgcc
                           ${DOS32_GCC}/include ${DOS32_GCC}/gcc)
target_compile_definitions(dos32_libgcc PRIVATE IN_LIBGCC2 IN_GCC)
target_compile_options(dos32_libgcc PRIVATE -w -fbuilding-libgcc -fexceptions -O2)

# Our C library (glibc's i386 headers serve as its declarations) and the start-up code.
file(GLOB DOS32_LIBC ${DOS32_DIR}/libc/*.c ${DOS32_DIR}/libc/*.cc ${DOS32_DIR}/libc/*.S)
add_library(dos32_libc STATIC ${DOS32_LIBC})
target_compile_options(dos32_libc PRIVATE $<$<COMPILE_LANGUAGE:C>:-ffreestanding -fno-tree-loop-distribute-patterns -fno-asynchronous-unwind-tables>)
set_source_files_properties(${DOS32_DIR}/libc/runtime_glue.cc PROPERTIES COMPILE_OPTIONS -w)

# The link of a program: every object, our libraries in one group, then the .EXE.
set(CMAKE_CXX_LINK_EXECUTABLE
  "ld -m elf_i386 -T ${DOS32_LD_SCRIPT} --gc-sections --no-warn-rwx-segments -Map <TARGET>.map -o <TARGET>.elf <OBJECTS> --start-group <LINK_LIBRARIES> --end-group"
  "objcopy -O binary <TARGET>.elf <TARGET>.img"
  "cat ${DOS32_STUB} <TARGET>.img > <TARGET>")
function(dos32_program target name)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${name} SUFFIX ".EXE"
                        LINK_DEPENDS "${DOS32_LD_SCRIPT};${DOS32_STUB}")
  target_link_libraries(${target} PRIVATE dos32_libc dos32_stdcxx dos32_supcxx dos32_libgcc)
  add_dependencies(${target} dos32_stub)
endfunction()

# The probe of the loader and the runtimes, and the child that reports free memory.
add_executable(dos32_probe ${DOS32_DIR}/probe/probe_main.cpp)
dos32_program(dos32_probe PROBE)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/MEMFREE.COM
  COMMAND ${NASM} -f bin -o ${CMAKE_BINARY_DIR}/MEMFREE.COM ${DOS32_DIR}/probe/memfree.asm
  DEPENDS ${DOS32_DIR}/probe/memfree.asm)
add_custom_target(dos32_memfree ALL DEPENDS ${CMAKE_BINARY_DIR}/MEMFREE.COM)
add_dependencies(dos32_probe dos32_memfree)
