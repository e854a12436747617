#!/bin/sh
# Makes docs/screenshot.png: the window after a start and one Make HTML,
# drawn by X11 under Xvfb. Usage: window/qt/tests/screenshot.sh [BUILD_FOLDER]
# (default: build). Needs the tst_screenshot program of that build.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-build}
case $build in /*) ;; *) build="$root/$build" ;; esac
program="$build/window/qt/tst_screenshot"
[ -x "$program" ] || { echo "screenshot.sh: $program is not built" >&2; exit 1; }
mkdir -p "$root/docs"
config=$(mktemp -d)
trap 'rm -rf "$config"' EXIT
XDG_CONFIG_HOME="$config" QT_QPA_PLATFORM=xcb TARVELO_SCREENSHOT="$root/docs/screenshot.png" \
  xvfb-run -a -s "-screen 0 1024x768x24" "$program" -silent
echo "wrote $root/docs/screenshot.png"
