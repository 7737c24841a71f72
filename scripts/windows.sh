#!/usr/bin/env bash
# Builds Morvane for 64-bit Windows (10 and later) on Debian 12, tests it under
# wine, and packs it:
#   1. the libraries, from Debian's source packages (scripts/windows-deps.sh;
#      built once, then kept in /var/cache/morvane-windows);
#   2. build-windows/morvane.exe and tools/tapsynth.exe, cross-compiled with
#      mingw-w64 and linked statically: they need no DLL beyond Windows' own;
#   3. the test suite under wine through CTest, the window on a private Xvfb;
#   4. dist/morvane-VERSION-windows-x86_64.zip (the programs, the README with
#      its documents and every licence) and
#      dist/morvane-VERSION-windows-sources.zip (the source packages of the
#      libraries in the programs and Morvane's own source, from a git checkout
#      or from sources without git: scripts/own-sources.sh).
# As root it installs the Debian packages it needs. MORVANE_WINDOWS_TESTS=0
# skips step 3.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/deps.sh"
require_packages g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix wine wine64 zip unzip \
  dpkg-dev autoconf automake libtool xvfb xauth
build=$root/build-windows
cache=${MORVANE_WINDOWS_CACHE:-/var/cache/morvane-windows}
export MORVANE_WINDOWS_CACHE=$cache

step() { echo "==== windows: $*"; }

step "libraries"
deps=$("$root/scripts/windows-deps.sh" | tail -n1)

step "programs"
export PKG_CONFIG_LIBDIR=$deps/lib/pkgconfig PKG_CONFIG_PATH=
# CMake keeps the libraries it found before: a build made with another
# folder of libraries (other versions) is configured afresh.
fresh=()
if [[ -f $build/CMakeCache.txt ]] && ! grep -qxF "MORVANE_WINDOWS_DEPS:UNINITIALIZED=$deps" "$build/CMakeCache.txt"; then
  fresh=(--fresh)
fi
cmake "${fresh[@]}" -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DMORVANE_WINDOWS_DEPS="$deps" \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$root/scripts/wine-run.sh" >/dev/null
cmake --build "$build"
if x86_64-w64-mingw32-objdump -p "$build/morvane.exe" | grep -i "DLL Name" |
  grep -viE "(advapi32|comctl32|comdlg32|gdi32|kernel32|msvcrt|ole32|oleaut32|shell32|shlwapi|user32|ws2_32|winspool.drv|imm32|uxtheme)\.dll"; then
  echo "windows: morvane.exe needs a DLL that Windows does not have (above)" >&2
  exit 1
fi

if [[ ${MORVANE_WINDOWS_TESTS:-1} != 0 ]]; then
  step "tests under wine"
  # shellcheck source=scripts/wine-session.sh
  source "$root/scripts/wine-session.sh"
  start_wine_session "$cache/wine"
  trap stop_wine_session EXIT
  ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
  stop_wine_session
  trap - EXIT
fi

step "zip"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
name=morvane-$version-windows-x86_64
stage=$build/dist/$name
rm -rf "$build/dist"
mkdir -p "$stage/licences" "$root/dist"
x86_64-w64-mingw32-strip -o "$stage/morvane.exe" "$build/morvane.exe"
x86_64-w64-mingw32-strip -o "$stage/tapsynth.exe" "$build/tools/tapsynth.exe"
cp "$root/README.md" "$stage/"
# The documents the README links to, beside it as in the sources.
mkdir -p "$stage/docs"
cp "$root"/docs/*.md "$root"/docs/*.png "$stage/docs/"
[[ -f $root/LICENSE ]] && cp "$root/LICENSE" "$stage/"
cp -r "$deps/licences/." "$stage/licences/"
# The compiler's runtime in the programs: libstdc++ and libgcc (GPL with the
# GCC Runtime Library Exception), and mingw-w64's runtime and winpthreads.
mkdir -p "$stage/licences/gcc-runtime" "$stage/licences/mingw-w64"
cp /usr/share/doc/gcc-mingw-w64-base/copyright "$stage/licences/gcc-runtime/" 2>/dev/null ||
  cp /usr/share/doc/gcc-mingw-w64-x86-64-posix-runtime/copyright "$stage/licences/gcc-runtime/"
cp /usr/share/doc/mingw-w64-common/copyright "$stage/licences/mingw-w64/" 2>/dev/null ||
  cp /usr/share/doc/mingw-w64-x86-64-dev/copyright "$stage/licences/mingw-w64/"
rm -f "$root/dist/$name.zip"
(cd "$build/dist" && zip -qr9 "$root/dist/$name.zip" "$name")

# What the LGPL asks of a program linked with its libraries statically: the
# libraries' complete source and the program's, to rebuild and relink.
sources=$build/dist/morvane-$version-windows-sources
mkdir -p "$sources/debian-source-packages"
cp "$deps"/sources/* "$sources/debian-source-packages/"
"$root/scripts/own-sources.sh" "$sources/morvane-$version"
rm -f "$root/dist/morvane-$version-windows-sources.zip"
(cd "$build/dist" && zip -qr "$root/dist/morvane-$version-windows-sources.zip" "$(basename "$sources")")
step "made dist/$name.zip and dist/morvane-$version-windows-sources.zip"
