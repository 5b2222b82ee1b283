#!/usr/bin/env bash
# Batches of many files: corvina-convert against the distribution's ffmpeg command-line tool
# in a shell loop doing the same jobs, and what a large batch holds at once. In one run:
#   tiny      200 clips of 0.2 s (176x144, AAC) to "MP4 - MPEG4 Video" with --jobs 1, against
#             the loop (-c:v mpeg4 -c:a aac)
#   songs     20 songs of 30 s (AAC stereo) to "MP3 - Mpeg Layer3 Audio" with the default jobs
#             (auto), against the loop (-c:a libmp3lame)
#   2000      2,000 such clips with --jobs 2 and with --jobs 1: wall time, peak open files
#             (sampled from /proc every 10 ms) and peak memory (max RSS); then --jobs 2 under
#             `ulimit -n 256`, counting the files Done
# Prints wall seconds and ratios (corvina / loop: below 1 is faster). The tool must be
# installed (apt-get install ffmpeg).
#   bench/batch_cost.sh [quick]     quick: 50 tiny clips, 6 songs, 300 clips for the peaks
set -euo pipefail
cd "$(dirname "$0")/.."
build=${CORVINA_BUILD_DIR:-build}
tool=${CORVINA_TOOL:-/usr/bin/ffmpeg}
if [ ! -x "$tool" ]; then
  echo "batch_cost: $tool is missing (apt-get install ffmpeg)" >&2
  exit 2
fi
tiny=200 songs=20 many=2000
if [ "${1:-}" = quick ]; then tiny=50 songs=6 many=300; fi
cmake --build "$build" -j2 --target corvina-convert >/dev/null
convert=$build/bin/corvina-convert
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The inputs, made once with the tool: hard links of one clip, songs of distinct tones.
"$tool" -v error -y -f lavfi -i testsrc=size=176x144:rate=15 \
  -f lavfi -i sine=frequency=440:sample_rate=22050 -t 0.2 -c:v libx264 -c:a aac -ac 1 \
  "$work/clip.mp4"
mkdir -p "$work/tiny" "$work/many" "$work/songs"
for i in $(seq -w 1 "$many"); do ln "$work/clip.mp4" "$work/many/f$i.mp4"; done
for i in $(seq -w 1 "$tiny"); do ln "$work/clip.mp4" "$work/tiny/f$i.mp4"; done
for i in $(seq 1 "$songs"); do
  "$tool" -v error -y -f lavfi -i "sine=frequency=$((200 + 37 * i)):sample_rate=44100" \
    -f lavfi -i "sine=frequency=$((300 + 41 * i)):sample_rate=44100" -t 30 \
    -filter_complex '[0][1]amerge=inputs=2' -c:a aac -b:a 160k "$work/songs/s$i.m4a"
done

seconds() { date +%s.%N; }
elapsed() { echo "$(seconds) - $1" | bc; }
fresh() { rm -rf "$work/out" && mkdir -p "$work/out"; }

# The loop: one tool process per file, as a script would run it.
loop() { # DIR EXT ARGS...
  local dir=$1 ext=$2
  shift 2
  for f in "$dir"/*; do
    "$tool" -v error -y -nostdin -i "$f" "$@" "$work/out/$(basename "${f%.*}").$ext"
  done
}

row() { # NAME CORVINA-S LOOP-S
  printf '%-8s corvina %7.2f s   loop %7.2f s   ratio %.2f\n' "$1" "$2" "$3" \
    "$(echo "$2 / $3" | bc -l)"
}

fresh; t=$(seconds); "$convert" -f 8 -o "$work/out" --jobs 1 "$work/tiny" >/dev/null 2>&1
ours=$(elapsed "$t")
fresh; t=$(seconds); loop "$work/tiny" mp4 -c:v mpeg4 -c:a aac; theirs=$(elapsed "$t")
row tiny "$ours" "$theirs"

fresh; t=$(seconds); "$convert" -f 19 -o "$work/out" "$work/songs" >/dev/null 2>&1
ours=$(elapsed "$t")
fresh; t=$(seconds); loop "$work/songs" mp3 -vn -c:a libmp3lame -b:a 128k; theirs=$(elapsed "$t")
row songs "$ours" "$theirs"

# Peak open files and memory of one run: the /proc sample and max RSS from time(1).
peaks() { # JOBS
  fresh
  local t rss pid peak=0 n
  t=$(seconds)
  /usr/bin/time -f %M -o "$work/rss" "$convert" -f 8 -o "$work/out" --jobs "$1" "$work/many" \
    >"$work/log" 2>&1 &
  local timer=$!
  sleep 0.05
  pid=$(pgrep -P "$timer" | head -1 || true)
  while kill -0 "$timer" 2>/dev/null; do
    n=$( (ls "/proc/$pid/fd" 2>/dev/null || true) | wc -l)
    [ "$n" -gt "$peak" ] && peak=$n
    sleep 0.01
  done
  wait "$timer" || true
  printf '%-8s --jobs %s  %7.2f s   peak open files %4d   peak memory %7.1f MB   Done %d\n' \
    "$many" "$1" "$(elapsed "$t")" "$peak" "$(echo "$(cat "$work/rss") / 1024" | bc -l)" \
    "$(grep -c ': Done$' "$work/log" || true)"
}
peaks 2
peaks 1
fresh
done256=$( (ulimit -n 256 && "$convert" -f 8 -o "$work/out" --jobs 2 "$work/many" 2>/dev/null) |
  grep -c ': Done$' || true)
echo "ulimit -n 256, --jobs 2: $done256 of $many Done"
