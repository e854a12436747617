#!/bin/sh
# Runs a Windows test program under Wine on a screen of PPI pixels per
# inch: usage wine-dpi-test.sh PPI PROGRAM [ARGUMENTS...]. Wine reads the
# density from the prefix's registry (LogPixels) when a program starts, so
# the run gets a prefix of its own, made from the suite's ($WINEPREFIX):
# hard links for the files Wine only reads, copies for those it writes in
# place (the registry, the .ini files), then LogPixels set in it. The
# program sees the density in TARVELO_TEST_PIXELS_PER_INCH. Only that
# prefix's server is stopped at the end, and the prefix removed.
set -eu
ppi=$1
shift
base=${WINEPREFIX:?names the suite prefix}
work=$(mktemp -d "${TMPDIR:-/tmp}/tarvelo-dpi.XXXXXX")
out=$work/output
prefix=$work/prefix
finish() {
  WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT
trap 'exit 143' TERM INT

# Other tests make and remove files in the suite's temporary folder while
# the copy is made: a file gone meanwhile is no fault, and what the copy
# took of that folder is dropped (links only: the suite's files stay).
cp -al "$base" "$prefix" 2>/dev/null || true
if [ ! -f "$prefix/system.reg" ] || [ ! -f "$prefix/user.reg" ] || [ ! -d "$prefix/drive_c/windows" ]; then
  echo "wine-dpi-test.sh: could not copy the prefix $base" >&2
  exit 1
fi
rm -rf "$prefix"/drive_c/users/*/Temp/*
# A file written in place would change the suite's prefix through its
# link: each such file becomes a copy of its own.
own_copy() {
  for file in "$@"; do
    if [ -f "$file" ] && [ ! -L "$file" ]; then
      cp -p "$file" "$file.own" && mv -f "$file.own" "$file"
    fi
  done
}
own_copy "$prefix"/* "$prefix"/.update-timestamp "$prefix"/drive_c/windows/*.ini
rm -f "$prefix/wineserver"

WINEPREFIX=$prefix
TARVELO_TEST_PIXELS_PER_INCH=$ppi
export WINEPREFIX TARVELO_TEST_PIXELS_PER_INCH
# Under load a Wine start now and then fails before the program runs (see
# wine-test.sh): each step is tried three times.
try3() {
  for attempt in 1 2 3; do
    if "$@" >/dev/null 2>&1; then return 0; fi
  done
  return 1
}
# The density where this Wine reads it, and where older ones did.
try3 wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$ppi" /f ||
  { echo "wine-dpi-test.sh: LogPixels could not be set" >&2; exit 1; }
try3 wine reg add 'HKCC\Software\Fonts' /v LogPixels /t REG_DWORD /d "$ppi" /f || true
# No window manager, as in the suite's prefix (its registry may not be on
# disk yet when it is copied).
try3 wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f || true
# The prefix's services start here, not under the program, where they
# would keep its output open.
try3 wine wineboot --init || true
try3 wine start /min notepad.exe || true

# A start that fails at once and writes nothing never ran the program
# (as in wine-test.sh): it is made again, twice at the most.
for attempt in 1 2 3; do
  rc=0
  wine "$@" >"$out" 2>&1 </dev/null || rc=$?
  if [ "$rc" -eq 0 ] || [ -s "$out" ]; then break; fi
done
cat "$out"
exit "$rc"
