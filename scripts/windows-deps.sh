#!/usr/bin/env bash
# Builds the libraries of the Windows build (FLTK, libpng and zlib,
# libsndfile with FLAC, Ogg Vorbis, Opus and MP3, libsoxr, GoogleTest) as
# static libraries for 64-bit Windows, from Debian's own source packages, with
# the mingw-w64 cross compilers.
#
# The sources come from Debian's archive through a source list of this
# script's own (the machine's apt configuration is not touched): Debian 12's
# versions, except FLTK, whose Debian 12 source (and Debian 13's) is no longer
# whole in the archive: it comes from Debian's unstable distribution (FLTK
# 1.3.11, the same 1.3 series).
#
# The result is kept in $MORVANE_WINDOWS_CACHE (/var/cache/morvane-windows),
# in a folder named after the source packages' versions, the compiler's
# version and this script: a later run finds it there and takes seconds. The
# folder's path is printed on the last line of stdout.
#
# Usage: scripts/windows-deps.sh   (everything else goes to stderr)
set -euo pipefail
shopt -s inherit_errexit
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cache=${MORVANE_WINDOWS_CACHE:-/var/cache/morvane-windows}
host=x86_64-w64-mingw32
jobs=$(nproc)

# Source package and the Debian release it comes from, in build order.
packages=(zlib/bookworm libpng1.6/bookworm libogg/bookworm libvorbis/bookworm
  flac/bookworm opus/bookworm mpg123/bookworm lame/bookworm
  libsndfile/bookworm libsoxr/bookworm fltk1.3/sid googletest/bookworm)

log() { echo "windows-deps: $*" >&2; }

# apt with a source list of our own, in $cache/apt.
apt_dir=$cache/apt
apt_own() {
  apt-get -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$apt_dir/sources" \
    -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache" \
    -o Debug::NoLocking=1 "$@"
}

prepare_apt() {
  mkdir -p "$apt_dir/sources" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  cat >"$apt_dir/sources/morvane.list" <<'EOF'
deb-src http://deb.debian.org/debian bookworm main
deb-src http://deb.debian.org/debian sid main
EOF
  apt_own update -qq >&2
}

# The .dsc file name of a package (it carries the version).
dsc_name() {
  (cd / && apt_own source --print-uris "$1" 2>/dev/null) | awk '$2 ~ /\.dsc$/ { print $2; exit }' | grep . || {
    log "Debian's archive has no source package $1"
    return 1
  }
}

# The .dsc file names of all the packages: the cache key.
dsc_names() {
  local pkg
  for pkg in "${packages[@]}"; do
    dsc_name "$pkg"
  done
}

