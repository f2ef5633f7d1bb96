#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the package from dist/ (or the .deb given) on a fresh Debian 12 that debootstrap makes in a
# temporary folder of its own, then, inside that system as an ordinary user, starts the installed
# launcher under Xvfb, reads the window through AT-SPI and saves with F2 (scripts/install-check.py).
# Needs root (debootstrap, chroot, mounts) and the network to the Debian mirror.
# The host is left alone: every command in the new system runs in a PID and mount namespace of its
# own with its own /proc (nothing there can see or signal the host's processes, and all of its
# processes end with the command), on a private /dev (a tmpfs with the few device nodes it needs
# and a devpts instance of its own) unmounted on every exit; services are never started there.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
mirror="${PLEXARO_MIRROR:-http://deb.debian.org/debian}"
security="${PLEXARO_SECURITY_MIRROR:-http://deb.debian.org/debian-security}"

if [ "$(id -u)" -ne 0 ]; then
  exec sudo --preserve-env=PLEXARO_MIRROR,PLEXARO_SECURITY_MIRROR "$0" "$@"
fi
"$root/scripts/setup.sh" --only debootstrap

deb="${1:-}"
if [ -z "$deb" ]; then
  debs=("$root"/dist/plexaro_*_"$(dpkg --print-architecture)".deb)
  deb="${debs[-1]}"
fi
[ -f "$deb" ] || { echo "No package: build one with ./scripts/package.sh" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/plexaro-install.XXXXXX")"
target="$work/debian12"
mounts=()
cleanup() {
  local ok=1 i
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    umount "${mounts[i]}" || ok=0
  done
  # Removed only when nothing is mounted in it any more, and never across a file system.
  if [ "$ok" -eq 1 ] && ! grep -q " $work/" /proc/self/mounts; then
    rm -rf --one-file-system "$work"
  else
    echo "Left $work: something is still mounted there" >&2
  fi
}
trap cleanup EXIT
mount_in() {  # type, source, mount point, options
  mount -t "$1" -o "$4" "$2" "$3"
  mounts+=("$3")
}

start=$SECONDS
echo "== debootstrap bookworm into $target"
debootstrap --variant=minbase bookworm "$target" "$mirror" > "$work/debootstrap.log" 2>&1 ||
  { tail -20 "$work/debootstrap.log" >&2; exit 1; }
if grep -q " $target/" /proc/self/mounts; then
  echo "debootstrap left mounts in $target" >&2
  exit 1
fi

mount_in tmpfs plexaro-dev "$target/dev" mode=755,nosuid
while read -r name major minor; do
  mknod -m 666 "$target/dev/$name" c "$major" "$minor"
done <<NODES
null 1 3
zero 1 5
full 1 7
random 1 8
urandom 1 9
tty 5 0
NODES
mkdir "$target/dev/pts" "$target/dev/shm"
chmod 1777 "$target/dev/shm"
mount_in devpts plexaro-devpts "$target/dev/pts" newinstance,ptmxmode=0666,mode=620
ln -s pts/ptmx "$target/dev/ptmx"
ln -s /proc/self/fd "$target/dev/fd"
ln -s /proc/self/fd/0 "$target/dev/stdin"
ln -s /proc/self/fd/1 "$target/dev/stdout"
ln -s /proc/self/fd/2 "$target/dev/stderr"

cat > "$target/etc/apt/sources.list" <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb $security bookworm-security main
EOF
# Maintainer scripts ask policy-rc.d before they start a service: none is started in the new system.
printf '#!/bin/sh\nexit 101\n' > "$target/usr/sbin/policy-rc.d"
chmod 755 "$target/usr/sbin/policy-rc.d"
# With apart_net set, a network namespace of its own too: X's and D-Bus's abstract sockets live in
# the network namespace, and the new system's xvfb-run, finding no lock in its own /tmp, takes
# display :99 even where a server of the host already has it.
in_target() {
  unshare ${apart_net:+--net} --pid --fork --mount-proc="$target/proc" chroot "$target" \
    /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive LANG=C.UTF-8 "$@"
}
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
cp "$root/scripts/install-check.py" "$root/tests/e2e/test_ScreenReader.py" "$target/opt/plexaro-check/"
apart_net=1 in_target runuser -u tester -- env HOME=/home/tester USER=tester \
  xvfb-run -a -s "-screen 0 1024x768x24 -noreset" dbus-run-session -- /usr/bin/python3 /opt/plexaro-check/install-check.py

echo "== apt-get purge plexaro"
in_target apt-get purge -y -q plexaro > "$work/purge.log" 2>&1 || { tail -30 "$work/purge.log" >&2; exit 1; }
left="$(cd "$target" && find usr/bin/plexaro usr/bin/plexaro-launch usr/share/plexaro usr/share/doc/plexaro \
  usr/share/applications/org.plexaro.Plexaro.desktop usr/share/metainfo/org.plexaro.Plexaro.metainfo.xml \
  usr/share/man/man1/plexaro.1.gz usr/share/icons/hicolor -name '*plexaro*' 2>/dev/null || true)"
[ -z "$left" ] || { echo "Left after purge: $left" >&2; exit 1; }
echo "== passed in $((SECONDS - start)) s"
