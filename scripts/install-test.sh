#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the package from dist/ (or the .deb given) on a fresh Debian of the release given
# (bookworm or trixie, 12 or 13; the host's own when none is given) that debootstrap makes in a
# temporary folder of its own, then, inside that system as an ordinary user, starts the installed
# launcher under Xvfb, reads the window through AT-SPI and saves with F2 (scripts/install-check.py).
# Needs root (debootstrap, chroot, mounts) and the network to the Debian mirror.
# The new system is that of scripts/chroot.sh: its own PID, mount and network namespaces and /proc,
# a private /dev, no services, unmounted and removed on every exit.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

if [ "$(id -u)" -ne 0 ]; then
  exec sudo --preserve-env=PLEXARO_MIRROR,PLEXARO_SECURITY_MIRROR,PLEXARO_DEBOOTSTRAP_CACHE "$0" "$@"
fi
"$root/scripts/setup.sh" --only debootstrap slirp4netns iproute2 util-linux
. "$root/scripts/chroot.sh"

wanted="" deb=""
for arg in "$@"; do
  case "$arg" in
    *.deb) deb="$arg" ;;
    *) wanted="$arg" ;;
  esac
done
[ -n "$wanted" ] || wanted="$(chroot_host_release)"
wanted="$(chroot_release "$wanted")"
# A package names the libraries of the release it was built on: dist/ holds the host's, dist/RELEASE/
# one built on another release (docs/packaging.md).
if [ -z "$deb" ]; then
  folder="$root/dist"
  [ "$wanted" = "$(chroot_host_release)" ] || folder="$root/dist/$wanted"
  debs=("$folder"/plexaro_*_"$(dpkg --print-architecture)".deb)
  deb="${debs[-1]}"
fi
[ -f "$deb" ] ||
  { echo "No package in ${folder:-$deb}: build one with ./scripts/package.sh (docs/packaging.md)" >&2; exit 1; }

chroot_begin "$wanted"
start=$SECONDS
chroot_debootstrap
chroot_prepare
in_target apt-get update -qq

echo "== apt-get install ./$(basename "$deb")"
cp "$deb" "$target/tmp/"
installed=$SECONDS
in_target apt-get install -y -q "/tmp/$(basename "$deb")" > "$work/install.log" 2>&1 ||
  { tail -30 "$work/install.log" >&2; exit 1; }
grep -E '^(Setting up|Unpacking) plexaro ' "$work/install.log"
echo "   $(grep -c '^Setting up ' "$work/install.log") packages set up in $((SECONDS - installed)) s"
if in_target ldd /usr/bin/plexaro | grep 'not found'; then exit 1; fi

echo "== the installed launcher under Xvfb, read through AT-SPI"
in_target apt-get install -y -q --no-install-recommends xvfb xauth xdotool x11-utils dbus at-spi2-core \
  python3-gi gir1.2-atspi-2.0 > "$work/tools.log" 2>&1 || { tail -30 "$work/tools.log" >&2; exit 1; }
in_target useradd --create-home --shell /bin/sh tester
mkdir "$target/opt/plexaro-check"
cp "$root/scripts/install-check.py" "$root/tests/e2e/atspi.py" "$root/tests/e2e/test_ScreenReader.py" \
  "$target/opt/plexaro-check/"
in_target runuser -u tester -- env HOME=/home/tester USER=tester \
  xvfb-run -a -s "-screen 0 1024x768x24 -noreset" dbus-run-session -- /usr/bin/python3 /opt/plexaro-check/install-check.py

echo "== apt-get purge plexaro"
in_target apt-get purge -y -q plexaro > "$work/purge.log" 2>&1 || { tail -30 "$work/purge.log" >&2; exit 1; }
left="$(cd "$target" && find usr/bin/plexaro usr/bin/plexaro-launch usr/share/plexaro usr/share/doc/plexaro \
  usr/share/applications/org.plexaro.Plexaro.desktop usr/share/metainfo/org.plexaro.Plexaro.metainfo.xml \
  usr/share/man/man1/plexaro.1.gz usr/share/icons/hicolor -name '*plexaro*' 2>/dev/null || true)"
[ -z "$left" ] || { echo "Left after purge: $left" >&2; exit 1; }
echo "== passed in $((SECONDS - start)) s"
