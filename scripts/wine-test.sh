#!/bin/sh
# Runs a Windows test program under Wine for ctest. A program that ends at
# once with a failure and has written nothing at all never started (under
# load a Wine start now and then fails that way, long before the program's
# own code runs: every test program writes its first line at once), and is
# started again, twice at the most. Whatever a program that did start
# writes or returns is passed on as it is.
out=$(mktemp "${TMPDIR:-/tmp}/wine-test.XXXXXX") || exit 1
trap 'rm -f "$out"' EXIT
trap 'exit 143' TERM INT
for attempt in 1 2 3; do
  wine "$@" >"$out" 2>&1
  rc=$?
  if [ "$rc" -eq 0 ] || [ -s "$out" ]; then break; fi
done
cat "$out"
exit "$rc"
