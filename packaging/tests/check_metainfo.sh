#!/bin/sh
# The AppStream metainfo passes appstreamcli (offline, pedantic), is named
# after its id, and tells what the program file and the package tell.
# Usage: check_metainfo.sh METAINFO DESCRIPTION VERSION HOME_PAGE
set -eu
. "$(dirname "$0")/common.sh"
metainfo=$1 description=$2 version=$3 home_page=$4
need appstreamcli appstream

report=$(appstreamcli validate --no-net --pedantic --no-color "$metainfo" 2>&1) || {
  echo "$report" >&2
  fail "appstreamcli rejects $metainfo"
}
# Even an info or a pedantic remark counts: the file is ours to keep clean.
case "$report" in
  *"Validation was successful.") ;;
  *) echo "$report" >&2; fail "appstreamcli has remarks on $metainfo" ;;
esac

id=$(sed -n 's|^ *<id>\(.*\)</id>|\1|p' "$metainfo")
[ "$(basename "$metainfo")" = "$id.metainfo.xml" ] ||
  fail "$metainfo is not named after its id $id"

summary=$(sed -n 's|^ *<summary>\(.*\)</summary>|\1|p' "$metainfo")
[ "$summary" = "$description" ] ||
  fail "the summary \"$summary\" is not the description \"$description\""
grep -q '<summary xml:lang="sl">[^<][^<]*</summary>' "$metainfo" ||
  fail "no Slovenian summary"

# The newest release comes first and is this version.
release=$(sed -n 's|^ *<release version="\([^"]*\)" date="[0-9-]*"/>|\1|p' "$metainfo" | head -n 1)
[ "$release" = "$version" ] || fail "the newest release is \"$release\", not $version"

# Screenshots and links live on the home page's site.
images=$(grep -o '<image[^>]*>[^<]*</image>' "$metainfo" | sed 's/<[^>]*>//g')
[ -n "$images" ] || fail "no screenshot image"
for image in $images; do
  case "$image" in
    "$home_page"*) ;;
    *) fail "the screenshot $image is not on $home_page" ;;
  esac
done
echo "metainfo $metainfo: valid"
