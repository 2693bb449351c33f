#!/bin/bash
# Makes the NTFS image that the deleted-file listing is measured on, beside ntfsundelete: mkntfs
# on a 2 GiB file, 100 folders of 500 files of 8 KiB written through libntfs-3g, then every file
# deleted (50,000 deleted files). Made at bench time, never committed.
#   bash bench/make-ntfs-bench-image.sh [OUT]      (default /tmp/salvadex-ntfs-bench.img)
# Needs ntfs-3g and ntfs-3g-dev (scripts/setup.sh).
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
OUT="${1:-/tmp/salvadex-ntfs-bench.img}"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
gcc -O2 -o "$WORK/ntfs_fill" "$HERE/ntfs_fill.c" $(pkg-config --cflags --libs libntfs-3g)
rm -f "$OUT"
truncate -s 2G "$OUT"
mkntfs -F -q -Q -L "SDX BENCH" "$OUT" >/dev/null 2>&1
"$WORK/ntfs_fill" "$OUT" 100 500 8192 1
echo "$OUT: 50000 files written in 100 folders, all deleted"
