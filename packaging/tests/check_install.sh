#!/bin/sh
# `cmake --install` into a temporary prefix puts exactly the expected files
# in place, and the installed programs run with the build and source trees
# out of reach.
# Usage: check_install.sh BUILD_DIR SOURCE_DIR VERSION INSTALLED_PATH...
set -eu
. "$(dirname "$0")/common.sh"
build=$1 source=$2 version=$3
shift 3
need readelf binutils
need desktop-file-validate desktop-file-utils
need appstreamcli appstream
need file file
make_temp_dir "$build" "$source"
root=$tmp/root
prefix=$root/usr

cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1 || {
  cat "$tmp/install.log" >&2
  fail "cmake --install fails"
}

# Exactly the expected files: no library, header or test beside them.
printf '%s\n' "$@" >"$tmp/expected"
(cd "$prefix" && find . ! -type d | sed 's|^\./||') >"$tmp/found"
same_lines "the installed files" "$tmp/expected" "$tmp/found"

# run_isolated COMMAND...: runs COMMAND from the temporary folder with the
# build and source trees covered by empty folders, where the system lets us
# make a mount namespace; elsewhere plainly (the loader trace below still
# shows any file taken from the trees).
if unshare --mount --propagation private true 2>/dev/null; then
  isolation="build and source trees hidden"
  run_isolated() {
    (cd "$tmp" && unshare --mount --propagation private sh -c '
      for tree in "$1" "$2"; do
        [ ! -d "$tree" ] || mount -t tmpfs tarvelo-hidden "$tree" || exit 125
      done
      shift 2
      exec "$@"' sh "$build" "$source" "$@")
  }
else
  isolation="no mount namespace here: trees reachable, loader trace checked"
  run_isolated() { (cd "$tmp" && "$@"); }
fi

# from_trees LOG: names of files under the build or source tree in LOG.
from_trees() {
  grep -F -e "$build/" -e "$source/" "$1" | grep -v -F "$tmp/" || true
}

for path in "$@"; do
  case "$path" in bin/*) ;; *) continue ;; esac
  no_rpath "$prefix/$path"
  ldd "$prefix/$path" >"$tmp/ldd" 2>&1 || fail "ldd fails on $path: $(cat "$tmp/ldd")"
  ! grep -q 'not found' "$tmp/ldd" || fail "$path misses libraries: $(cat "$tmp/ldd")"
  [ -z "$(from_trees "$tmp/ldd")" ] || fail "$path loads from the build tree: $(from_trees "$tmp/ldd")"
done

index_tool=$prefix/bin/tarvelo-index
if [ -x "$index_tool" ]; then
  LD_DEBUG=libs run_isolated "$index_tool" --version >"$tmp/version" 2>"$tmp/loader" ||
    fail "the installed tarvelo-index --version fails: $(cat "$tmp/version" "$tmp/loader")"
  grep -q -w -F "$version" "$tmp/version" ||
    fail "the installed tarvelo-index reports $(cat "$tmp/version"), not $version"
  [ -z "$(from_trees "$tmp/loader")" ] ||
    fail "tarvelo-index reaches into the trees: $(from_trees "$tmp/loader")"

  # An index pass over a small folder: one page with a title, one picture
  # without, and what is never listed (a folder, a hidden file).
  folder=$tmp/site
  mkdir -p "$folder/pictures"
  printf '<html><head><title>Home</title></head><body>hi</body></html>\n' >"$folder/page.htm"
  printf 'GIF89a\001\000\001\000\000\000\000;' >"$folder/logo.gif"
  printf '<title>Hidden</title>' >"$folder/.draft.htm"
  printf '<HTML>\r\n<HEAD><TITLE>Index created with Tarvelo</TITLE></HEAD>\r\n<BODY>\r\n<A HREF="logo.gif">logo.gif</A><BR>\r\n<A HREF="page.htm">Home</A><BR>\r\n</BODY></HTML>\r\n' >"$tmp/expected-index"

  run_isolated "$index_tool" "$folder" >"$tmp/out" 2>&1 ||
    fail "the installed tarvelo-index fails on $folder: $(cat "$tmp/out")"
  [ ! -s "$tmp/out" ] || fail "tarvelo-index prints on success: $(cat "$tmp/out")"
  cmp "$tmp/expected-index" "$folder/index!!s.html" ||
    fail "index!!s.html is not the expected page: $(od -c "$folder/index!!s.html" | head -n 20)"
  run_isolated "$index_tool" --stdout "$folder" >"$tmp/stdout" 2>"$tmp/err" ||
    fail "tarvelo-index --stdout fails: $(cat "$tmp/err")"
  # The folder now holds index!!s.html itself; it is listed like any file.
  grep -a -q -F '<A HREF="index!!s.html">Index created with Tarvelo</A><BR>' "$tmp/stdout" ||
    fail "the second pass does not list the index it wrote: $(cat "$tmp/stdout")"
fi

window=$prefix/bin/tarvelo
if [ -x "$window" ]; then
  # The window program starts from the prefix and keeps running (the time-out
  # ends it), writing its settings into the temporary home only.
  home=$tmp/home
  mkdir -p "$home"
  status=0
  HOME=$home XDG_CONFIG_HOME=$home/.config XDG_RUNTIME_DIR=$home QT_QPA_PLATFORM=offscreen \
    LD_DEBUG=libs run_isolated timeout 5 "$window" >"$tmp/window" 2>"$tmp/loader" || status=$?
  [ "$status" -eq 124 ] ||
    fail "the installed tarvelo ended by itself with status $status: $(grep -v '^ *[0-9]*:' "$tmp/loader" | tail -n 20)"
  [ -z "$(from_trees "$tmp/loader")" ] ||
    fail "tarvelo reaches into the trees: $(from_trees "$tmp/loader")"
  [ -f "$home/.config/Quorvin/Tarvelo.conf" ] ||
    fail "tarvelo wrote no settings under its XDG_CONFIG_HOME"
fi

# The desktop data as installed: valid, pointing at installed files.
entry=$prefix/share/applications/tarvelo.desktop
if [ -f "$entry" ]; then
  desktop-file-validate "$entry" || fail "the installed desktop entry is not valid"
  program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
  [ -x "$prefix/bin/$program" ] || fail "Exec=$program is not an installed program"
  icon=$(sed -n 's/^Icon=//p' "$entry")
  # icon file, what `file` must say of it
  while IFS='|' read -r icon_path kind; do
    [ -n "$icon_path" ] || continue
    [ -f "$prefix/$icon_path" ] || fail "Icon=$icon has no $icon_path"
    file -b "$prefix/$icon_path" | grep -q -F "$kind" ||
      fail "$icon_path is $(file -b "$prefix/$icon_path"), not $kind"
  done <<TABLE
share/icons/hicolor/32x32/apps/$icon.png|PNG image data, 32 x 32
share/icons/hicolor/scalable/apps/$icon.svg|SVG
TABLE
  appstreamcli validate-tree --no-net --no-color "$root" >"$tmp/tree" 2>&1 || {
    cat "$tmp/tree" >&2
    fail "appstreamcli rejects the installed tree"
  }
fi
echo "install into $prefix: $# files in place, programs run ($isolation)"
