# Sourced by the bench scripts that compare two clips differing in one respect (HDR against
# SDR, interlaced against progressive): the same entries on both, with all cores and with one
# thread, the runs taking turns so that a slow spell of the machine falls on both. Needs
# $build (the build folder) and $repeat (runs per case, the best kept).
#   compare_clips ENTRIES BASE_CLIP OTHER_CLIP BASE_LABEL OTHER_LABEL
# prints per entry and thread count the best wall and CPU seconds of each and OTHER / BASE.

# run_once ENTRY THREADS CLIP: prints "wall cpu" of one conversion.
run_once() {
  local out threads=()
  out=$(mktemp -d)
  [ "$2" = all ] || threads=(--threads "$2")
  /usr/bin/time -f "%e %U %S" -o "$out/t" "$build/bin/corvina-convert" -f "$1" "${threads[@]}" \
    -o "$out" "$3" >/dev/null 2>&1
  awk '{ printf "%s %.2f\n", $1, $2 + $3 }' "$out/t"
  rm -rf "$out"
}

smaller() { awk -v a="$1" -v b="$2" 'BEGIN { print (b < a) ? b : a }'; }

compare_clips() {
  local entries=$1 base=$2 other=$3 bl=$4 ol=$5 e threads bw ow bc oc w c
  printf '%-6s %-8s %10s %10s %10s %10s %8s %8s\n' entry threads "$bl wall" "$ol wall" \
    "$bl cpu" "$ol cpu" "wall x" "cpu x"
  IFS=, read -ra list <<<"$entries"
  for e in "${list[@]}"; do
    for threads in all 1; do
      bw=999 ow=999 bc=999 oc=999
      for _ in $(seq "$repeat"); do
        read -r w c < <(run_once "$e" "$threads" "$base")
        bw=$(smaller "$bw" "$w") bc=$(smaller "$bc" "$c")
        read -r w c < <(run_once "$e" "$threads" "$other")
        ow=$(smaller "$ow" "$w") oc=$(smaller "$oc" "$c")
      done
      awk -v e="$e" -v t="$threads" -v bw="$bw" -v ow="$ow" -v bc="$bc" -v oc="$oc" \
        'BEGIN { printf "%-6s %-8s %10.2f %10.2f %10.2f %10.2f %8.2f %8.2f\n",
          e, t, bw, ow, bc, oc, ow / bw, oc / bc }'
    done
  done
  echo "wall: seconds from start to the file's end (best of $repeat); cpu: user + system seconds"
  echo "of that run. x: $ol over $bl."
}
