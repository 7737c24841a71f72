#!/usr/bin/env bash
# Builds morvane and decodes the bundled demo recording into out/demo/.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# Only the program and the demo recording: the tests and benchmarks are
# for scripts/test.sh.
build_targets="morvane demo_recording"
source "$root/scripts/build.sh"
mkdir -p "$root/out"
cd "$root/out"
"$build/morvane" --headless --snapshot demo.png "$build/demo.wav"
echo "Decoded $build/demo.wav"
echo "Output folder: $root/out/demo (TAP files and Log.txt)"
echo "Scope picture: $root/out/demo.png"
