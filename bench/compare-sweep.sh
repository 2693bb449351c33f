#!/bin/bash
# The lost-file sweep with every driver selected beside PhotoRec's sweep of the same image, in
# one run of a few rounds:
#   bash bench/compare-sweep.sh IMAGE [ROUNDS] [BENCH...]
# BENCH: one or more salvadex-bench programs (default build/dev/bench/salvadex-bench); several
# (such as builds before and after a change) take turns within each round, so that a machine
# loaded by other work weighs on each alike. PhotoRec (package testdisk) recovers every file
# type it knows into a scratch folder that is removed after each round; its time includes
# writing those files, as it cannot sweep without writing them.
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
IMAGE="$(realpath "${1:?usage: compare-sweep.sh IMAGE [ROUNDS] [BENCH...]}")"
ROUNDS="${2:-3}"
shift $(($# < 2 ? $# : 2))
BENCHES=("$@")
[ ${#BENCHES[@]} -gt 0 ] || BENCHES=("$HERE/../build/dev/bench/salvadex-bench")
command -v photorec >/dev/null || { echo "photorec not found (apt-get install testdisk)" >&2; exit 1; }
SCRATCH="$(mktemp -d)"
trap 'rm -rf "$SCRATCH"' EXIT

for round in $(seq 1 "$ROUNDS"); do
  for bench in "${BENCHES[@]}"; do
    "$bench" --lost --all-types "$IMAGE" > /dev/null 2> "$SCRATCH/bench.log"
    line="$(grep ' sweep: ' "$SCRATCH/bench.log")"
    secs="$(sed -E 's/.* sweep: ([0-9.]+) s, ([0-9]+) files.*/\1/' <<< "$line")"
    files="$(sed -E 's/.* sweep: ([0-9.]+) s, ([0-9]+) files.*/\2/' <<< "$line")"
    rate="$(sed -E 's/.* ([0-9]+) MB\/s over the volume.*/\1/' <<< "$line")"
    printf 'round %s  salvadex %-28s %7.3f s  %6d files  %5d MB/s\n' "$round" "$bench" "$secs" "$files" "$rate"
  done
  rm -rf "$SCRATCH/out"*
  start=$(date +%s.%N)
  (cd "$SCRATCH" && photorec /log /d "$SCRATCH/out" /cmd "$IMAGE" \
    partition_none,fileopt,everything,enable,search > /dev/null 2>&1 < /dev/null)
  end=$(date +%s.%N)
  files=$(find "$SCRATCH" -path "$SCRATCH/out*" -type f ! -name report.xml | wc -l)
  size=$(stat -c %s "$IMAGE")
  awk -v r="$round" -v s="$start" -v e="$end" -v f="$files" -v b="$size" 'BEGIN {
    printf "round %s  photorec %-28s %7.3f s  %6d files  %5d MB/s\n", r, "", e - s, f, b / (e - s) / 1e6 }'
  rm -rf "$SCRATCH/out"*
done
