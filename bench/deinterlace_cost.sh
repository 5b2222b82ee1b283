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
# shellcheck source=bench/pair_cost.sh
. bench/pair_cost.sh
compare_clips "$entries" "$prog" "$inter" p i
