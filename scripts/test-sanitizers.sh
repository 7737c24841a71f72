#!/usr/bin/env bash
# Builds the program, the tools and the unit tests with clang's
# AddressSanitizer and UndefinedBehaviorSanitizer into build-sanitizers/ (or
# $MORVANE_SANITIZER_BUILD_DIR) and runs every test under them. Any report,
# from the test process or from a morvane it starts, fails the run. Leaks in
# system libraries listed in scripts/lsan.supp are not reported.
#
#   scripts/test-sanitizers.sh
#
# clang rather than gcc: its undefined-behaviour checks include float to
# integer conversions that overflow, and its reports honour log_path, so that
# one from a program whose standard error a test swallows is still seen.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/deps.sh"
build=${MORVANE_SANITIZER_BUILD_DIR:-$root/build-sanitizers}

# The toolchain, besides the project's own packages.
# llvm-14 holds the symbolizer that gives the reports' stacks their source lines.
require_packages clang libclang-rt-14-dev llvm-14

flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null

# Every sanitized process writes its reports into one folder, whatever it does
# with its standard error (the window tests send the program's to a file, and
# some tests compare what it prints), so that none goes unseen. The test
# discovery at build time runs the tests too, hence the settings come first.
reports=$build/sanitizer-reports
rm -rf "$reports"
mkdir -p "$reports"
export ASAN_SYMBOLIZER_PATH=${ASAN_SYMBOLIZER_PATH:-/usr/lib/llvm-14/bin/llvm-symbolizer}
export ASAN_OPTIONS="log_path=$reports/asan:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="log_path=$reports/ubsan:print_stacktrace=1:halt_on_error=1"

status=0
cmake --build "$build" || status=$?
if ((status == 0)); then
  ctest --test-dir "$build" --output-on-failure -j "$(nproc)" || status=$?
fi

found=$(find "$reports" -type f | sort)
if [[ -n $found ]]; then
  echo "sanitizers: reports in $reports:" >&2
  for f in $found; do
    echo "==== $f" >&2
    cat "$f" >&2
  done
  exit 1
fi
if ((status != 0)); then
  echo "sanitizers: build or tests failed (status $status)" >&2
  exit "$status"
fi
echo "sanitizers: every test passed with no report"
