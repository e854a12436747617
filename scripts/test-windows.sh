#!/bin/sh
# Cross-builds the index core, the settings store, tarvelo-index.exe and
# their tests for 64-bit Windows with MinGW-w64, and runs the tests under
# Wine through ctest, in a Wine prefix of their own under the build folder.
# The prefix's server is started once and warmed up, so that each test does
# not pay Wine's cold start, and only that server is stopped at the end.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_WIN:-$root/build-win}
jobs=${JOBS:-$(nproc)}

cmake -S "$root" -B "$build" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$jobs"

WINEPREFIX="$build/wineprefix"
WINEDEBUG=-all
# One ANSI code page for every run (Windows-1252 for this locale).
LC_ALL=C.UTF-8
export WINEPREFIX WINEDEBUG LC_ALL
mkdir -p "$WINEPREFIX"
wineserver -p
trap 'wineserver -k 2>/dev/null || true' EXIT INT TERM
# Creates the prefix on the first run and starts its services here, not
# under a test, where they would keep the test's output pipe open and
# ctest waiting.
wine wineboot --init >/dev/null 2>&1
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300
