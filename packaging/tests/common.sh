# Helpers shared by the packaging checks (sourced, POSIX sh).

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# need TOOL PACKAGE: the tool must be on the PATH.
need() {
  command -v "$1" >/dev/null 2>&1 ||
    fail "$1 is not installed (Debian package $2)"
}

# expect_values WHAT GETTER: reads "name|expected" lines from standard input
# and checks each name's value, as `GETTER name` prints it, against the
# expected one ("" = any non-empty value). GETTER fails for a missing name.
expect_values() {
  while IFS='|' read -r name expected; do
    [ -n "$name" ] || continue
    actual=$("$2" "$name") || fail "$1 has no $name"
    if [ -n "$expected" ]; then
      [ "$actual" = "$expected" ] || fail "$name is \"$actual\", not \"$expected\""
    else
      [ -n "$actual" ] || fail "$name of $1 is empty"
    fi
  done
}

# A fresh temporary folder outside the build and source trees, removed on exit.
# Sets $tmp.
make_temp_dir() {
  base=${TMPDIR:-/tmp}
  for tree in "$@"; do
    case "$base/" in "$tree"/*) base=/tmp ;; esac
  done
  tmp=$(mktemp -d "$base/tarvelo-packaging.XXXXXX")
  trap 'rm -rf "$tmp"' EXIT
  trap 'exit 130' INT TERM
}

# same_lines WHAT EXPECTED_FILE ACTUAL_FILE: both sorted lists must agree.
same_lines() {
  sort -o "$2" "$2"
  sort -o "$3" "$3"
  if ! diff -u "$2" "$3" >"$tmp/diff"; then
    cat "$tmp/diff" >&2
    fail "$1 differ from what is expected (- expected, + found)"
  fi
}

# no_rpath FILE: a program installed under a system prefix needs no RPATH
# or RUNPATH, and one left behind could point into the build tree.
no_rpath() {
  found=$(readelf -d "$1" | grep -E '\((RPATH|RUNPATH)\)' || true)
  [ -z "$found" ] || fail "$1 keeps a library path: $found"
}
