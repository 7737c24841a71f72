#!/usr/bin/env bash
# Builds the Debian package morvane_VERSION_ARCH.deb with CPack in
# build-package/ (or $MORVANE_PACKAGE_BUILD_DIR) and checks it with lintian,
# which must report no errors. The package is left in the build folder and
# its path printed last.
#
#   scripts/package.sh
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/deps.sh"
# dpkg-shlibdeps finds the runtime dependencies; lintian checks the package.
require_packages dpkg-dev file lintian
build=${MORVANE_PACKAGE_BUILD_DIR:-$root/build-package}

# Debian's hardening flags (stack protector, fortified functions, read-only
# relocations bound at start). Only what the package holds is built: no tests,
# and the install step does not build everything first.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
  -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build "$build" --target morvane tapsynth desktop_files
rm -f "$build"/morvane_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(find "$build" -maxdepth 1 -name 'morvane_*.deb' | head -n 1)
[[ -n $deb ]] || { echo "package: cpack made no package" >&2; exit 1; }

echo "package: lintian $(basename "$deb")"
lintian --fail-on error --suppress-tags-from-file /dev/null "$deb"
echo "$deb"
