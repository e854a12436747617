# Cross build for 64-bit Windows with Debian's MinGW-w64 compilers. The
# -posix variants use winpthreads, which std::thread and GoogleTest need.
# Programs are linked statically so that they need no DLL beyond Windows'
# own, and run under Wine for the tests.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TARVELO_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TARVELO_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TARVELO_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TARVELO_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TARVELO_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(TARVELO_WINE wine)
if(TARVELO_WINE)
  # Through a small wrapper that starts a program again when Wine failed to
  # start it at all (scripts/wine-test.sh).
  set(CMAKE_CROSSCOMPILING_EMULATOR sh ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-test.sh)
endif()
