#!/bin/bash
# Runs salvadex-bench on an image attached read-only as a loop device and prints the bytes the
# device delivered (sectors read, field 3 of /sys/block/loopN/stat, times 512) and the bench's
# wall time, with the device's buffers and the page cache emptied before the run so that every
# read reaches the device. Needs root.
#   bash bench/device-reads.sh IMAGE [BENCH] [ARGS...]
# BENCH defaults to build/dev/bench/salvadex-bench, ARGS to --deleted; the bench's CSV goes to
# /dev/null, its timing lines to stderr. The loop device is detached afterwards.
# DROP=flushbufs or DROP=caches empties only the one (blockdev --flushbufs, or
# /proc/sys/vm/drop_caches), DROP=none neither; RA=N sets the device's read-ahead to N sectors
# (blockdev --setra) for the run. CARD=BPS,IOPS has the device deliver the bench no more than BPS
# bytes and IOPS reads a second, as a memory card or a USB disk would (the loop device reads an
# image from the page cache or a fast disk, where what is read ahead costs almost nothing); it
# needs the blkio controller of cgroup v1, or v2 with io enabled below the root.
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
IMAGE="$(realpath "${1:?usage: device-reads.sh IMAGE [BENCH] [ARGS...]}")"
BENCH="$(realpath "${2:-$HERE/../build/dev/bench/salvadex-bench}")"
shift $(($# < 2 ? $# : 2))
ARGS=("$@")
[ ${#ARGS[@]} -gt 0 ] || ARGS=(--deleted)
DEV="$(losetup -r -f --show "$IMAGE")"
GROUP=""
trap 'losetup -d "$DEV"; [ -z "$GROUP" ] || rmdir "$GROUP"' EXIT
NAME="$(basename "$DEV")"
RUN=()
if [ -n "${CARD:-}" ]; then
  BPS="${CARD%,*}" IOPS="${CARD#*,}"
  NUMBERS="$(cat "/sys/block/$NAME/dev")"
  if [ -d /sys/fs/cgroup/blkio ]; then
    GROUP=/sys/fs/cgroup/blkio/salvadex-device-reads-$$
    mkdir "$GROUP"
    echo "$NUMBERS $BPS" > "$GROUP/blkio.throttle.read_bps_device"
    echo "$NUMBERS $IOPS" > "$GROUP/blkio.throttle.read_iops_device"
  elif grep -qw io /sys/fs/cgroup/cgroup.subtree_control 2>/dev/null; then
    GROUP=/sys/fs/cgroup/salvadex-device-reads-$$
    mkdir "$GROUP"
    echo "$NUMBERS rbps=$BPS riops=$IOPS" > "$GROUP/io.max"
  else
    echo "CARD: no blkio controller, and io is not enabled below the cgroup root" >&2
    exit 2
  fi
  # The bench runs in the group from its first read on.
  RUN=(sh -c 'echo $$ > "$0/cgroup.procs" && exec "$@"' "$GROUP")
fi
[ -n "${RA:-}" ] && blockdev --setra "$RA" "$DEV"
sync
case "${DROP:-both}" in
  both) blockdev --flushbufs "$DEV"; echo 3 > /proc/sys/vm/drop_caches ;;
  flushbufs) blockdev --flushbufs "$DEV" ;;
  caches) echo 3 > /proc/sys/vm/drop_caches ;;
  none) ;;
  *) echo "DROP: both, flushbufs, caches or none" >&2; exit 2 ;;
esac
before=$(awk '{print $3}' "/sys/block/$NAME/stat")
start=$(date +%s%N)
"${RUN[@]}" "$BENCH" "${ARGS[@]}" "$DEV" > /dev/null
end=$(date +%s%N)
after=$(awk '{print $3}' "/sys/block/$NAME/stat")
echo "$(basename "$IMAGE") ${ARGS[*]}: $(( (after - before) * 512 )) bytes delivered by $DEV in" \
  "$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", (e - s) / 1e9 }') s"
