#!/bin/bash
# The complete search and the save of everything it finds on a failing disk, beside PhotoRec on
# the same disk: the image is exposed through badfs (a FUSE file system that fails chosen
# sectors, after a delay as a drive's retries take), read as the file it exposes or through a
# read-only loop device over it. Prints, for each program, its wall time, the reads the disk got,
# the failed ones, and how often the bad sector asked for most was asked for (badfs logs every
# read; a failed read counts for the first bad sector it meets, where a drive stops), and for
# salvadex how many files it saved whole. Needs root (the mount; LOOP=1 the loop device).
#   bash bench/failing-disk.sh IMAGE [BENCH]
# BENCH defaults to build/dev/bench/salvadex-bench. Settings in the environment:
#   BADFS   badfs's source (built here) or program (default ../shared/tools/badfs/badfs.c beside
#           the source tree); it needs libfuse3-dev and fuse3 (scripts/setup.sh)
#   BAD     how many bad sectors, spread evenly over the image past its first MiB (default 20)
#   DELAY   milliseconds a failed read takes (default 500)
#   SHORT   1: a read whose bad sector is not its first gives the bytes before it (default 0)
#   LOOP    1: read through a read-only loop device over the exposed image (default 0)
#   PEERS   "photorec" (the default) or "" to run salvadex alone
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
IMAGE="$(realpath "${1:?usage: failing-disk.sh IMAGE [BENCH]}")"
BENCH="$(realpath "${2:-$HERE/../build/dev/bench/salvadex-bench}")"
BADFS="${BADFS:-$HERE/../../shared/tools/badfs/badfs.c}"
BAD="${BAD:-20}" DELAY="${DELAY:-500}" SHORT="${SHORT:-0}" LOOP="${LOOP:-0}" PEERS="${PEERS-photorec}"
SCRATCH="$(mktemp -d)"
MNT="$SCRATCH/mnt"
mkdir -p "$MNT"
cleanup() {
  [ -n "${DEV:-}" ] && [ "${DEV:-}" != "$MNT/disk.img" ] && losetup -d "$DEV" 2>/dev/null || true
  mountpoint -q "$MNT" && umount "$MNT" 2>/dev/null || true
  rm -rf "$SCRATCH"
}
trap cleanup EXIT

if [[ "$BADFS" == *.c ]]; then
  gcc -O2 -o "$SCRATCH/badfs" "$BADFS" $(pkg-config --cflags --libs fuse3) -lpthread
  BADFS="$SCRATCH/badfs"
fi

# The bad sectors, one in each of BAD equal stretches of the image past its first MiB.
SECTORS=$(( $(stat -c %s "$IMAGE") / 512 ))
{
  step=$(( (SECTORS - 2048) / BAD ))
  for k in $(seq 0 $((BAD - 1))); do echo "bad $(( 2048 + k * step + step / 2 + 7 )) 1"; done
  echo "eiodelay $DELAY"
  echo "short $SHORT"
} > "$SCRATCH/faults.conf"

# Runs a command on the failing disk (its path in $DEV) and prints the figures.
run() {
  local label="$1"; shift
  rm -f "$SCRATCH/reads.log" "$SCRATCH/stats.txt"
  BADFS_IMAGE="$IMAGE" BADFS_CONF="$SCRATCH/faults.conf" BADFS_STATS="$SCRATCH/stats.txt" \
    BADFS_LOG="$SCRATCH/reads.log" "$BADFS" -f -o ro "$MNT" 2>/dev/null &
  local fs=$!
  for _ in $(seq 50); do [ -e "$MNT/disk.img" ] && break; sleep 0.1; done
  export DEV="$MNT/disk.img"
  [ "$LOOP" = 1 ] && DEV="$(losetup -r -f --show "$MNT/disk.img")"
  local start end
  start=$(date +%s.%N)
  "$@" > "$SCRATCH/out.log" 2>&1 < /dev/null || true
  end=$(date +%s.%N)
  [ "$DEV" != "$MNT/disk.img" ] && losetup -d "$DEV"
  DEV=""
  sleep 1  # the last reads into the log
  umount "$MNT"
  wait "$fs" 2>/dev/null || true
  awk -v label="$label" -v s="$start" -v e="$end" '
    FNR == NR { if ($1 == "bad") bad[++n] = $2; next }
    { reads++
      if ($4 == -5) {
        failed++; s0 = int($2 / 512); s1 = int(($2 + $3 + 511) / 512); first = -1
        for (i = 1; i <= n; i++) if (bad[i] >= s0 && bad[i] < s1 && (first < 0 || bad[i] < first)) first = bad[i]
        if (first >= 0) asked[first]++ } }
    END { most = 0; met = 0
      for (b in asked) { met++; if (asked[b] > most) most = asked[b] }
      printf "%-10s %8.1f s  %7d reads  %5d failed  %3d of %d bad sectors met, each asked for %.2f times, at most %d\n",
             label, e - s, reads, failed, met, n, met ? failed / met : 0, most }' \
    "$SCRATCH/faults.conf" "$SCRATCH/reads.log"
}

echo "$BAD bad sectors, $DELAY ms a failed read, short reads $SHORT, loop device $LOOP: $IMAGE"
run salvadex bash -c "\"$BENCH\" --save \"$SCRATCH/saved\" \"\$DEV\" > /dev/null"
grep -E "saved [0-9]+ of [0-9]+ files whole" "$SCRATCH/out.log" | sed 's/^/           /' || true
echo "           $(grep -c '^Damaged file' "$SCRATCH/out.log" || true) files with unreadable bytes"
rm -rf "$SCRATCH/saved"
if [ "$PEERS" = photorec ]; then
  command -v photorec >/dev/null || { echo "photorec not found (apt-get install testdisk)" >&2; exit 1; }
  run photorec bash -c "cd \"$SCRATCH\" && photorec /log /d \"$SCRATCH/recup\" /cmd \"\$DEV\" partition_none,fileopt,everything,enable,search"
  echo "           $(find "$SCRATCH" -path "$SCRATCH/recup*" -type f ! -name report.xml | wc -l) files recovered"
fi
