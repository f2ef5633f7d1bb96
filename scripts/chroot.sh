# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Sourced, never run: a fresh minimal Debian that debootstrap makes in a temporary folder of its own,
# for scripts/install-test.sh and scripts/fresh-test.sh. Needs root and the Debian mirror.
#
# The host is left alone. Every command in the new system runs in a PID and mount namespace of its
# own with its own /proc (nothing there can see or signal the host's processes, and all of its
# processes end with the command) and in a network namespace of its own, reaching the mirror through
# slirp4netns alone: X's and D-Bus's abstract sockets live in the network namespace, and the new
# system's xvfb-run, finding no lock in its own /tmp, would take a display that a server of the host
# already has. The new system gets a private /dev (a tmpfs with the few device nodes it needs and a
# devpts instance of its own), never the host's; no service is started there. Everything is stopped,
# unmounted and then removed on every exit; a folder in which something is still mounted is left.
#
# Use: chroot_begin RELEASE; chroot_debootstrap [debootstrap options]; chroot_prepare; in_target CMD.

chroot_mirror="${PLEXARO_MIRROR:-http://deb.debian.org/debian}"
chroot_security="${PLEXARO_SECURITY_MIRROR:-http://deb.debian.org/debian-security}"

# The release's code name, from a code name or a version number; fails on any other.
chroot_release() {
  case "$1" in
    12 | bookworm) echo bookworm ;;
    13 | trixie) echo trixie ;;
    *) echo "Unknown release '$1': give bookworm (12) or trixie (13)" >&2; return 1 ;;
  esac
}

# The host's own release, the one its packages are built for.
chroot_host_release() {
  (. /etc/os-release && chroot_release "${VERSION_CODENAME:-}")
}

chroot_mounts=()
chroot_pids=()
chroot_cleanup() {
  # Every step is tried whatever the one before gave: errexit would leave the rest undone.
  set +e
  local ok=1 i
  for ((i = ${#chroot_pids[@]} - 1; i >= 0; i--)); do
    kill "${chroot_pids[i]}" 2> /dev/null
    wait "${chroot_pids[i]}" 2> /dev/null
  done
  for ((i = ${#chroot_mounts[@]} - 1; i >= 0; i--)); do
    umount "${chroot_mounts[i]}" || ok=0
  done
  # Removed only when nothing is mounted in it any more, and never across a file system.
  if [ "$ok" -eq 1 ] && ! grep -q " $work/" /proc/self/mounts; then
    rm -rf --one-file-system "$work"
  else
    echo "Left $work: something is still mounted there" >&2
  fi
}
chroot_mount() {  # type, source, mount point, options
  mount -t "$1" -o "$4" "$2" "$3"
  chroot_mounts+=("$3")
}

# Sets release, work (a new temporary folder, removed on exit) and target (the new system's root).
chroot_begin() {
  [ "$(id -u)" -eq 0 ] || { echo "Needs root (debootstrap, chroot, mounts)" >&2; return 1; }
  release="$(chroot_release "$1")"
  work="$(mktemp -d "${TMPDIR:-/tmp}/plexaro-$release.XXXXXX")"
  target="$work/$release"
  trap chroot_cleanup EXIT
}

chroot_debootstrap() {
  # The debootstrap of the host's Debian 12 knows trixie too. PLEXARO_DEBOOTSTRAP_CACHE keeps the
  # downloaded packages for the next run (the system made is as fresh: the same packages again).
  local cache=()
  if [ -n "${PLEXARO_DEBOOTSTRAP_CACHE:-}" ]; then
    mkdir -p "$PLEXARO_DEBOOTSTRAP_CACHE/$release"
    cache=(--cache-dir="$(cd "$PLEXARO_DEBOOTSTRAP_CACHE/$release" && pwd)")
  fi
  echo "== debootstrap $release into $target"
  debootstrap --variant=minbase "${cache[@]}" "$@" "$release" "$target" "$chroot_mirror" \
    > "$work/debootstrap.log" 2>&1 || { tail -20 "$work/debootstrap.log" >&2; return 1; }
  if grep -q " $target/" /proc/self/mounts; then
    echo "debootstrap left mounts in $target" >&2
    return 1
  fi
}

# The private /dev, the network namespace, the release's sources, no services.
chroot_prepare() {
  chroot_mount tmpfs plexaro-dev "$target/dev" mode=755,nosuid
  local name major minor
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
  chroot_mount devpts plexaro-devpts "$target/dev/pts" newinstance,ptmxmode=0666,mode=620
  ln -s pts/ptmx "$target/dev/ptmx"
  ln -s /proc/self/fd "$target/dev/fd"
  ln -s /proc/self/fd/0 "$target/dev/stdin"
  ln -s /proc/self/fd/1 "$target/dev/stdout"
  ln -s /proc/self/fd/2 "$target/dev/stderr"

  # The network namespace lives as long as the process that holds it; slirp4netns gives it a route
  # out (10.0.2.2) and a resolver (10.0.2.3) and no way to the host's own loopback services.
  unshare --net sleep infinity &
  chroot_netns=$!
  chroot_pids+=("$chroot_netns")
  local i
  for ((i = 0; i < 50; i++)); do
    [ "$(readlink "/proc/$chroot_netns/ns/net")" != "$(readlink /proc/self/ns/net)" ] && break
    sleep 0.1
  done
  local ready="$work/slirp.ready"
  mkfifo "$ready"
  slirp4netns --configure --mtu=65520 --disable-host-loopback --ready-fd=3 "$chroot_netns" tap0 \
    3> "$ready" > "$work/slirp.log" 2>&1 &
  chroot_pids+=("$!")
  read -r -n 1 -t 20 _ < "$ready" ||
    { cat "$work/slirp.log" >&2; echo "slirp4netns did not start" >&2; return 1; }
  nsenter --net="/proc/$chroot_netns/ns/net" ip link set lo up
  echo "nameserver 10.0.2.3" > "$target/etc/resolv.conf"
  # As an installed system has it: sudo looks up the host name.
  [ -e "$target/etc/hosts" ] ||
    printf '127.0.0.1\tlocalhost\n127.0.1.1\t%s\n::1\tlocalhost ip6-localhost ip6-loopback\n' "$(hostname)" \
      > "$target/etc/hosts"

  cat > "$target/etc/apt/sources.list" <<EOF
deb $chroot_mirror $release main
deb $chroot_mirror $release-updates main
deb $chroot_security $release-security main
EOF
  # Maintainer scripts ask policy-rc.d before they start a service: none is started in the new system.
  printf '#!/bin/sh\nexit 101\n' > "$target/usr/sbin/policy-rc.d"
  chmod 755 "$target/usr/sbin/policy-rc.d"
}

# Runs a command in the new system with an empty environment but for PATH and chroot_env.
chroot_env=(DEBIAN_FRONTEND=noninteractive LANG=C.UTF-8)
in_target() {
  nsenter --net="/proc/$chroot_netns/ns/net" \
    unshare --pid --fork --mount-proc="$target/proc" ${chroot_cpus:+taskset -c "$chroot_cpus"} \
    chroot "$target" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin "${chroot_env[@]}" "$@"
}
