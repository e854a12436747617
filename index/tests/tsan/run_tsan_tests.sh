#!/bin/sh
# Runs the tests of the ThreadSanitizer build in BUILD (index/tests/tsan),
# JOBS at a time. Exits 77 (a skip for ctest) when that build has no tests
# because the compiler can't link ThreadSanitizer.
#   run_tsan_tests.sh CTEST BUILD JOBS
set -eu
ctest=$1 build=$2 jobs=$3
if [ ! -x "$build/tsan_tests" ]; then
  echo "no ThreadSanitizer build in $build (clang++ without its runtime?): skipped"
  exit 77
fi
exec "$ctest" --test-dir "$build" --output-on-failure --no-tests=error -j "$jobs"
