#!/usr/bin/env bash
# Builds the Debian package (scripts/package.sh, on this machine) and installs
# it with apt-get on a fresh, minimal Debian 12 (a chroot unpacked from the
# base system that ../shared/fresh-machine.sh keeps), where no build
# dependency is present, the way a new user installs it. There, apt-get must
# bring in every library the programs need, and `morvane --version`,
# `man morvane` and a headless decode of a recording (rendered by the
# package's own tapsynth from the demo tape) must work.
#
#   scripts/check-package.sh        (as root)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
[[ $(id -u) -eq 0 ]] || { echo "check-package: must run as root (for the chroot)" >&2; exit 2; }

export MORVANE_PACKAGE_BUILD_DIR=${MORVANE_PACKAGE_BUILD_DIR:-$root/build-package}
"$root/scripts/package.sh"
deb=$(find "$MORVANE_PACKAGE_BUILD_DIR" -maxdepth 1 -name 'morvane_*.deb' | head -n 1)
[[ -f $deb ]] || { echo "check-package: no package was made" >&2; exit 1; }

# The same minimal base system as fresh-machine.sh, made once when missing.
cache=${FRESH_CACHE:-/var/cache/fresh-debian}
base=$cache/bookworm-minbase.tar
if [[ ! -f $base ]]; then
  source "$root/scripts/deps.sh"
  require_packages debootstrap
  mkdir -p "$cache"
  tmp=$(mktemp -d)
  echo "check-package: building a minimal Debian 12 base system (once)"
  mirror=$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
  debootstrap --variant=minbase bookworm "$tmp" ${mirror:+"$mirror"} >/dev/null
  tar -C "$tmp" -cf "$base.part" .
  mv "$base.part" "$base"
  rm -rf "$tmp"
fi

chroot_dir=$(mktemp -d /tmp/package-check.XXXXXX)
chmod 755 "$chroot_dir"  # apt's own user must reach its folders
cleanup() {
  for m in dev sys proc; do
    umount -R "$chroot_dir/$m" 2>/dev/null || umount -lR "$chroot_dir/$m" 2>/dev/null || true
  done
  rm -rf --one-file-system "$chroot_dir"
}
trap cleanup EXIT
tar -C "$chroot_dir" -xf "$base"
mount -t proc proc "$chroot_dir/proc"
mount --rbind /sys "$chroot_dir/sys" && mount --make-rslave "$chroot_dir/sys"
mount --rbind /dev "$chroot_dir/dev" && mount --make-rslave "$chroot_dir/dev"
cp /etc/resolv.conf "$chroot_dir/etc/resolv.conf" 2>/dev/null || true
mkdir -p "$chroot_dir/check"
cp "$deb" "$root/demo/demo.tap" "$chroot_dir/check/"

echo "check-package: installing $(basename "$deb") on a fresh Debian 12"
chroot "$chroot_dir" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 TERM=dumb \
  DEBIAN_FRONTEND=noninteractive /bin/bash -euo pipefail -c '
    cd /check
    for tool in g++ cmake pkg-config; do
      ! command -v $tool >/dev/null || { echo "check-package: $tool is on the fresh system" >&2; exit 1; }
    done
    apt-get -o APT::Sandbox::User=root update -qq
    # man-db to read the manual page; the package brings everything else.
    apt-get -o APT::Sandbox::User=root install -y -qq --no-install-recommends ./morvane_*.deb man-db >/dev/null
    ! dpkg-query -W -f="\${Package}\n" | grep -- "-dev$" || { echo "check-package: a -dev package came in" >&2; exit 1; }
    ! ldd /usr/bin/morvane /usr/bin/tapsynth | grep "not found"
    morvane --version
    tapsynth --version
    # A justified line has spaces doubled, so they are squeezed first; grep
    # reads each page to its end, since stopping early (-q) cuts man off, which fails the pipe.
    man -P cat morvane 2>/dev/null | tr -s " " | grep "turn recordings of ZX Spectrum cassettes into TAP files" >/dev/null
    man -P cat tapsynth 2>/dev/null | tr -s " " | grep "render a TAP or TZX file" >/dev/null
    for file in /usr/share/applications/morvane.desktop /usr/share/icons/hicolor/48x48/apps/morvane.png \
      /usr/share/metainfo/io.github.morvane.morvane.metainfo.xml /usr/share/doc/morvane/copyright; do
      [[ -s $file ]] || { echo "check-package: $file is missing" >&2; exit 1; }
    done
    tapsynth demo.tap demo.wav >/dev/null
    morvane demo.wav
    # Every block decoded, in order: the TAP files together are the tape.
    cat demo/[0-9][0-9][0-9]_*.tap | cmp - demo.tap
    echo "check-package: installed with its dependencies; --version, man and a headless decode work"
  '
