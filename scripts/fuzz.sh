#!/usr/bin/env bash
# Fuzzes the whole decode for a bounded time: builds the libFuzzer target with
# clang, AddressSanitizer and UndefinedBehaviorSanitizer into build-fuzz/ (or
# $MORVANE_FUZZ_BUILD_DIR), synthesizes the seed recordings and runs the
# fuzzer for SECONDS (default 90). Exits non-zero on any finding; the input
# that caused it is left in build-fuzz/findings/. Inputs kept in
# fuzz/crashes-found/ (faults found before) are tried again every time.
#
#   scripts/fuzz.sh [SECONDS]
#
# The corpus the fuzzer grows is kept in build-fuzz/corpus/ and used again by
# the next run in the same build folder.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-90}
if ! [[ $seconds =~ ^[0-9]+$ ]] || ((seconds < 1)); then
  echo "usage: scripts/fuzz.sh [SECONDS]" >&2
  exit 2
fi

# The project's own packages, then the fuzzing toolchain.
source "$root/scripts/deps.sh"
# llvm-14 holds the symbolizer that gives the reports' stacks their source lines.
require_packages clang libclang-rt-14-dev llvm-14

build=${MORVANE_FUZZ_BUILD_DIR:-$root/build-fuzz}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DMORVANE_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target morvane_fuzz make_seeds

seeds=$build/seeds
corpus=$build/corpus
findings=$build/findings
rm -rf "$seeds" "$findings"
mkdir -p "$seeds" "$corpus" "$findings"
"$build/fuzz/make_seeds" "$seeds"

# Leaks count as findings.
export ASAN_SYMBOLIZER_PATH=${ASAN_SYMBOLIZER_PATH:-/usr/lib/llvm-14/bin/llvm-symbolizer}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# Inputs that once found a fault are tried again first, as seeds.
extra_seeds=()
if [[ -d $root/fuzz/crashes-found ]]; then
  extra_seeds+=("$root/fuzz/crashes-found")
fi

# The target's scratch folder for the files a decode writes goes under the
# build folder: the fuzzer may end in the middle of a decode, leaving some.
scratch=$build/scratch
rm -rf "$scratch"
mkdir -p "$scratch"

# A slow input (over 20 s) and a memory use over 2 GB are findings too.
# Inputs up to 400 KB hold a short block.
echo "Fuzzing the decode for ${seconds} s"
status=0
TMPDIR=$scratch "$build/fuzz/morvane_fuzz" "$corpus" "$seeds" "${extra_seeds[@]}" \
  -max_total_time="$seconds" -max_len=400000 -timeout=20 -rss_limit_mb=2048 \
  -artifact_prefix="$findings/" -print_final_stats=1 -close_fd_mask=1 \
  >"$build/fuzz.log" 2>&1 || status=$?
rm -rf "$scratch"
tail -n 25 "$build/fuzz.log"

found=$(find "$findings" -type f | sort)
if ((status != 0)) || [[ -n $found ]]; then
  echo "fuzz: FINDING (fuzzer status $status); full log: $build/fuzz.log" >&2
  grep -n -A40 -m1 -E "ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:" "$build/fuzz.log" >&2 || true
  for f in $found; do
    echo "fuzz: input saved: $f ($(stat -c %s "$f") bytes)" >&2
  done
  exit 1
fi
echo "fuzz: no findings in ${seconds} s; corpus: $(find "$corpus" -type f | wc -l) inputs"
