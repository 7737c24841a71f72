#!/usr/bin/env bash
# What reading and converting a recording costs: the same tape as a 48 kHz mono
# 16-bit WAV (read raw) and as a 44.1 kHz stereo FLAC (decoded by libsndfile,
# mixed and resampled by libsoxr), decoded side by side in one run, the two
# alternating; then the peak resident size for every format sox writes, at
# two lengths, to show that memory does not grow with the recording.
#
#   bench/formats.sh [ROUNDS]     (default 3)
#
# Prints CPU seconds (user + system) per recording and what reading and
# converting add to the decoding's CPU time (in per cent of the 48 kHz WAV's),
# and peak resident sizes.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
rounds=${1:-3}

if [[ ! -x /usr/bin/time ]]; then
  echo "formats.sh needs /usr/bin/time (Debian package time)" >&2
  exit 1
fi
build_targets="morvane tapsynth"
source "$root/scripts/build.sh" >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The demo tape is a minute long; repeated, it makes longer recordings, as a
# cassette plays back: some hiss, rounded edges, a little fast.
make_recording() {  # minutes name
  local tap="$work/$2.tap"
  : >"$tap"
  for ((i = 0; i < $1; i++)); do cat "$root/demo/demo.tap" >>"$tap"; done
  "$build/tools/tapsynth" --noise-db 30 --noise-hz 6000 --smooth-hz 8000 --speed 1.02 "$tap" "$work/$2.wav" >/dev/null
}

# Runs morvane on a recording under /usr/bin/time; prints "cpu_seconds peak_kib".
measure() {
  local report="$work/time.txt"
  rm -rf "$work/out"
  mkdir "$work/out"
  /usr/bin/time -f "%U %S %M" -o "$report" "$build/morvane" --headless -o "$work/out" "$1" >/dev/null 2>&1 || true
  awk '{ printf "%.3f %d\n", $1 + $2, $3 }' "$report"
}

echo "Making the recordings..."
make_recording 10 ten
make_recording 30 thirty
for length in ten thirty; do
  sox "$work/$length.wav" -r 44100 -c 2 "$work/$length-44k-stereo.flac"
  sox "$work/$length.wav" -r 44100 -c 2 "$work/$length-44k-stereo.wav"
done

echo
echo "CPU time, the same tape read raw and converted ($rounds rounds, alternating):"
echo "(the 44.1 kHz stereo WAV tells the mixing and resampling apart from the FLAC decompression)"
for length in ten thirty; do
  wav_sum=0 flac_sum=0 stereo_sum=0
  for ((r = 1; r <= rounds; r++)); do
    read -r wav_cpu wav_rss < <(measure "$work/$length.wav")
    read -r flac_cpu flac_rss < <(measure "$work/$length-44k-stereo.flac")
    read -r stereo_cpu stereo_rss < <(measure "$work/$length-44k-stereo.wav")
    printf "  %-7s round %d: 48 kHz mono WAV %5.2f s (%5d KiB)  44.1 kHz stereo FLAC %5.2f s (%5d KiB)  WAV %5.2f s (%5d KiB)\n" \
      "$length" "$r" "$wav_cpu" "$wav_rss" "$flac_cpu" "$flac_rss" "$stereo_cpu" "$stereo_rss"
    wav_sum=$(echo "$wav_sum + $wav_cpu" | bc -l)
    flac_sum=$(echo "$flac_sum + $flac_cpu" | bc -l)
    stereo_sum=$(echo "$stereo_sum + $stereo_cpu" | bc -l)
  done
  printf "  %-7s mean: 48 kHz mono WAV %.2f s; 44.1 kHz stereo FLAC %.2f s (+%.0f%%); 44.1 kHz stereo WAV %.2f s (+%.0f%%)\n" \
    "$length" "$(echo "$wav_sum / $rounds" | bc -l)" \
    "$(echo "$flac_sum / $rounds" | bc -l)" "$(echo "100 * ($flac_sum - $wav_sum) / $wav_sum" | bc -l)" \
    "$(echo "$stereo_sum / $rounds" | bc -l)" "$(echo "100 * ($stereo_sum - $wav_sum) / $wav_sum" | bc -l)"
done

echo
echo "Peak resident size by format (10 and 30 minutes):"
formats=(
  "wav-48k-mono-16|"
  "wav-44k-stereo-16|-r 44100 -c 2"
  "wav-96k-mono-24|-r 96000 -b 24"
  "wav-22k-mono-8|-r 22050 -b 8"
  "wav-48k-stereo-float|-c 2 -e floating-point -b 32"
  "flac-44k-stereo|-r 44100 -c 2"
  "aiff-44k-mono|-r 44100"
  "ogg-44k-stereo|-C 6 -r 44100 -c 2"
  "w64-48k-mono|"
)
for entry in "${formats[@]}"; do
  name=${entry%%|*} args=${entry#*|}
  extension=${name%%-*}
  line=$(printf "  %-22s" "$name")
  for length in ten thirty; do
    file="$work/$length-$name.$extension"
    if [[ $name == wav-48k-mono-16 ]]; then
      file="$work/$length.wav"
    else
      # shellcheck disable=SC2086  # the sox arguments are separate words
      sox -G "$work/$length.wav" $args "$file"
    fi
    read -r cpu rss < <(measure "$file")
    line+=$(printf "  %s: %5d KiB (%.2f s)" "$length" "$rss" "$cpu")
    [[ $file == "$work/$length.wav" ]] || rm -f "$file"
  done
  echo "$line"
done
