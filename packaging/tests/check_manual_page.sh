#!/bin/sh
# A manual page renders without a groff warning, has a whatis entry, the
# sections a reader looks for, and, given its program, documents exactly
# the options that the program's --help names and the version it reports.
# Usage: check_manual_page.sh PAGE [PROGRAM]
set -eu
. "$(dirname "$0")/common.sh"
page=$1 program=${2:-}
need groff groff-base
need lexgrog man-db
make_temp_dir

# Rendered as man-db renders it for a terminal of 80 columns; every warning
# (a line that can't be broken, an unknown macro) is a fault.
LC_ALL=C.UTF-8 groff -man -t -ww -z -rLL=80n -Tutf8 "$page" >"$tmp/warnings" 2>&1 ||
  fail "groff cannot render $page: $(cat "$tmp/warnings")"
[ ! -s "$tmp/warnings" ] || {
  cat "$tmp/warnings" >&2
  fail "groff warns on $page"
}
lexgrog "$page" >"$tmp/whatis" 2>&1 || fail "no whatis entry in $page: $(cat "$tmp/whatis")"

LC_ALL=C.UTF-8 groff -man -t -rLL=200n -Tutf8 -P-cbou "$page" 2>/dev/null >"$tmp/text"

# section NAME: the rendered lines of one section.
section() {
  awk -v name="$1" '
    /^[A-Z]/ { inside = ($0 == name); next }
    inside' "$tmp/text"
}

required="NAME SYNOPSIS DESCRIPTION"
[ -z "$program" ] || required="$required OPTIONS|EXIT_STATUS|FILES|EXAMPLES"
for name in $(echo "$required" | tr '|' ' '); do
  name=$(echo "$name" | tr _ ' ')
  grep -q -x "$name" "$tmp/text" || fail "$page has no $name section"
done
[ -n "$program" ] || { echo "manual page $page: valid"; exit 0; }

# Options as the page lists them and as --help names them.
options() { grep -o -e '--[a-z][a-z-]*' | sort -u; }
section OPTIONS | options >"$tmp/page-options"
section SYNOPSIS | options >"$tmp/synopsis-options"
"$program" --help >"$tmp/help" 2>&1 || fail "$program --help fails: $(cat "$tmp/help")"
options <"$tmp/help" >"$tmp/help-options"
[ -s "$tmp/help-options" ] || fail "$program --help names no option"
same_lines "the options of $page and of $program --help" "$tmp/help-options" "$tmp/page-options"
same_lines "the options of the synopsis and of OPTIONS in $page" "$tmp/page-options" "$tmp/synopsis-options"

version=$(sed -n 's/^\.TH .*"Tarvelo \([^"]*\)".*/\1/p' "$page")
[ -n "$version" ] || fail "$page names no version in its .TH line"
"$program" --version >"$tmp/version" 2>&1 || fail "$program --version fails"
grep -q -w -F "$version" "$tmp/version" ||
  fail "$page is for version $version, $program reports: $(cat "$tmp/version")"
echo "manual page $page: valid, options and version agree with $program"
