#!/usr/bin/env bash
# What deinterlacing costs: the same entries on two 1080 H.264 clips made by the
# distribution's ffmpeg from one moving picture with grain, 5 s each, that differ only in
# being interlaced (1080i50, fields woven, coded with interlaced tools) or progressive
# (1080p25), with all cores and with one thread. Prints the best wall seconds and the CPU
# seconds of each, and interlaced / progressive. The runs take turns, so a slow spell of the
# machine falls on both.
#   bench/deinterlace_cost.sh [ENTRIES]   default 8,39: MP4 (keeps 1920x1080), PS3 (720x480)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${CORVINA_BUILD_DIR:-build}
repeat=${CORVINA_BENCH_REPEAT:-3}
entries=${1:-8,39}
cmake --build "$build" -j2 --target corvina-convert >/dev/null
media=$build/bench-media
mkdir -p "$media"
source="testsrc2=s=1920x1080:r=50,noise=alls=12:allf=t"
prog=$media/bench_h264_1080p25_5s.mp4
inter=$media/bench_h264_1080i50_5s.mp4
[ -s "$prog" ] || ffmpeg -v error -y -f lavfi -i "$source,framestep=2" -t 5 -c:v libx264 \
  -preset fast -b:v 15M -pix_fmt yuv420p "$prog"
[ -s "$inter" ] || ffmpeg -v error -y -f lavfi -i "$source,tinterlace=interleave_top" -t 5 \
  -c:v libx264 -preset fast -b:v 15M -pix_fmt yuv420p -flags +ildct+ilme -x264opts tff=1 \
  -r 25 "$inter"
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

printf '%-6s %-8s %10s %10s %10s %10s %8s %8s\n' entry threads "p wall" "i wall" \
  "p cpu" "i cpu" "wall x" "cpu x"
IFS=, read -ra list <<<"$entries"
for e in "${list[@]}"; do
  for threads in all 1; do
    best_pw=999 best_iw=999 best_pc=999 best_ic=999
    for _ in $(seq "$repeat"); do
      read -r pw pc < <(run "$e" "$threads" "$prog")
      read -r iw ic < <(run "$e" "$threads" "$inter")
      best_pw=$(awk -v a="$best_pw" -v b="$pw" 'BEGIN { print (b < a) ? b : a }')
      best_iw=$(awk -v a="$best_iw" -v b="$iw" 'BEGIN { print (b < a) ? b : a }')
      best_pc=$(awk -v a="$best_pc" -v b="$pc" 'BEGIN { print (b < a) ? b : a }')
      best_ic=$(awk -v a="$best_ic" -v b="$ic" 'BEGIN { print (b < a) ? b : a }')
    done
    awk -v e="$e" -v t="$threads" -v pw="$best_pw" -v iw="$best_iw" -v pc="$best_pc" \
      -v ic="$best_ic" 'BEGIN { printf "%-6s %-8s %10.2f %10.2f %10.2f %10.2f %8.2f %8.2f\n",
        e, t, pw, iw, pc, ic, iw / pw, ic / pc }'
  done
done
echo "wall: seconds from start to the file's end (best of $repeat); cpu: user + system seconds"
echo "of that run. x: interlaced (deinterlaced on the way) over progressive."
