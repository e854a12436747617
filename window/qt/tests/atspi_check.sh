#!/bin/sh
# Runs the program under Xvfb with a private D-Bus session and the
# accessibility bus, and checks it with atspi_check.py.
# Usage: atspi_check.sh PATH_TO_TARVELO
# Exit codes: 0 passed, 1 failed, 77 the environment can't run the check.
set -u
program=$1
here=$(cd "$(dirname "$0")" && pwd)
for tool in Xvfb dbus-run-session /usr/bin/python3; do
  command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is missing"; exit 77; }
done
[ -x /usr/libexec/at-spi-bus-launcher ] || { echo "SKIP: at-spi-bus-launcher is missing"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/folder" "$work/config" "$work/runtime"
chmod 700 "$work/runtime"
printf '<title>One</title>' > "$work/folder/one.htm"
printf 'plain' > "$work/folder/two.txt"

exec dbus-run-session -- sh -c '
  work=$1; program=$2; here=$3
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
  xvfb=$!
  for i in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || { echo "SKIP: Xvfb did not start"; kill $xvfb 2>/dev/null; exit 77; }
  export DISPLAY=":$(cat "$work/display")"
  export XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config"
  /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
  launcher=$!
  sleep 0.5
  (cd "$work/folder" && QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
     QT_ACCESSIBILITY=1 "$program" >"$work/program.log" 2>&1; echo $? >"$work/program.rc") &
  runner=$!
  /usr/bin/python3 "$here/atspi_check.py" 2
  rc=$?
  for i in $(seq 50); do [ -s "$work/program.rc" ] && break; sleep 0.1; done
  if [ $rc -eq 0 ]; then
    if [ "$(cat "$work/program.rc" 2>/dev/null)" != 0 ]; then
      echo "FAIL: the program did not end with 0 after Exit"; cat "$work/program.log"; rc=1
    else
      echo "Exit ended the program with 0"
    fi
  fi
  kill $runner $launcher $xvfb 2>/dev/null
  exit $rc
' sh "$work" "$program" "$here"
