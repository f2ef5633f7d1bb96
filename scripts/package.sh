#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package from a copy of this tree in build-debian/, checks it (lintian, the
# desktop entry, the AppStream metainfo) and puts plexaro_<version>_<arch>.deb into dist/.
# Installs the packaging tools it lacks first, through scripts/setup.sh.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

PACKAGES=(
  build-essential debhelper dpkg-dev fakeroot
  cmake ninja-build qt6-base-dev qt6-base-dev-tools libgl-dev
  lintian desktop-file-utils appstream debootstrap python3
)
"$root/scripts/setup.sh" --only "${PACKAGES[@]}"

fail() { echo "$*" >&2; exit 1; }
# One id for the desktop entry, the metainfo, the icon and the name the program gives the window system.
id=org.plexaro.Plexaro
desktop="$root/assets/$id.desktop"
metainfo="$root/assets/$id.metainfo.xml"
grep -q "<id>$id</id>" "$metainfo" || fail "The metainfo's id is not $id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
  fail "The metainfo does not launch $id.desktop"
grep -q "^Icon=$id\$" "$desktop" || fail "The desktop entry's icon is not $id"
grep -q "setDesktopFileName(QStringLiteral(\"$id\"))" "$root/app/main.cpp" ||
  fail "app/main.cpp does not name the desktop file $id"

# One version everywhere: the build's, the package's and the metainfo's newest release.
version="$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)"
cmake_version="$(sed -n 's/^project(Plexaro VERSION \([^ ]*\) .*/\1/p' "$root/CMakeLists.txt")"
release="$(grep -o -m1 '<release version="[^"]*"' "$metainfo" | cut -d'"' -f2)"
[ "$version" = "$cmake_version" ] && [ "$version" = "$release" ] ||
  fail "Versions differ: debian/changelog $version, CMakeLists.txt $cmake_version, metainfo $release"

# The manual page names every key of the README's key table.
keys="$(awk '/^\| Key \|/ { table = 1; next } table && /^\|---/ { next }
  table && /^\|/ { split($0, cell, "|"); key = cell[2]; gsub(/^ +| +$/, "", key)
                   n = split(key, names, /, | or /); for (i = 1; i <= n; i++) print names[i]; next }
  table { exit }' "$root/README.md")"
[ -n "$keys" ] || fail "README.md has no key table"
# The keys the page names are the tags of its KEYS items (the line after each .TP), whole names
# only: "Enter" is not named by a "Ctrl+Enter" item, nor by a word in the text.
terms="$(awk '/^\.SH KEYS/ { keys = 1; next } keys && /^\.SH / { exit }
  keys && tag { gsub(/^\.BR? |"|,/, ""); n = split($0, names, / +/); for (i = 1; i <= n; i++) print names[i] }
  keys { tag = /^\.TP/ }' "$root/docs/plexaro.1")"
while read -r key; do
  grep -qxF -- "$key" <<< "$terms" || fail "docs/plexaro.1 does not name the key $key of the README"
done <<< "$keys"

# The committed pictures and icons are those the drawing script makes.
drawn="$(mktemp -d)"
trap 'rm -rf "$drawn"' EXIT
python3 "$root/scripts/make-assets.py" "$drawn" > /dev/null
(cd "$drawn" && find . -type f) | while read -r f; do
  cmp -s "$drawn/$f" "$root/assets/$f" || fail "assets/${f#./} is not what scripts/make-assets.py draws"
done

# Its hints fail too: a second main category, for one, would show the program twice in a menu.
hints="$(desktop-file-validate "$desktop")"
[ -z "$hints" ] || fail "$hints"
# Exits non-zero on a warning too, not only on an error (infos and pedantic notes pass).
appstreamcli validate --no-net "$metainfo"

# dpkg-buildpackage writes its results beside the source folder, so the source is a copy of the
# tree inside build-debian/ (the work tree, uncommitted changes included, without builds and git).
out="$root/build-debian"
src="$out/plexaro-$version"
rm -rf "$src"
mkdir -p "$src"
tar -C "$root" --exclude=./.git --exclude='./build*' --exclude=./dist -cf - . | tar -C "$src" -xf -
(cd "$src" && DEB_BUILD_OPTIONS="parallel=$(nproc)" dpkg-buildpackage -us -uc -b)

arch="$(dpkg-architecture -qDEB_HOST_ARCH)"
deb="$out/plexaro_${version}_${arch}.deb"
lintian --fail-on error --display-info "$deb"

mkdir -p "$root/dist"
cp "$deb" "$root/dist/"
echo "$root/dist/$(basename "$deb")"
