#!/usr/bin/env bash
# Builds morvane and decodes the bundled demo recording into out/demo/.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/build.sh"
mkdir -p "$root/out"
cd "$root/out"
"$build/morvane" --headless --snapshot demo.png "$build/demo.wav"
echo "Decoded $build/demo.wav"
echo "Output folder: $root/out/demo (TAP files and Log.txt)"
echo "Scope picture: $root/out/demo.png"
