#!/bin/sh
# Cross-builds the Windows part (scripts/build-windows.sh: the programs
# tarvelo.exe and tarvelo-index.exe, their tests, the installer) and runs
# the tests under Wine through ctest, in a Wine prefix of their own under
# the build folder (the installer's test makes a prefix of its own per
# run), on one Xvfb display started for the run. The prefix's server is
# started once and warmed up, so that each test does not pay Wine's cold
# start; only that server and that display are stopped at the end.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_WIN:-$root/build-win}
jobs=${JOBS:-$(nproc)}

BUILD_WIN=$build JOBS=$jobs sh "$root/scripts/build-windows.sh"

WINEPREFIX="$build/wineprefix"
WINEDEBUG=-all
# One ANSI code page for every run (Windows-1252 for this locale).
LC_ALL=C.UTF-8
export WINEPREFIX WINEDEBUG LC_ALL
mkdir -p "$WINEPREFIX"

# A display of its own; Xvfb picks a free number and writes it to fd 3.
display_file="$build/xvfb-display"
rm -f "$display_file"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
xvfb=$!
trap 'wineserver -k 2>/dev/null || true; kill "$xvfb" 2>/dev/null || true' EXIT INT TERM
tries=0
while [ ! -s "$display_file" ]; do
  tries=$((tries + 1))
  if [ "$tries" -gt 100 ] || ! kill -0 "$xvfb" 2>/dev/null; then
    echo "test-windows.sh: Xvfb did not start" >&2
    exit 1
  fi
  sleep 0.1
done
DISPLAY=:$(head -n 1 "$display_file")
export DISPLAY

# The prefix, on the first run; its drives are read when its server starts.
if [ ! -d "$WINEPREFIX/dosdevices" ]; then
  wine wineboot --init >/dev/null 2>&1
  wineserver -w
fi
# A drive letter mapped to a folder with a volume label, for the drive list.
TARVELO_TEST_DRIVE=t:
TARVELO_TEST_DRIVE_LABEL=tarvelotest
export TARVELO_TEST_DRIVE TARVELO_TEST_DRIVE_LABEL
mkdir -p "$build/test-drive"
printf 'TarveloTest\n' >"$build/test-drive/.windows-label"
rm -f "$WINEPREFIX/dosdevices/$TARVELO_TEST_DRIVE"
ln -s "$build/test-drive" "$WINEPREFIX/dosdevices/$TARVELO_TEST_DRIVE"

# A tree with symbolic links for the tool's tests, made afresh each run:
# Wine makes no link of its own (CreateSymbolicLinkW does nothing, a
# junction is refused) but shows a Unix symbolic link as a reparse point.
links=$build/test-links
rm -rf "$links"
mkdir -p "$links/site/real"
printf '<title>Real</title>' >"$links/site/real/a.htm"
ln -s real "$links/site/link"
ln -s .. "$links/site/real/loop"
ln -s real/a.htm "$links/site/file-link.htm"
TARVELO_TEST_LINK_TREE="Z:$(printf '%s' "$links/site" | tr / '\\')"
export TARVELO_TEST_LINK_TREE

wineserver -p
# Starts the prefix's services here, not under a test, where they would
# keep the test's output pipe open and ctest waiting.
wine wineboot --init >/dev/null 2>&1
# Without a window manager Wine would wait two seconds for one at every
# window it unmaps; windows it does not hand to a manager unmap at once.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
# The prefix's desktop process ends a few seconds after the last program
# with a window; a test that started it again would leave it holding the
# test's output open, and ctest waiting. A minimised program with a window
# keeps the desktop up for the whole run.
wine start /min notepad.exe >/dev/null 2>&1

ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300 "$@"
