#!/usr/bin/env bash
# The engine against the distribution's ffmpeg command-line tool on the same jobs. For each
# entry, the job corvina-convert builds (--print-job) becomes the engine's option text, run
# with `corvina-convert --raw` (the engine alone, without the batch's sequencing timer), and
# the tool's arguments with the same codecs, size, rate, bit rates and audio layout. In one
# run, taking turns:
#   all cores  the engine with its default threads  vs  the tool with its automatic threads
#   one thread the engine with --threads 1          vs  the tool with -threads 1
# Prints wall seconds (best of CORVINA_BENCH_REPEAT, default 4, engine and tool in turns), two
# ratios engine/tool, each one's processor time (user + system) in its best run, how close the
# engine's wall time came to its processor time spread over every core ("limit": wall / (cpu /
# cores), 1.00 when no core ever idled), the ratio the engine would reach at that limit
# ("floor": cpu / cores / the tool's wall; below it only less work helps), and peak memory
# (max RSS) of each. `ratio` is the median over the turns of
# each turn's ratio: the engine's and the tool's run of one turn follow each other, so a slow
# spell of the machine that spans a turn cancels out. `best` divides the two best times.
#   bench/versus_tool.sh [ENTRIES] [CLIP...]
# ENTRIES is a comma list of indexes (corvina-convert --list-formats); default: AVI, FLV, MP4,
# MPEG-2, WMV, MP3, iPhone, PS3, Xbox360 WMV. CLIPs default to four kinds: the generated
# 25 fps 1080p and 2160p clips, and two made here with the tool as cameras and phones record:
# 15 s of 1080p at 29.97 fps from x264's "fast" preset at 8 Mbit/s (High profile), and 10 s
# of 1080p at 30 fps in HEVC at 10 Mbit/s, both grainy, moving and with AAC sound. The tool
# must be installed (apt-get install ffmpeg).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${CORVINA_BUILD_DIR:-build}
repeat=${CORVINA_BENCH_REPEAT:-4}
tool=${CORVINA_TOOL:-/usr/bin/ffmpeg}
if [ ! -x "$tool" ]; then
  echo "versus_tool: $tool is missing (apt-get install ffmpeg)" >&2
  exit 2
fi
entries=${1:-3,6,8,10,15,19,25,39,41}
shift || true
cmake --build "$build" -j2 --target corvina-make-fixtures corvina-convert >/dev/null
media=$build/bench-media
"$build/bin/corvina-make-fixtures" "$media" --bench >/dev/null
# A recording's grain and motion: every picture differs, as the decoder's work does.
recording() { # NAME FPS SECONDS CODEC-ARGS...
  local name=$1 fps=$2 seconds=$3
  shift 3
  [ -s "$media/$name" ] && return
  "$tool" -v error -y -f lavfi -i "testsrc2=size=1920x1080:rate=$fps,noise=alls=10:allf=t" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000" -ac 2 -t "$seconds" "$@" \
    -pix_fmt yuv420p -c:a aac -b:a 128k "$media/$name.part.mov"
  mv "$media/$name.part.mov" "$media/$name"
}
recording x264fast_1080p2997_15s.mov 30000/1001 15 -c:v libx264 -preset fast -b:v 8M \
  -profile:v high
recording hevc_1080p30_10s.mov 30 10 -c:v libx265 -preset faster -b:v 10M -tag:v hvc1 \
  -x265-params log-level=error
clips=("$@")
[ ${#clips[@]} -gt 0 ] || clips=("$media/bench_1080p_10s.mov" "$media/bench_2160p_3s.mov"
  "$media/x264fast_1080p2997_15s.mov" "$media/hevc_1080p30_10s.mov")
cores=$(nproc)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
convert=$build/bin/corvina-convert
# The one-thread runs of both programs are pinned to the same processor: on a virtual machine
# the processors differ in speed from moment to moment, and a process that lands on the slower
# one, or moves between them, loses more than the difference being measured.
pin_cpu=${CORVINA_BENCH_CPU:-$(taskset -cp $$ | sed 's/.*: *//; s/.*[,-]//')}

# The tool's names for the engine's legacy encoder names.
tool_codec() {
  case "$1" in
    libfaac | mpeg4aac) echo aac ;;
    vorbis) echo libvorbis ;;
    libamr_nb) echo libopencore_amrnb ;;
    *) echo "$1" ;;
  esac
}

