#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the test command, ./scripts/test.sh (or the command given), from a fresh clone of this
# repository's HEAD on a fresh minimal Debian of the release given (bookworm or trixie, 12 or 13)
# that debootstrap makes with git, ca-certificates and sudo alone, as a newcomer would: with no
# locale set, through a login shell (su -), as root with the clone in /root (mode 0700) or, with
# --user, as an ordinary user who has sudo, with the clone in a home of mode 0700. The command
# installs the rest itself (scripts/setup.sh). The new system is that of scripts/chroot.sh: its own
# PID, mount and network namespaces and /proc, a private /dev, removed on exit.
# Needs root and the network to the Debian mirror.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

usage() {
  cat <<EOF
Usage: $0 [--user] [--cpus LIST] [--out DIR] RELEASE [COMMAND...]
  --user      run as an ordinary user with sudo, not as root
  --cpus      the CPUs the new system may use (taskset's list, as 0-3): nproc counts these
  --out DIR   copy the clone's dist/ there when the command passes
  COMMAND     run in the clone's folder; ./scripts/test.sh when none is given
EOF
}
args=("$@")
as=root cpus="" out=""
while [ $# -gt 0 ]; do
  case "$1" in
    --user) as=user; shift ;;
    --cpus) cpus="${2:?}"; shift 2 ;;
    --out) out="$(realpath -m "${2:?}")"; shift 2 ;;
    -h | --help) usage; exit 0 ;;
    -*) usage >&2; exit 2 ;;
    *) break ;;
  esac
done
[ $# -ge 1 ] || { usage >&2; exit 2; }
wanted="$1"
shift
command=("$@")
[ ${#command[@]} -gt 0 ] || command=(./scripts/test.sh)

if [ "$(id -u)" -ne 0 ]; then
  exec sudo --preserve-env=PLEXARO_MIRROR,PLEXARO_SECURITY_MIRROR,PLEXARO_DEBOOTSTRAP_CACHE \
    "$0" "${args[@]}"
fi
"$root/scripts/setup.sh" --only debootstrap slirp4netns iproute2 util-linux git
. "$root/scripts/chroot.sh"
chroot_begin "$wanted"
start=$SECONDS
chroot_debootstrap --include=git,ca-certificates,sudo
chroot_prepare
chroot_cpus="$cpus"
# No locale: a fresh minimal system has none, and su - sets none.
chroot_env=()

# The clone comes from a bundle of HEAD (and its branch): git clones a bundle with no upload-pack,
# which would refuse a repository that another user owns.
branch="$(git -C "$root" symbolic-ref -q --short HEAD || true)"
mkdir -p "$target/srv"
git -C "$root" bundle create "$target/srv/plexaro.bundle" HEAD ${branch:+"$branch"} \
  2> "$work/bundle.log" ||
  { cat "$work/bundle.log" >&2; exit 1; }
chmod 644 "$target/srv/plexaro.bundle"

if [ "$as" = user ]; then
  in_target useradd --create-home --shell /bin/bash user
  home=/home/user
  echo "user ALL=(ALL:ALL) NOPASSWD: ALL" > "$target/etc/sudoers.d/user"
  chmod 440 "$target/etc/sudoers.d/user"
else
  home=/root
fi
chmod 700 "$target$home"

quoted="$(printf ' %q' "${command[@]}")"
commit="$(git -C "$root" rev-parse --short HEAD)"
echo "== $release, as $as in $home (mode $(stat -c %a "$target$home")), commit $commit:$quoted"
began=$SECONDS
status=0
in_target su - "$as" -c "set -e
  env | grep -E '^(LANG|LANGUAGE|LC_[A-Z]+)=' || echo 'No locale set'
  echo \"nproc: \$(nproc)\"
  git -c init.defaultBranch=main clone -q /srv/plexaro.bundle plexaro
  cd plexaro
  $quoted" || status=$?
took=$((SECONDS - began))

if [ "$status" -eq 0 ] && [ -n "$out" ] && [ -d "$target$home/plexaro/dist" ]; then
  mkdir -p "$out"
  cp -v "$target$home/plexaro/dist/." "$out/" -r
fi
verdict=passed
[ "$status" -eq 0 ] || verdict="failed (status $status)"
echo "== $release, as $as:$quoted $verdict in $took s ($((SECONDS - start)) s with the new system)"
exit "$status"
