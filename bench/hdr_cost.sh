#!/usr/bin/env bash
# What mapping HDR to SDR costs: the same entries on generated HEVC 10-bit clips that differ
# only in their light, in two pairs so that one kind of clip cannot flatter the figure: 1080p25
# HLG against BT.709 SDR (a panning picture with grain, about 20 Mbit/s like a phone's), and
# 720p50 PQ against SDR at 6 Mbit/s. With all cores and with one thread; prints the best wall
# seconds and the CPU seconds of each, and HDR / SDR. The runs take turns (SDR, HDR, SDR,
# ...), so a slow spell of the machine falls on both.
#   bench/hdr_cost.sh [ENTRIES]   default 8,39: MP4 (keeps the source's size), PS3 (720x480)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${CORVINA_BUILD_DIR:-build}
repeat=${CORVINA_BENCH_REPEAT:-3}
entries=${1:-8,39}
cmake --build "$build" -j2 --target corvina-make-fixtures corvina-convert >/dev/null
media=$build/bench-media
"$build/bin/corvina-make-fixtures" "$media" --bench >/dev/null
# shellcheck source=bench/pair_cost.sh
. bench/pair_cost.sh
echo "1080p25 HLG, 20 Mbit/s"
compare_clips "$entries" "$media/bench_sdr_hevc10_1080p_5s.mov" \
  "$media/bench_hlg_hevc10_1080p_5s.mov" sdr hdr
echo
echo "720p50 PQ, 6 Mbit/s"
compare_clips "$entries" "$media/bench_sdr_hevc10_720p50_4s.mov" \
  "$media/bench_pq_hevc10_720p50_4s.mov" sdr hdr