# One entry's job on one clip: the tool's arguments into $out/tool.args and the engine's
# option text into $out/engine.opts (the names the component gives each field).
job_args() {
  local entry=$1 clip=$2 key value
  local -a args=() opts=()
  while IFS='=' read -r key value; do
    case "$key" in
      output.VideoCodec) args+=(-c:v "$(tool_codec "$value")") opts+=("vcodec=$value") ;;
      output.VideoBitrate) [ "$value" -gt 0 ] && args+=(-b:v "$value") && opts+=("vb=$value") ;;
      output.FrameRate) args+=(-r "$value") opts+=("r=$value") ;;
      output.FrameSize) args+=(-s "$value") opts+=("s=$value") ;;
      output.AspectRatio) args+=(-aspect "$value") opts+=("aspect=$value") ;;
      output.DisableVideo) [ "$value" = true ] && args+=(-vn) && opts+=("vn=") ;;
      output.AudioCodec) args+=(-c:a "$(tool_codec "$value")") opts+=("acodec=$value") ;;
      output.AudioBitrate) [ "$value" -gt 0 ] && args+=(-b:a "$value") && opts+=("ab=$value") ;;
      output.AudioSampleRate) args+=(-ar "$value") opts+=("ar=$value") ;;
      output.AudioChannels) args+=(-ac "$value") opts+=("ac=$value") ;;
      output.AudioVolume) opts+=("vol=$value") ;;
      output.DisableAudio) [ "$value" = true ] && args+=(-an) && opts+=("an=") ;;
    esac
  done < <("$convert" -f "$entry" -o "$out" --print-job "$clip" | grep '^output\.')
  printf '%s\n' "${args[@]}" >"$out/tool.args"
  printf '%s\n' "${opts[@]}" >"$out/engine.opts"
}

# One run of a command: "seconds kilobytes cpu-seconds" (wall time, max RSS, user + system).
# The wall time is taken to the microsecond: the time tool's hundredths are too coarse for the
# quarter-second jobs.
run_once() {
  local start end
  rm -f "$out"/engine.* # the engine never overwrites
  start=$EPOCHREALTIME
  /usr/bin/time -f '%M %U %S' -o "$out/time" "$@" >/dev/null 2>"$out/err" || {
    echo "versus_tool: failed: $*" >&2
    cat "$out/err" >&2
    return 1
  }
  end=$EPOCHREALTIME
  read -r kb user system <"$out/time"
  echo "$(awk "BEGIN{printf \"%.4f\", $end - $start}") $kb $(awk "BEGIN{print $user + $system}")"
}

