#!/usr/bin/env bash
# Decoding speed and memory of morvane beside audio2tape (Debian's
# fuse-emulator-utils) on the same synthesized recordings, measured in one
# run, the two programs alternating.
#
#   bench/compare.sh [ROUNDS]     (default 3)
#
# Prints, per program, seconds of audio decoded per CPU second (user + system
# time) and the peak resident size, for a 10-minute and a 60-minute
# recording, and morvane in its window on a virtual display (Xvfb).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
rounds=${1:-3}

need=()
command -v audio2tape >/dev/null || need+=(fuse-emulator-utils)
[[ -x /usr/bin/time ]] || need+=(time)
command -v Xvfb >/dev/null || need+=(xvfb)
if ((${#need[@]})); then
  if [[ $(id -u) -eq 0 ]]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
  else
    echo "compare.sh needs: ${need[*]}" >&2
    exit 1
  fi
fi

source "$root/scripts/build.sh" >/dev/null
work=$(mktemp -d)
trap 'kill "${xvfb_pid:-}" 2>/dev/null || true; rm -rf "$work"' EXIT

# The demo tape is a minute long; repeated, it makes longer recordings.
make_recording() {  # minutes name [tapsynth options]
  local tap="$work/$2.tap" minutes=$1 name=$2
  shift 2
  : >"$tap"
  for ((i = 0; i < minutes; i++)); do cat "$root/demo/demo.tap" >>"$tap"; done
  "$build/tools/tapsynth" "$@" "$tap" "$work/$name.wav" >/dev/null
}
# As a cassette plays back: some hiss, rounded edges, a little fast.
make_recording 10 ten --noise-db 30 --noise-hz 6000 --smooth-hz 8000 --speed 1.02
make_recording 60 sixty --noise-db 30 --noise-hz 6000 --smooth-hz 8000 --speed 1.02
# A clean square wave, as a tape image rendered straight to audio.
make_recording 10 clean

audio_seconds() {  # wav: (bytes - 44) / 2 samples at 48 kHz
  echo "scale=3; ($(stat -c %s "$1") - 44) / 96000" | bc
}

# Runs a command under /usr/bin/time; prints "cpu_seconds peak_kib".
measure() {
  local report="$work/time.txt"
  /usr/bin/time -f "%U %S %M" -o "$report" "$@" >/dev/null 2>&1 || true
  awk '{ printf "%.3f %d\n", $1 + $2, $3 }' "$report"
}

declare -A cpu rss
run_round() {  # name wav
  local out
  cd "$work" && rm -rf "$work/$1"
  out=$(measure "$build/morvane" --headless "$2"); read -r c m <<<"$out"
  cpu[morvane_$1]=$(echo "${cpu[morvane_$1]:-0} + $c" | bc); rss[morvane_$1]=$m
  out=$(measure audio2tape "$2" "$work/$1.tzx"); read -r c m <<<"$out"
  cpu[audio2tape_$1]=$(echo "${cpu[audio2tape_$1]:-0} + $c" | bc); rss[audio2tape_$1]=$m
}

for ((r = 0; r < rounds; r++)); do
  run_round ten "$work/ten.wav"
  run_round clean "$work/clean.wav"
done
run_round sixty "$work/sixty.wav"

# The window form on a private virtual display.
display=:$((200 + $$ % 300))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
sleep 1
for ((r = 0; r < rounds; r++)); do
  cd "$work" && rm -rf "$work/ten"
  out=$(DISPLAY=$display measure "$build/morvane" "$work/ten.wav"); read -r c m <<<"$out"
  cpu[window_ten]=$(echo "${cpu[window_ten]:-0} + $c" | bc); rss[window_ten]=$m
done

ten=$(audio_seconds "$work/ten.wav")
sixty=$(audio_seconds "$work/sixty.wav")
rate() { echo "scale=1; $1 * $rounds / ${cpu[$2]}" | bc; }
printf '%-34s %12s %12s\n' "" "audio s/CPU s" "peak RSS KiB"
printf '%-34s %12s %12s\n' "morvane, headless, 10 min" "$(rate "$ten" morvane_ten)" "${rss[morvane_ten]}"
printf '%-34s %12s %12s\n' "audio2tape, 10 min" "$(rate "$ten" audio2tape_ten)" "${rss[audio2tape_ten]}"
printf '%-34s %12s %12s\n' "morvane, window under Xvfb, 10 min" "$(rate "$ten" window_ten)" "${rss[window_ten]}"
printf '%-34s %12s %12s\n' "morvane, headless, 10 min clean" "$(rate "$ten" morvane_clean)" "${rss[morvane_clean]}"
printf '%-34s %12s %12s\n' "audio2tape, 10 min clean" "$(rate "$ten" audio2tape_clean)" "${rss[audio2tape_clean]}"
printf '%-34s %12s %12s\n' "morvane, headless, 60 min" "$(echo "scale=1; $sixty / ${cpu[morvane_sixty]}" | bc)" "${rss[morvane_sixty]}"
printf '%-34s %12s %12s\n' "audio2tape, 60 min" "$(echo "scale=1; $sixty / ${cpu[audio2tape_sixty]}" | bc)" "${rss[audio2tape_sixty]}"
echo
echo "headless / audio2tape: $(echo "scale=2; ${cpu[audio2tape_ten]} / ${cpu[morvane_ten]}" | bc)"
echo "window / audio2tape:   $(echo "scale=2; ${cpu[audio2tape_ten]} / ${cpu[window_ten]}" | bc)"
echo "headless / audio2tape, clean: $(echo "scale=2; ${cpu[audio2tape_clean]} / ${cpu[morvane_clean]}" | bc)"
echo "peak RSS, 60 min - 10 min: $((rss[morvane_sixty] - rss[morvane_ten])) KiB"
