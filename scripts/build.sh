#!/usr/bin/env bash
# Configures and builds into build/ (or $MORVANE_BUILD_DIR): everything, or
# only the targets named in $build_targets (a script that sources this one
# may set it, as the demo does).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/deps.sh"
build=${MORVANE_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# shellcheck disable=SC2086  # the targets are separate words
cmake --build "$build" ${build_targets:+--target $build_targets}
