# Cross build for DOS in protected mode (plov386): g++ -m32 for the 80386, our own loader
# (platform/dos32/loader, the DOS extender), C library (platform/dos32/libc) and the C++
# runtime subset rebuilt from Debian's gcc-12-source; no C library from elsewhere. Each
# program is linked with ld at 0, made a flat binary and appended to the loader's MZ stub.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
# No endbr32 (-fcf-protection=none), no cmov (-march=i386): DOSBox and a 386 run neither.
set(DOS32_FLAGS "-m32 -march=i386 -mtune=i486 -fcf-protection=none -fno-pic -fno-pie \
-fno-stack-protector -ffunction-sections -fdata-sections")
set(CMAKE_C_FLAGS_INIT "${DOS32_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${DOS32_FLAGS} -DPLOV_SINGLE_THREAD=1")
set(CMAKE_ASM_FLAGS_INIT "-m32")
# -Os: the programs are small (code size matters to a DOS program more than a few percent of speed)
foreach(lang C CXX)
  set(CMAKE_${lang}_FLAGS_RELEASE "-Os -DNDEBUG" CACHE STRING "")
  set(CMAKE_${lang}_FLAGS_RELWITHDEBINFO "-Os -g -DNDEBUG" CACHE STRING "")
endforeach()
set(CMAKE_DISABLE_FIND_PACKAGE_GTest ON)
set(PLOV_DELIVERABLE dos32 CACHE STRING "Platform folder under platform/ to build")
