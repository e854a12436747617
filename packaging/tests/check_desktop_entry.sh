#!/bin/sh
# The desktop entry passes desktop-file-validate without a word, and holds
# the keys a menu needs, in English and in Slovenian.
# Usage: check_desktop_entry.sh ENTRY DESCRIPTION
set -eu
. "$(dirname "$0")/common.sh"
entry=$1 description=$2
need desktop-file-validate desktop-file-utils

report=$(desktop-file-validate "$entry" 2>&1) || {
  echo "$report" >&2
  fail "desktop-file-validate rejects $entry"
}
[ -z "$report" ] || {
  echo "$report" >&2
  fail "desktop-file-validate has remarks on $entry"
}

# value KEY: the value of KEY (exactly, so Name is not Name[sl]); status 1
# when the key is missing.
value() {
  awk -v key="$1" '
    index($0, key "=") == 1 { print substr($0, length(key) + 2); found = 1; exit }
    END { exit !found }' "$entry"
}

# key, expected value ("" = any non-empty value)
expect_values "$entry" value <<TABLE
Type|Application
Name|Tarvelo
Comment|$description
Exec|tarvelo
Icon|tarvelo
Terminal|false
Name[sl]|
Comment[sl]|
TABLE

categories=$(value Categories) || fail "$entry has no Categories"
case ";$categories" in
  *";Utility;"*) ;;
  *) fail "Categories \"$categories\" lacks Utility" ;;
esac
[ "$(value 'Comment[sl]')" != "$(value Comment)" ] ||
  fail "Comment[sl] is the English text"
echo "desktop entry $entry: valid"
