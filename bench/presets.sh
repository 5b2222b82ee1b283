#!/usr/bin/env bash
# The video presets' cost on this machine: wall and CPU seconds of each video preset on two
# generated 1080p clips (10 s of moving test pictures in H.264; 5 s of a panning picture with
# grain in 10-bit HEVC, like a phone's), best of CORVINA_BENCH_REPEAT runs, all cores, and the
# ratio to the H.264 web preset. The AV1 preset is meant to stay under 3x the H.264 one.
#   bench/presets.sh
set -euo pipefail
cd "$(dirname "$0")/.."
build=${CORVINA_BUILD_DIR:-build}
repeat=${CORVINA_BENCH_REPEAT:-2}
cmake --build "$build" -j2 --target corvina-make-fixtures corvina-convert >/dev/null
media=$build/bench-media
"$build/bin/corvina-make-fixtures" "$media" --bench >/dev/null
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# The video presets by their list text: their items follow the catalogue's 46 and a separator.
list=$("$build/bin/corvina-convert" --list-formats)
item() { awk -F'\t' -v n="$1" 'index($2, n) == 1 { print $1; exit }' <<<"$list"; }

# run ITEM CLIP: prints "wall cpu bytes" of one conversion.
run() {
  rm -rf "$out/o" && mkdir "$out/o"
  /usr/bin/time -f "%e %U %S" -o "$out/t" "$build/bin/corvina-convert" -f "$1" -o "$out/o" "$2" \
    >/dev/null 2>&1
  awk -v bytes="$(cat "$out"/o/* | wc -c)" '{ printf "%s %.2f %d\n", $1, $2 + $3, bytes }' "$out/t"
}

printf '%-34s %-8s %8s %8s %10s %8s\n' clip preset wall cpu bytes "wall x"
for clip in bench_1080p_10s.mov bench_sdr_hevc10_1080p_5s.mov; do
  base=""
  for name in "MP4 - H.264" "MP4 - HEVC" "WebM - VP9" "WebM - AV1"; do
    n=$(item "$name")
    best_w=999999 best_c=0 bytes=0
    for _ in $(seq "$repeat"); do
      read -r w c b < <(run "$n" "$media/$clip")
      if awk -v a="$w" -v b="$best_w" 'BEGIN { exit !(a < b) }'; then
        best_w=$w best_c=$c bytes=$b
      fi
    done
    [ -n "$base" ] || base=$best_w
    printf '%-34s %-8s %8.2f %8.2f %10d %8.2f\n' "$clip" "${name#* - }" "$best_w" "$best_c" \
      "$bytes" "$(awk -v a="$best_w" -v b="$base" 'BEGIN { print a / b }')"
  done
done
