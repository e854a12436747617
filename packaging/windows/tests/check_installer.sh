#!/bin/sh
# Runs the Windows installer silently under Wine, in a Wine prefix of its
# own made for this run, and checks what a user gets: the programs in
# %LOCALAPPDATA%\Programs\Tarvelo and working there, the Start menu entry
# (which starts the window), the entry among the installed apps; then that
# the silent uninstall leaves the prefix as it was before, the settings
# under HKCU\Software\Quorvin\Tarvelo alone kept.
#
# While a program of the install folder runs (a stand-in program copied
# there under its name), the silent install and the silent uninstall each
# end with exit code 2 and change nothing; once it has ended, both succeed.
#
# Usage: check_installer.sh INSTALLER VERSION WITH_WINDOW(0|1) STAND_IN
set -eu
installer=$1
version=$2
with_window=$3
stand_in=$4

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Wine under load now and then fails to start a program at all; such a
# start is made again, as for every Windows test (scripts/wine-test.sh).
wine_test=$(cd "$(dirname "$0")/../../.." && pwd)/scripts/wine-test.sh
wine() {
  sh "$wine_test" "$@"
}

work=$(mktemp -d "${TMPDIR:-/tmp}/tarvelo-installer-test.XXXXXX")
WINEPREFIX=$work/prefix
WINEDEBUG=-all
# No Mono or Gecko: the prefix is made without their install prompts.
WINEDLLOVERRIDES="mscoree=;mshtml="
LC_ALL=C.UTF-8
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES LC_ALL
# No display but its own, started for the window: nothing of this run shows
# on another test's display or takes the focus from its windows.
unset DISPLAY
xvfb_pid=""
cleanup() {
  # Only this run's Wine server and display are stopped.
  wineserver -k 2>/dev/null || true
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# Every Wine process of the prefix has ended (and its registry is on disk).
wait_for_prefix() {
  timeout 120 wineserver -w || fail "the prefix's Wine processes did not end"
}

wine wineboot --init >"$work/wineboot.log" 2>&1 || fail "wineboot: $(cat "$work/wineboot.log")"
wait_for_prefix

user_dir=$(cd "$WINEPREFIX/drive_c/users" && for d in *; do
  [ "$d" != Public ] && [ -d "$d/AppData" ] && echo "$d"; done | head -n 1)
[ -n "$user_dir" ] || fail "no user folder in the new prefix"
users_unix=$WINEPREFIX/drive_c/users/$user_dir
install_dir_win="C:\\users\\$user_dir\\AppData\\Local\\Programs\\Tarvelo"
install_dir=$users_unix/AppData/Local/Programs/Tarvelo
shortcut=$users_unix/AppData/Roaming/Microsoft/Windows/Start\ Menu/Programs/Tarvelo.lnk
settings_key='HKCU\Software\Quorvin\Tarvelo'
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarvelo'

# The prefix's files and the user's registry keys and values, without what
# changes on its own (the temporary folders, the registry's time stamps) and
# without the two parents that every Windows has and that the install makes
# where they are missing: the user's shell folder Programs and the key of
# the installed apps. They stay, as they are others' too. The machine's
# part of the registry changes with the display; an install for the user
# alone writes nothing there, and it must never name Tarvelo.
snapshot() {
  (cd "$WINEPREFIX/drive_c" && find . -path '*/Temp' -prune -o -print |
     grep -v '^\./users/[^/]*/AppData/Local/Programs$' | LC_ALL=C sort)
  sed -e '/^#time=/d' -e 's/^\(\[.*\]\) [0-9]*$/\1/' "$WINEPREFIX/user.reg" |
    awk 'BEGIN { RS = ""; ORS = "\n\n" }
         $0 != "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall]"'
  if grep -i -n tarvelo "$WINEPREFIX/system.reg"; then
    echo "the machine's registry names Tarvelo"
  fi
}

# The line of one registry value as `reg query` shows it, or nothing. Wine
# gets no standard input here: it would take the lines of a loop's table.
# A query is tried again when it shows no such line: under load a `wine reg`
# run now and then prints nothing at all.
reg_line() {
  for attempt in 1 2 3 4 5; do
    line=$(wine reg query "$1" /v "$2" </dev/null 2>/dev/null | tr -d '\r' |
      awk -v name="$2" '$1 == name { print; exit }')
    if [ -n "$line" ]; then
      printf '%s\n' "$line"
      return
    fi
    sleep 0.2
  done
}
reg_value() {
  reg_line "$1" "$2" | awk '{ $1 = ""; $2 = ""; sub(/^ +/, ""); print }'
}
reg_type() {
  reg_line "$1" "$2" | awk '{ print $2 }'
}
key_exists() {
  wine reg query "$1" </dev/null >/dev/null 2>&1
}

# The user's settings, as an earlier run of the window leaves them:
# Slovenian chosen.
wine reg add "$settings_key" /v prisoten /d ja /f >/dev/null
wine reg add "$settings_key" /v verzija /d 1.0 /f >/dev/null
wine reg add "$settings_key" /v jezik /d 0 /f >/dev/null
wait_for_prefix
snapshot >"$work/before.txt"

# --- Install, silently, with the default folder.
wine "$installer" /S || fail "the installer exited with code $?"
wait_for_prefix

[ -d "$install_dir" ] || fail "no install folder $install_dir"
expected_files="Uninstall.exe tarvelo-index.exe"
[ "$with_window" = 1 ] && expected_files="Uninstall.exe tarvelo-index.exe tarvelo.exe"
installed_files=$(cd "$install_dir" && ls | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')
[ "$installed_files" = "$expected_files" ] ||
  fail "the install folder holds '$installed_files', not '$expected_files'"

# The programs run from the install folder.
out=$(wine "$install_dir_win\\tarvelo-index.exe" --version | tr -d '\r')
case "$out" in
  *"$version"*) ;;
  *) fail "tarvelo-index.exe --version printed '$out'" ;;
