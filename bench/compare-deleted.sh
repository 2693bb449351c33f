#!/bin/bash
# The deleted-file listing of an NTFS image beside ntfsundelete's, whole processes, in one run of
# a few rounds:
#   bash bench/compare-deleted.sh IMAGE [ROUNDS] [BENCH...]
# BENCH: one or more salvadex-bench programs (default build/dev/bench/salvadex-bench); each round
# runs, in turn, every bench's typed listing (--deleted) and untyped listing (--deleted --untyped)
# and ntfsundelete -f -s, so that a machine loaded by other work weighs on each alike. The last
# lines give each command's median wall time over the rounds.
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
IMAGE="$(realpath "${1:?usage: compare-deleted.sh IMAGE [ROUNDS] [BENCH...]}")"
ROUNDS="${2:-9}"
shift $(($# < 2 ? $# : 2))
BENCHES=("$@")
[ ${#BENCHES[@]} -gt 0 ] || BENCHES=("$HERE/../build/dev/bench/salvadex-bench")
UNDELETE="$(command -v ntfsundelete || echo /usr/sbin/ntfsundelete)"
[ -x "$UNDELETE" ] || { echo "ntfsundelete not found (apt-get install ntfs-3g)" >&2; exit 1; }
TIMES="$(mktemp)"
trap 'rm -f "$TIMES"' EXIT

# Runs a command with its output thrown away; prints its wall time in seconds.
wall() {
  local start end
  start=$(date +%s%N)
  "$@" > /dev/null 2>&1
  end=$(date +%s%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f", (e - s) / 1e9 }'
}

for round in $(seq 1 "$ROUNDS"); do
  for bench in "${BENCHES[@]}"; do
    for kind in typed untyped; do
      args=(--deleted)
      [ "$kind" = untyped ] && args+=(--untyped)
      secs=$(wall "$bench" "${args[@]}" "$IMAGE")
      printf 'round %s  %-8s %-50s %s s\n' "$round" "$kind" "$bench" "$secs"
      printf '%s %s\t%s\n' "$kind" "$bench" "$secs" >> "$TIMES"
    done
  done
  secs=$(wall "$UNDELETE" -f -s "$IMAGE")
  printf 'round %s  %-8s %-50s %s s\n' "$round" undelete "ntfsundelete -f -s" "$secs"
  printf '%s\t%s\n' "ntfsundelete -f -s" "$secs" >> "$TIMES"
done
echo "medians of $ROUNDS rounds:"
cut -f1 "$TIMES" | awk '!seen[$0]++' | while IFS= read -r what; do
  awk -F'\t' -v w="$what" '$1 == w { print $2 }' "$TIMES" | sort -n |
    awk -v w="$what" '{ t[NR] = $1 } END { m = NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2;
      printf "  %-60s %.3f s\n", w, m }'
done
