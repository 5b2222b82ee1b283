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
# shellcheck source=bench/pair_cost.sh
. bench/pair_cost.sh
compare_clips "$entries" "$sdr" "$hdr" sdr hdr
