#!/bin/bash
# Makes the NTFS images that the deleted-file listing is measured on, beside ntfsundelete: mkntfs
# on a 2 GiB file, then files written and deleted through libntfs-3g. Made at bench time, never
# committed.
#   bash bench/make-ntfs-bench-image.sh [OUT] [SHAPE]
# SHAPE large (the default, OUT /tmp/salvadex-ntfs-bench.img): 100 folders of 500 files of 8 KiB,
#   then every file deleted (50,000 deleted files, their data in clusters).
# SHAPE small (OUT /tmp/salvadex-ntfs-small-bench.img): 100 folders of 1,000 one-line text files
#   (their data inside their records), then 50 of the folders deleted with their files (50,000
#   deleted files, 50 deleted folders).
# Needs ntfs-3g and ntfs-3g-dev (scripts/setup.sh).
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
SHAPE="${2:-large}"
case "$SHAPE" in
  large) OUT="${1:-/tmp/salvadex-ntfs-bench.img}"; FILL=(100 500 8192 1)
         WHAT="50000 files written in 100 folders, all deleted" ;;
  small) OUT="${1:-/tmp/salvadex-ntfs-small-bench.img}"; FILL=(100 1000 0 0 50)
         WHAT="100000 one-line files written in 100 folders, 50 folders deleted with their files" ;;
  *) echo "unknown shape $SHAPE (large or small)" >&2; exit 2 ;;
esac
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
gcc -O2 -o "$WORK/ntfs_fill" "$HERE/ntfs_fill.c" $(pkg-config --cflags --libs libntfs-3g)
rm -f "$OUT"
truncate -s 2G "$OUT"
mkntfs -F -q -Q -L "SDX BENCH" "$OUT" >/dev/null 2>&1
"$WORK/ntfs_fill" "$OUT" "${FILL[@]}"
echo "$OUT: $WHAT"