# Downloads and unpacks a source package (with Debian's patches) into $work;
# prints the folder. apt-get source stops at a missing signature file (mpg123)
# though the tarballs are there, so it only downloads and dpkg-source unpacks.
unpack() {
  local pkg=$1 dsc dir
  dsc=$(dsc_name "$pkg")
  (cd "$work/dl" && apt_own source --download-only "$pkg" >"$work/dl/${pkg%%/*}.log" 2>&1) || true
  [[ -f $work/dl/$dsc ]] || {
    log "cannot download the source package $pkg from Debian's archive:"
    grep '^E:' "$work/dl/${pkg%%/*}.log" >&2
    return 1
  }
  dir=$work/src/${pkg%%/*}
  rm -rf "$dir"
  dpkg-source --no-check -x "$work/dl/$dsc" "$dir" >/dev/null
  echo "$dir"
}

cross_env() {
  export CC=$host-gcc-posix CXX=$host-g++-posix AR=$host-ar RANLIB=$host-ranlib
  export STRIP=$host-strip RC=$host-windres WINDRES=$host-windres
  export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig PKG_CONFIG_PATH=
  export CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib"
  export CFLAGS="-O2" CXXFLAGS="-O2"
}

# $make_vars (words such as bin_PROGRAMS=) go to make: they leave out a
# package's programs and test programs, which only the library's own users need.
autotools_build() {
  local dir=$1 vars
  shift
  read -ra vars <<<"${make_vars:-}"
  (cd "$dir" && ./configure --host=$host --prefix="$prefix" --disable-shared --enable-static "$@" >&2 &&
    make -j"$jobs" "${vars[@]}" >&2 && make install "${vars[@]}" >&2)
}

cmake_build() {
  local dir=$1
  shift
  cmake -S "$dir" -B "$dir/build-win" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DMORVANE_WINDOWS_DEPS="$prefix" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@" >&2
  cmake --build "$dir/build-win" -j "$jobs" >&2
  cmake --install "$dir/build-win" >&2
}

build_zlib() {
  # Debian's zlib tarball has no win32/Makefile.gcc; its configure knows mingw.
  (cd "$1" && CHOST=$host ./configure --static --prefix="$prefix" >&2 && make -j"$jobs" libz.a >&2 &&
    make install >&2)
}
# libpng's "make all" also builds its test programs, and installs pngfix.
build_libpng1.6() { make_vars="check_PROGRAMS= bin_PROGRAMS=" autotools_build "$1"; }
build_libogg() { autotools_build "$1"; }
build_libvorbis() { autotools_build "$1" --disable-docs --disable-examples --disable-oggtest; }
build_flac() {
  # mingw's static runtime has neither the stack protector's nor fortify's helpers.
  cmake_build "$1" -DWITH_STACK_PROTECTOR=OFF -DWITH_FORTIFY_SOURCE=OFF -DBUILD_CXXLIBS=OFF \
    -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF -DBUILD_DOCS=OFF \
    -DINSTALL_MANPAGES=OFF -DWITH_OGG=ON
}
build_opus() {
  # The release's CMake files lack opus_buildtype.cmake; autotools work.
  CPPFLAGS="$CPPFLAGS -D_FORTIFY_SOURCE=0" autotools_build "$1" --disable-doc --disable-extra-programs
}
build_mpg123() {
  make_vars="bin_PROGRAMS=" autotools_build "$1" --with-audio=dummy --disable-modules --with-default-audio=dummy
}
build_lame() { autotools_build "$1" --disable-frontend --disable-gtktest --disable-decoder; }
build_libsndfile() {
  CFLAGS="$CFLAGS -DFLAC__NO_DLL" cmake_build "$1" -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF \
    -DBUILD_TESTING=OFF -DENABLE_EXTERNAL_LIBS=ON -DENABLE_MPEG=ON -DINSTALL_MANPAGES=OFF \
    -DENABLE_CPACK=OFF
}
build_libsoxr() {
  cmake_build "$1" -DBUILD_EXAMPLES=OFF -DBUILD_TESTS=OFF -DWITH_OPENMP=OFF -DWITH_LSR_BINDINGS=OFF
  # On Windows libsoxr installs no pkg-config file; the project finds it by one.
  local version
  version=$(sed -n 's/^set *(PROJECT_VERSION *\([0-9.]*\)).*/\1/p' "$1/CMakeLists.txt" | head -n1)
  cat >"$prefix/lib/pkgconfig/soxr.pc" <<EOF
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: soxr
Description: High quality, one-dimensional sample-rate conversion library
Version: ${version:-0.1.3}
Libs: -L\${libdir} -lsoxr
Cflags: -I\${includedir}
EOF
}
build_fltk1.3() {
  # Morvane uses FLTK's core library alone: that one target is built and put
  # in place with its headers (not the images, forms and bundled image
  # libraries, which FLTK's install step would want built too).
  local dir=$1
  cmake -S "$dir" -B "$dir/build-win" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DMORVANE_WINDOWS_DEPS="$prefix" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DOPTION_BUILD_SHARED_LIBS=OFF -DFLTK_BUILD_TEST=OFF \
    -DFLTK_BUILD_EXAMPLES=OFF -DOPTION_USE_GL=OFF -DOPTION_BUILD_HTML_DOCUMENTATION=OFF \
    -DOPTION_BUILD_PDF_DOCUMENTATION=OFF -DOPTION_USE_SYSTEM_LIBPNG=OFF -DOPTION_USE_SYSTEM_LIBJPEG=OFF \
    -DOPTION_USE_SYSTEM_ZLIB=OFF >&2
  cmake --build "$dir/build-win" -j "$jobs" --target fltk >&2
  mkdir -p "$prefix/include/FL"
  cp "$dir"/FL/*.[Hh] "$dir/build-win/FL/abi-version.h" "$prefix/include/FL/"
  cp "$dir/build-win/lib/libfltk.a" "$prefix/lib/"
}
build_googletest() { cmake_build "$1" -Dgtest_disable_pthreads=OFF -DBUILD_GMOCK=OFF; }

# Each library's licence files, kept for the zip.
keep_licences() {
  local name=$1 dir=$2 file
  mkdir -p "$prefix/licences/$name"
  for file in "$dir"/COPYING* "$dir"/LICENSE* "$dir"/LICENCE* "$dir"/COPYRIGHT* "$dir"/README \
    "$dir"/debian/copyright; do
    [[ -f $file ]] && cp "$file" "$prefix/licences/$name/"
  done
  return 0
}

main() {
  command -v $host-g++-posix >/dev/null || {
    log "the mingw-w64 cross compiler ($host-g++-posix) is missing"
    exit 1
  }
  mkdir -p "$cache"
  prepare_apt
  local names key
  names=$(dsc_names)
  key=$( (echo "$names"; $host-g++-posix --version | head -n1; cat "${BASH_SOURCE[0]}" \
    "$root/cmake/mingw-w64-x86_64.cmake") | sha256sum | cut -c1-16)
  # MORVANE_WINDOWS_KEY keeps one folder while a build step is being worked on:
  # the libraries built there are kept and the failed one is tried again.
  key=${MORVANE_WINDOWS_KEY:-$key}
  prefix=$cache/$key
  if [[ -f $prefix/.complete ]]; then
    log "using the libraries built before in $prefix"
    echo "$prefix"
    return
  fi
  log "building the libraries into $prefix (about 20 minutes on two cores):"
  log "$(echo $names)"
  work=$cache/work-$key
  [[ -n ${MORVANE_WINDOWS_KEY:-} ]] || rm -rf "$prefix" "$work"
  mkdir -p "$prefix/lib/pkgconfig" "$work/dl" "$work/src"
  cross_env
  local pkg name dir start
  for pkg in "${packages[@]}"; do
    name=${pkg%%/*}
    [[ -f $prefix/.built-$name ]] && continue
    start=$SECONDS
    dir=$(unpack "$pkg")
    log "$name: building"
    "build_$name" "$dir"
    keep_licences "$name" "$dir"
    touch "$prefix/.built-$name"
    log "$name: done in $((SECONDS - start)) s"
  done
  # The source packages stay beside the libraries: the LGPL asks that they
  # go with programs linked with them.
  mkdir -p "$prefix/sources"
  cp "$work"/dl/*.dsc "$work"/dl/*.tar.* "$prefix/sources/"
  echo "$names" >"$prefix/versions.txt"
  touch "$prefix/.complete"
  rm -rf "$work"
  echo "$prefix"
}

main
