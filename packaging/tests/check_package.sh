#!/bin/sh
# CPack builds tarvelo_<version>_<arch>.deb in a temporary folder; its
# control fields, its file list and its files are those of a Debian package
# of the programs and their data, nothing more.
# Usage: check_package.sh BUILD_DIR SOURCE_DIR PACKAGING_BUILD_DIR VERSION
#                         SUMMARY INSTALLED_PATH...
set -eu
. "$(dirname "$0")/common.sh"
build=$1 source=$2 packaging=$3 version=$4 summary=$5
shift 5
need dpkg-deb dpkg
need dpkg-shlibdeps dpkg-dev
need readelf binutils
need gzip gzip
make_temp_dir "$build" "$source"

# Every file of the package is installed by the packaging folder, so cpack
# installs from there: with make, its preinstall step then builds that
# folder's data and never the whole tree (which a test must not rebuild
# while other tests run its programs). Other build tools pack as `make
# package` does.
project=$build
[ ! -f "$packaging/Makefile" ] || project=$packaging
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/out" \
  -D "CPACK_INSTALL_CMAKE_PROJECTS=$project;tarvelo;tarvelo;/" >"$tmp/cpack.log" 2>&1 || {
  cat "$tmp/cpack.log" >&2
  fail "cpack fails"
}
arch=$(dpkg --print-architecture)
deb=$tmp/out/tarvelo_${version}_$arch.deb
[ -f "$deb" ] || fail "cpack made no $(basename "$deb"): $(ls "$tmp/out")"

# Control fields: field, expected value ("" = any non-empty value).
field() {
  field_value=$(dpkg-deb -f "$deb" "$1") && [ -n "$field_value" ] && echo "$field_value"
}
expect_values "the package" field <<TABLE
Package|tarvelo
Version|$version
Architecture|$arch
Section|utils
Priority|optional
Maintainer|
Homepage|
Depends|
TABLE
dpkg-deb -f "$deb" Maintainer | grep -q -E '^[^<]+ <[^@ ]+@[^> ]+>$' ||
  fail "the Maintainer \"$(dpkg-deb -f "$deb" Maintainer)\" is no name and address"

# The description: the summary, then a paragraph in Debian's layout (every
# continuation line indented by one blank).
dpkg-deb -f "$deb" Description >"$tmp/description"
[ "$(head -n 1 "$tmp/description")" = "$summary" ] ||
  fail "the synopsis is \"$(head -n 1 "$tmp/description")\", not \"$summary\""
[ "$(wc -l <"$tmp/description")" -ge 2 ] || fail "the description has no long part"
dpkg-deb -I "$deb" | sed -n '/^ Description:/,/^ [A-Z][A-Za-z-]*:/p' | sed '1d;$d' >"$tmp/long"
! grep -v -q -E '^  [^ ]' "$tmp/long" || {
  cat "$tmp/long" >&2
  fail "the long description is not laid out as Debian reads it"
}
[ "$(sed -n '2s/^ //p' "$tmp/description")" != "$summary" ] ||
  fail "the long description repeats the synopsis"
! awk 'length > 80' "$tmp/description" | grep -q . ||
  fail "description lines longer than 80 columns: $(awk 'length > 80' "$tmp/description")"

# Depends comes from the binaries (shlibdeps): the C and C++ run times,
# and Qt's widgets where the window is in the package.
depends=$(dpkg-deb -f "$deb" Depends)
wanted="libc6 libstdc++6"
case " $* " in *" bin/tarvelo "*) wanted="$wanted libqt6widgets6 libqt6core6" ;; esac
for library in $wanted; do
  echo "$depends" | tr ',|' '\n\n' | sed 's/ *(.*//; s/^ *//' | grep -q -x -F "$library" ||
    fail "Depends \"$depends\" lacks $library"
done

# The file list: exactly the installed paths under /usr, owned by root, the
# programs executable and the data not.
dpkg-deb -c "$deb" >"$tmp/contents"
awk '$1 !~ /^d/ { print $6 }' "$tmp/contents" | sed 's|^\./usr/||' >"$tmp/found"
printf '%s\n' "$@" >"$tmp/expected"
same_lines "the files of the package" "$tmp/expected" "$tmp/found"
! awk '$2 != "root/root"' "$tmp/contents" | grep -q . ||
  fail "files not owned by root: $(awk '$2 != "root/root"' "$tmp/contents")"
! awk '$1 !~ /^d/ && $1 != ($6 ~ /^\.\/usr\/bin\// ? "-rwxr-xr-x" : "-rw-r--r--")' \
  "$tmp/contents" | grep -q . ||
  fail "files with the wrong mode: $(awk '$1 !~ /^d/' "$tmp/contents")"
dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -q -x './md5sums' || fail "the package has no md5sums"

# The files themselves.
dpkg-deb -x "$deb" "$tmp/root"
for path in "$@"; do
  file=$tmp/root/usr/$path
  case "$path" in
    bin/*)
      no_rpath "$file"
      ! readelf -S -W "$file" | grep -q -E ' \.(symtab|debug_[a-z]+) ' ||
        fail "$path is not stripped"
      ;;
    *.gz)
      gzip -t "$file" || fail "$path is not gzip data"
      # A time stamp in the header would make two builds differ.
      [ "$(od -An -tu1 -j4 -N4 "$file" | tr -s ' ')" = " 0 0 0 0" ] ||
        fail "$path carries a time stamp"
      ;;
  esac
done
if [ -x "$tmp/root/usr/bin/tarvelo-index" ]; then
  "$tmp/root/usr/bin/tarvelo-index" --version | grep -q -w -F "$version" ||
    fail "the packed tarvelo-index does not report $version"
fi
echo "package $(basename "$deb"): $# files, Depends: $depends"
