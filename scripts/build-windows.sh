#!/bin/sh
# Configures and cross-builds the Windows part into build-win/ with
# MinGW-w64: the programs with their resources, their tests and the
# installer. Arguments, if any, name the targets to build instead of all.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_WIN:-$root/build-win}
jobs=${JOBS:-$(nproc)}

cmake -S "$root" -B "$build" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
if [ "$#" -gt 0 ]; then
  cmake --build "$build" -j "$jobs" --target "$@"
else
  cmake --build "$build" -j "$jobs"
fi