# The engine and the tool in turns, CORVINA_BENCH_REPEAT times, so that a slow spell of the
# machine falls on both: "engine_s engine_kb tool_s tool_kb ratio engine_cpu", each time and
# size the best run's, the ratio the median of the turns'. Every other turn the tool goes first, so that
# neither side always runs right after the other.
# Jobs under a second (the audio-only ones) vary most, from the start of a process on; they
# run three times as often.
keep_best() { # SECONDS_VAR KB_VAR CPU_VAR SECONDS KB CPU
  local -n best_s=$1 best_kb=$2 best_cpu=$3
  if [ -z "$best_s" ] || awk "BEGIN{exit !($4 < $best_s)}"; then
    best_s=$4 best_kb=$5 best_cpu=$6
  fi
}
median() { # prints the median of its arguments
  printf '%s\n' "$@" | sort -g |
    awk '{a[NR]=$1} END{printf "%.4f", (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'
}
measure_pair() {
  local be="" me="" ce="" bt="" mt="" ct="" t m c te tt i=0 n=$repeat side
  local -a turns=()
  while [ "$i" -lt "$n" ]; do
    for side in $([ $((i % 2)) -eq 0 ] && echo engine tool || echo tool engine); do
      if [ "$side" = engine ]; then
        read -r t m c < <(run_once "${engine[@]}")
        keep_best be me ce "$t" "$m" "$c"
        te=$t
      else
        read -r t m c < <(run_once "${toolcmd[@]}")
        keep_best bt mt ct "$t" "$m" "$c"
        tt=$t
      fi
    done
    turns+=("$(awk "BEGIN{printf \"%.4f\", $te / $tt}")")
    i=$((i + 1))
    if [ "$i" -eq 1 ] && awk "BEGIN{exit !($be < 1 && $bt < 1)}"; then n=$((repeat * 3)); fi
  done
  echo "$be $me $bt $mt $(median "${turns[@]}") $ce $ct"
}

ratios_all=() floors_all=()
worst_ratio=0 worst_one=0 worst_limit=0 worst_sound_limit=0 over_memory=0
printf '%-34s %-8s %9s %9s %6s %6s %8s %8s %6s %6s %8s %8s\n' "entry" "threads" "engine s" \
  "tool s" "ratio" "best" "eng cpu" "tool cpu" "limit" "floor" "eng MB" "tool MB"
for clip in "${clips[@]}"; do
  echo "-- $(basename "$clip")"
  IFS=, read -r -a list <<<"$entries"
  for entry in "${list[@]}"; do
    name=$("$convert" --list-formats | awk -F'\t' -v i="$entry" '$1 == i {print $2}')
    ext=${name##*.}
    ext=${ext%)}
    job_args "$entry" "$clip"
    mapfile -t targs <"$out/tool.args"
    opts=$(cat "$out/engine.opts")
    for mode in all one; do
      if [ "$mode" = all ]; then
        engine=("$convert" --raw -i "$clip" -o "$out/engine.$ext" --output-options "$opts")
        toolcmd=("$tool" -hide_banner -loglevel error -y -i "$clip" "${targs[@]}" "$out/tool.$ext")
      else
        pin=(taskset -c "$pin_cpu")
        engine=("${pin[@]}" "$convert" --raw --threads 1 -i "$clip" -o "$out/engine.$ext"
          --output-options "$opts")
        toolcmd=("${pin[@]}" "$tool" -hide_banner -loglevel error -y -filter_threads 1 -threads 1
          -i "$clip" -threads 1 "${targs[@]}" "$out/tool.$ext")
      fi
      read -r et em tt tm turn_ratio ec ct < <(measure_pair)
      ratio=$(awk "BEGIN{printf \"%.2f\", $turn_ratio}")
      best=$(awk "BEGIN{printf \"%.2f\", $et / $tt}")
      used=$([ "$mode" = all ] && echo "$cores" || echo 1)
      limit=$(awk "BEGIN{printf \"%.2f\", ($ec > 0 ? $et / ($ec / $used) : 0)}")
      # The ratio the engine would reach with no core ever idle: its processor time spread
      # over every core, against the tool's wall time.
      floor=$(awk "BEGIN{printf \"%.2f\", $ec / $used / $tt}")
      if [ "$mode" = all ]; then
        ratios_all+=("$ratio") floors_all+=("$floor")
        awk "BEGIN{exit !($ratio > $worst_ratio)}" && worst_ratio=$ratio
        case "$(basename "$clip")" in
          *1080p* | *2160p*)
            if grep -q '^vn=' <<<"$opts"; then
              awk "BEGIN{exit !($limit > $worst_sound_limit)}" && worst_sound_limit=$limit
            else
              awk "BEGIN{exit !($limit > $worst_limit)}" && worst_limit=$limit
            fi
            ;;
        esac
      elif awk "BEGIN{exit !($ratio > $worst_one)}"; then
        worst_one=$ratio
      fi
      [ "$em" -gt "$tm" ] && over_memory=$((over_memory + 1))
      printf '%-34s %-8s %9.3f %9.3f %6s %6s %8.2f %8.2f %6s %6s %8d %8d\n' "${name:0:34}" \
        "$mode" "$et" "$tt" "$ratio" "$best" "$ec" "$ct" "$limit" "$floor" $((em / 1024)) \
        $((tm / 1024))
    done
  done
done
printf 'median ratio with all cores: %.3f\n' "$(median "${ratios_all[@]}")"
printf 'highest ratio: all cores %s, one thread %s\n' "$worst_ratio" "$worst_one"
printf 'median floor (engine cpu / cores / tool s) with all cores: %.3f\n' \
  "$(median "${floors_all[@]}")"
printf 'highest limit (wall / (cpu / cores)) with all cores on 1080p and 2160p: %s' "$worst_limit"
printf ' with video, %s sound only\n' "$worst_sound_limit"
printf 'rows where the engine peaked above the tool in memory: %d\n' "$over_memory"
