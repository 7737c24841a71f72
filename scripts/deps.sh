#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when they are
# missing and we are root. Sourced by the other scripts, which may ask for
# more packages of their own with `require_packages`.
set -euo pipefail

# Installs those of the named packages that are missing (as root), or names
# them and stops.
require_packages() {
  local missing=() pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$pkg")
    fi
  done
  ((${#missing[@]})) || return 0
  if [[ $(id -u) -eq 0 ]]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  else
    echo "Missing Debian packages: ${missing[*]}" >&2
    echo "Install them (as root: apt-get install ${missing[*]}) and run again." >&2
    exit 1
  fi
}

require_packages g++ cmake ninja-build libgtest-dev libpng-dev zlib1g-dev sox fuse-emulator-utils \
  libfltk1.3-dev libx11-dev libxtst-dev xvfb libbenchmark-dev \
  pkg-config libsndfile1-dev libsoxr-dev \
  desktop-file-utils appstream man-db
