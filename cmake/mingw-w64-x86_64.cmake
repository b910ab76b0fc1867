# Cross-builds the Windows program with Debian's MinGW-w64 (the posix thread
# model, whose std::thread works):
#   cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# The program is linked statically, so termsift.exe needs no DLL beside it.
# Tests run under Wine when it is installed.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TERMSIFT_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TERMSIFT_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TERMSIFT_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TERMSIFT_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TERMSIFT_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(TERMSIFT_WINE NAMES wine64 wine PATHS /usr/lib/wine)
if(TERMSIFT_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TERMSIFT_WINE})
endif()
