#!/usr/bin/env bash
# Two builds of corvina-convert against each other on the same catalogue jobs, in turns (the
# order alternating each turn), with one thread (pinned to the last processor) and all cores.
# Prints each one's best wall seconds, the median over the turns of each turn's new/old wall
# ratio and processor-time ratio, and each one's peak memory (max RSS).
#   bench/ab_builds.sh OLD NEW TURNS ENTRY:CLIP...
# e.g. bench/ab_builds.sh old/corvina-convert build/bin/corvina-convert 4 \
#        8:build/bench-media/bench_1080p_10s.mov 3:build/bench-media/bench_720p_20s.mov
# (corvina-make-fixtures DIR --bench makes the clips). On a busy machine wall times vary by a
# tenth; `valgrind --tool=callgrind` on a short clip with --threads 1 counts instructions
# exactly.
set -euo pipefail
old=$1 new=$2 turns=$3
shift 3
cpu=$(( $(nproc) - 1 ))
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
run() { # BIN THREADS ENTRY CLIP -> "wall rss"
  local bin=$1 threads=$2 entry=$3 clip=$4 pin=()
  [ "$threads" = 1 ] && pin=(taskset -c "$cpu")
  rm -rf "$out/o" && mkdir -p "$out/o"
  /usr/bin/time -f "%e %M %U %S" -o "$out/t" "${pin[@]}" "$bin" -f "$entry" -o "$out/o" --overwrite \
    --threads "$threads" "$clip" >/dev/null 2>&1
  cat "$out/t"
}
printf '%-34s %-6s %-7s %8s %8s %7s %7s %9s %9s\n' clip entry threads old_s new_s ratio cpu old_MB new_MB
for job in "$@"; do
  entry=${job%%:*} clip=${job#*:}
  for threads in 1 $(nproc); do
    ratios=() cr=() ob=999 nb=999 om=0 nm=0
    for ((t = 0; t < turns; t++)); do
      if ((t % 2 == 0)); then o=$(run "$old" $threads $entry "$clip"); n=$(run "$new" $threads $entry "$clip")
      else n=$(run "$new" $threads $entry "$clip"); o=$(run "$old" $threads $entry "$clip"); fi
      read -r ow orss ou os <<<"$o"; read -r nw nrss nu ns <<<"$n"; cr+=("$(echo "($nu+$ns)/($ou+$os)" | bc -l)")
      ratios+=("$(echo "$nw / $ow" | bc -l)")
      ob=$(echo "if ($ow < $ob) $ow else $ob" | bc -l); nb=$(echo "if ($nw < $nb) $nw else $nb" | bc -l)
      ((orss > om)) && om=$orss; ((nrss > nm)) && nm=$nrss
    done
    median=$(printf '%s\n' "${ratios[@]}" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
    cpumedian=$(printf '%s\n' "${cr[@]}" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
    printf '%-34s %-6s %-7s %8.2f %8.2f %7.3f %7.3f %9.1f %9.1f\n' "$(basename "$clip")" "$entry" "$threads" \
      "$ob" "$nb" "$median" "$cpumedian" "$(echo "$om/1024" | bc -l)" "$(echo "$nm/1024" | bc -l)"
  done
done
