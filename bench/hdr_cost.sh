#!/usr/bin/env bash
# What mapping HDR to SDR costs: the same entries on two generated 1080p HEVC 10-bit clips
# that differ only in their light (HLG against BT.709 SDR; the same panning picture with
# grain, about 20 Mbit/s like a phone's), with all cores and with one thread. Prints the best
# wall seconds and the CPU seconds of each, and HDR / SDR. The runs take turns (SDR, HDR,
# SDR, ...), so a slow spell of the machine falls on both.
#   bench/hdr_cost.sh [ENTRIES]   default 8,39: MP4 (keeps 1920x1080), PS3 (720x480)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${CORVINA_BUILD_DIR:-build}
repeat=${CORVINA_BENCH_REPEAT:-3}
entries=${1:-8,39}
cmake --build "$build" -j2 --target corvina-make-fixtures corvina-convert >/dev/null
media=$build/bench-media
"$build/bin/corvina-make-fixtures" "$media" --bench >/dev/null
sdr=$media/bench_sdr_hevc10_1080p_5s.mov
hdr=$media/bench_hlg_hevc10_1080p_5s.mov
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# run ENTRY THREADS CLIP: prints "wall cpu" of one conversion.
run() {
  rm -rf "$out/o" && mkdir "$out/o"
  local threads=()
  [ "$2" = all ] || threads=(--threads "$2")
  /usr/bin/time -f "%e %U %S" -o "$out/t" "$build/bin/corvina-convert" -f "$1" "${threads[@]}" \
    -o "$out/o" "$3" >/dev/null 2>&1
  awk '{ printf "%s %.2f\n", $1, $2 + $3 }' "$out/t"
}

printf '%-6s %-8s %10s %10s %10s %10s %8s %8s\n' entry threads "sdr wall" "hdr wall" \
  "sdr cpu" "hdr cpu" "wall x" "cpu x"
IFS=, read -ra list <<<"$entries"
for e in "${list[@]}"; do
  for threads in all 1; do
    best_sw=999 best_hw=999 best_sc=999 best_hc=999
    for _ in $(seq "$repeat"); do
      read -r sw sc < <(run "$e" "$threads" "$sdr")
      read -r hw hc < <(run "$e" "$threads" "$hdr")
      best_sw=$(awk -v a="$best_sw" -v b="$sw" 'BEGIN { print (b < a) ? b : a }')
      best_hw=$(awk -v a="$best_hw" -v b="$hw" 'BEGIN { print (b < a) ? b : a }')
      best_sc=$(awk -v a="$best_sc" -v b="$sc" 'BEGIN { print (b < a) ? b : a }')
      best_hc=$(awk -v a="$best_hc" -v b="$hc" 'BEGIN { print (b < a) ? b : a }')
    done
    awk -v e="$e" -v t="$threads" -v sw="$best_sw" -v hw="$best_hw" -v sc="$best_sc" \
      -v hc="$best_hc" 'BEGIN { printf "%-6s %-8s %10.2f %10.2f %10.2f %10.2f %8.2f %8.2f\n",
        e, t, sw, hw, sc, hc, hw / sw, hc / sc }'
  done
done
echo "wall: seconds from start to the file's end (best of $repeat); cpu: user + system seconds"
echo "of that run. x: HDR over SDR."
