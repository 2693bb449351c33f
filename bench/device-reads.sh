#!/bin/bash
# Runs salvadex-bench on an image attached read-only as a loop device and prints the bytes the
# device delivered (sectors read, field 3 of /sys/block/loopN/stat, times 512), with the
# device's buffers and the page cache emptied before the run so that every read reaches the
# device. Needs root.
#   bash bench/device-reads.sh IMAGE [BENCH] [ARGS...]
# BENCH defaults to build/dev/bench/salvadex-bench, ARGS to --deleted; the bench's CSV goes to
# /dev/null, its timing lines to stderr. The loop device is detached afterwards.
# DROP=flushbufs or DROP=caches empties only the one (blockdev --flushbufs, or
# /proc/sys/vm/drop_caches), DROP=none neither; RA=N sets the device's read-ahead to N sectors
# (blockdev --setra) for the run.
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
IMAGE="$(realpath "${1:?usage: device-reads.sh IMAGE [BENCH] [ARGS...]}")"
BENCH="$(realpath "${2:-$HERE/../build/dev/bench/salvadex-bench}")"
shift $(($# < 2 ? $# : 2))
ARGS=("$@")
[ ${#ARGS[@]} -gt 0 ] || ARGS=(--deleted)
DEV="$(losetup -r -f --show "$IMAGE")"
trap 'losetup -d "$DEV"' EXIT
NAME="$(basename "$DEV")"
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
"$BENCH" "${ARGS[@]}" "$DEV" > /dev/null
after=$(awk '{print $3}' "/sys/block/$NAME/stat")
echo "$(basename "$IMAGE") ${ARGS[*]}: $(( (after - before) * 512 )) bytes delivered by $DEV"