esac
mkdir "$work/site"
printf '<html><TITLE>First page</TITLE></html>' >"$work/site/a.htm"
out=$(cd "$work/site" && wine "$install_dir_win\\tarvelo-index.exe" --stdout --mask '*.htm' | tr -d '\r')
case "$out" in
  *'<A HREF="a.htm">First page</A><BR>'*) ;;
  *) fail "tarvelo-index.exe wrote '$out'" ;;
esac

# The entry among the installed apps: name, type, data.
while IFS='|' read -r name type data; do
  [ -n "$name" ] || continue
  got_type=$(reg_type "$uninstall_key" "$name")
  got=$(reg_value "$uninstall_key" "$name")
  [ "$got_type" = "$type" ] || fail "$name is of type '$got_type', not $type"
  [ "$got" = "$data" ] || fail "$name is '$got', not '$data'"
done <<EOF
DisplayName|REG_SZ|Tarvelo
DisplayVersion|REG_SZ|$version
Publisher|REG_SZ|Quorvin
InstallLocation|REG_SZ|$install_dir_win
UninstallString|REG_SZ|"$install_dir_win\\Uninstall.exe"
QuietUninstallString|REG_SZ|"$install_dir_win\\Uninstall.exe" /S
NoModify|REG_DWORD|0x1
NoRepair|REG_DWORD|0x1
EOF
main_program=tarvelo-index.exe
[ "$with_window" = 1 ] && main_program=tarvelo.exe
icon=$(reg_value "$uninstall_key" DisplayIcon)
[ "$icon" = "\"$install_dir_win\\$main_program\",0" ] || fail "DisplayIcon is '$icon'"
# The estimated size is the installed files' size in KiB.
size_kib=$(( $(cat "$install_dir"/* | wc -c) / 1024 ))
estimated=$(( $(reg_value "$uninstall_key" EstimatedSize) ))
[ "$estimated" -ge $((size_kib - 3)) ] && [ "$estimated" -le $((size_kib + 3)) ] ||
  fail "EstimatedSize is $estimated KiB, the files hold $size_kib KiB"

# The Start menu entry, and the window started from it.
if [ "$with_window" = 1 ]; then
  [ -f "$shortcut" ] || fail "no Start menu entry $shortcut"
  grep -aq "Programs\\\\Tarvelo\\\\tarvelo.exe" "$shortcut" ||
    fail "the Start menu entry does not point at tarvelo.exe"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" \
    >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  tries=0
  while [ ! -s "$work/display" ]; do
    tries=$((tries + 1))
    [ "$tries" -le 100 ] || fail "Xvfb did not start"
    sleep 0.1
  done
  DISPLAY=:$(cat "$work/display")
  export DISPLAY
  # A new Wine session, so that its desktop is made on this display.
  wait_for_prefix
  wine reg delete "$settings_key" /v prisoten /f >/dev/null
  shortcut_win="C:\\users\\$user_dir\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Tarvelo.lnk"
  # Started as the Start menu starts it: the shell opens the shortcut (and
  # returns at once, with no handle of the program to wait on).
  wine start "$shortcut_win" >"$work/window.log" 2>&1 ||
    fail "the Start menu entry does not open: $(cat "$work/window.log")"
  # Started: its create event writes the presence marker again.
  tries=0
  until [ "$(reg_value "$settings_key" prisoten)" = ja ]; do
    tries=$((tries + 1))
    [ "$tries" -le 300 ] || fail "tarvelo.exe, started from the Start menu, wrote no marker"
    sleep 0.2
  done
  wine reg delete "$settings_key" /v jezik /f >/dev/null
  # Asked to close as the close box asks (WM_CLOSE to its windows), again
  # until every process of the prefix has ended: a request that comes
  # before its window is up finds nothing to close.
  tries=0
  while :; do
    tries=$((tries + 1))
    [ "$tries" -le 10 ] || fail "tarvelo.exe did not end when asked to close"
    wine taskkill /im tarvelo.exe >/dev/null 2>&1 || true
    if timeout 15 wineserver -w; then break; fi
  done
  # Its close stored the language. The uninstall must keep the settings as
  # they are: they are set back to the ones of the first snapshot.
  [ -n "$(reg_value "$settings_key" jezik)" ] || fail "tarvelo.exe stored no language at its close"
  wine reg add "$settings_key" /v jezik /d 0 /f >/dev/null
  wait_for_prefix
else
  [ ! -e "$shortcut" ] || fail "a Start menu entry without the window program"
fi

# --- A program of the install folder running: the stand-in, copied over
# it, keeps running until told to end.
windows_path() {
  printf 'Z:%s' "$1" | tr / '\\'
}
# What the install and the uninstall would change, read while the program
# runs (so without waiting for the prefix, whose registry file may lag):
# the installed files' bytes, the Start menu entry, the entry's values.
install_state() {
  (cd "$install_dir" && ls -A | LC_ALL=C sort | while read -r f; do
     printf '%s %s\n' "$(sha256sum <"$f" | cut -d' ' -f1)" "$f"; done)
  if [ -e "$shortcut" ]; then
    echo "shortcut $(sha256sum <"$shortcut" | cut -d' ' -f1)"
  fi
  for attempt in 1 2 3 4 5; do
    entry=$(wine reg query "$uninstall_key" </dev/null 2>/dev/null | tr -d '\r')
    [ -z "$entry" ] || break
    sleep 0.2
  done
  printf '%s\n' "$entry"
}
running_programs=tarvelo-index.exe
[ "$with_window" = 1 ] && running_programs="tarvelo.exe tarvelo-index.exe"
for program in $running_programs; do
  cp "$stand_in" "$install_dir/$program"
  ready=$work/stand-in-ready
  stop=$work/stand-in-stop
  rm -f "$ready" "$stop"
  wine "$install_dir_win\\$program" "$(windows_path "$ready")" "$(windows_path "$stop")" \
    </dev/null >"$work/stand-in.log" 2>&1 &
  stand_in_pid=$!
  tries=0
  until [ -e "$ready" ]; do
    tries=$((tries + 1))
    [ "$tries" -le 600 ] || fail "the stand-in $program did not start: $(cat "$work/stand-in.log")"
    sleep 0.1
  done
  install_state >"$work/state-before.txt"
  grep -q DisplayName "$work/state-before.txt" || fail "no entry among the installed apps to compare"

  rc=0
  wine "$installer" /S || rc=$?
  [ "$rc" = 2 ] || fail "the installer, with $program running, exited with code $rc, not 2"
  install_state >"$work/state-after.txt"
  diff -u "$work/state-before.txt" "$work/state-after.txt" >"$work/diff.txt" ||
    fail "the installer, with $program running, changed the install: $(cat "$work/diff.txt")"

  rc=0
  wine "$install_dir_win\\Uninstall.exe" /S || rc=$?
  [ "$rc" = 2 ] || fail "the uninstaller, with $program running, exited with code $rc, not 2"
  install_state >"$work/state-after.txt"
  diff -u "$work/state-before.txt" "$work/state-after.txt" >"$work/diff.txt" ||
    fail "the uninstaller, with $program running, changed the install: $(cat "$work/diff.txt")"

  : >"$stop"
  rc=0
  wait "$stand_in_pid" || rc=$?
  [ "$rc" = 0 ] || fail "the stand-in $program ended with code $rc: $(cat "$work/stand-in.log")"
  wait_for_prefix
  # Nothing is left running that the uninstaller started.
  install_state >"$work/state-after.txt"
  diff -u "$work/state-before.txt" "$work/state-after.txt" >"$work/diff.txt" ||
    fail "the install changed after the uninstaller ended: $(cat "$work/diff.txt")"
done
# The program ended: the install succeeds and puts the programs back.
wine "$installer" /S || fail "the installer, the program ended, exited with code $?"
wait_for_prefix
for program in $running_programs; do
  ! cmp -s "$stand_in" "$install_dir/$program" || fail "the install did not replace $program"
done
out=$(wine "$install_dir_win\\tarvelo-index.exe" --version | tr -d '\r')
case "$out" in
  *"$version"*) ;;
  *) fail "tarvelo-index.exe --version printed '$out' after the second install" ;;
esac

# --- Uninstall, silently. Uninstall.exe runs the uninstaller from the
# temporary folder, passes its exit code on and ends; the uninstaller then
# removes Uninstall.exe: the wait is for the whole prefix.
wine "$install_dir_win\\Uninstall.exe" /S || fail "the uninstaller exited with code $?"
wait_for_prefix

[ ! -e "$install_dir" ] || fail "the install folder is left: $(ls -A "$install_dir")"
[ ! -e "$shortcut" ] || fail "the Start menu entry is left"
! key_exists "$uninstall_key" || fail "the entry among the installed apps is left"
for entry in prisoten=ja verzija=1.0 jezik=0; do
  name=${entry%%=*}
  [ "$(reg_value "$settings_key" "$name")" = "${entry#*=}" ] ||
    fail "the setting $name is not kept"
done
wait_for_prefix

# --- Into a folder of the user's choice with a space in its name, as /D=
# names it (last and unquoted, as cmd passes it on), with a file of the
# user's put beside the programs: the uninstall removes what it installed
# and keeps that file and its folder.
cp "$installer" "$work/installer.exe"
installer_win="Z:$(printf '%s' "$work/installer.exe" | tr / '\\')"
chosen_win='C:\Tarvelo test'
chosen=$WINEPREFIX/drive_c/Tarvelo\ test
wine cmd /c "$installer_win /S /D=$chosen_win" </dev/null >/dev/null ||
  fail "the installer into '$chosen_win' exited with code $?"
wait_for_prefix
[ ! -e "$install_dir" ] || fail "/D=$chosen_win installed into the default folder"
[ -f "$chosen/tarvelo-index.exe" ] || fail "nothing installed into '$chosen_win'"
[ "$(reg_value "$uninstall_key" InstallLocation)" = "$chosen_win" ] ||
  fail "InstallLocation is not '$chosen_win'"
[ "$(reg_value "$uninstall_key" QuietUninstallString)" = "\"$chosen_win\\Uninstall.exe\" /S" ] ||
  fail "QuietUninstallString does not name '$chosen_win'"
printf 'my notes\r\n' >"$chosen/notes.txt"
wine "$chosen_win\\Uninstall.exe" /S || fail "the uninstaller in '$chosen_win' exited with code $?"
wait_for_prefix
[ -d "$chosen" ] || fail "the uninstall removed '$chosen_win' with the user's file in it"
left=$(cd "$chosen" && ls -A | tr '\n' ' ')
[ "$left" = "notes.txt " ] || fail "the uninstall leaves '$left' in '$chosen_win', not the user's file alone"
! key_exists "$uninstall_key" || fail "the entry among the installed apps is left"
rm -r "$chosen"
wait_for_prefix

# Nothing else is left: the prefix is as before the install.
snapshot >"$work/after.txt"
diff -u "$work/before.txt" "$work/after.txt" >"$work/diff.txt" ||
  fail "the uninstall leaves the prefix changed: $(cat "$work/diff.txt")"
echo "installer checks passed"
