#!/usr/bin/env bash
# Builds the Debian package from a copy of this tree in build-debian/, checks it (lintian, the
# desktop entry, the AppStream metainfo) and puts plexaro_<version>_<arch>.deb into dist/.
# Installs the packaging tools it lacks first, through scripts/setup.sh.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

PACKAGES=(
  build-essential debhelper dpkg-dev fakeroot
  cmake ninja-build qt6-base-dev qt6-base-dev-tools libgl-dev
  lintian desktop-file-utils appstream debootstrap
)
"$root/scripts/setup.sh" --only "${PACKAGES[@]}"

# One version everywhere: the build's, the package's and the metainfo's newest release.
version="$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)"
cmake_version="$(sed -n 's/^project(Plexaro VERSION \([^ ]*\) .*/\1/p' "$root/CMakeLists.txt")"
release="$(grep -o -m1 '<release version="[^"]*"' "$root/assets/org.plexaro.Plexaro.metainfo.xml" | cut -d'"' -f2)"
if [ "$version" != "$cmake_version" ] || [ "$version" != "$release" ]; then
  echo "Versions differ: debian/changelog $version, CMakeLists.txt $cmake_version, metainfo $release" >&2
  exit 1
fi

# Its hints fail too: a second main category, for one, would show the program twice in a menu.
hints="$(desktop-file-validate "$root/assets/org.plexaro.Plexaro.desktop")"
if [ -n "$hints" ]; then echo "$hints" >&2; exit 1; fi
# Exits non-zero on a warning too, not only on an error (infos and pedantic notes pass).
appstreamcli validate --no-net "$root/assets/org.plexaro.Plexaro.metainfo.xml"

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
