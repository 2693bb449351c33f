#!/bin/bash
# Makes the 1 GiB FAT32 image that salvadex-bench is measured on: a few thousand real pictures
# and texts of mixed types and sizes (JPEG, PNG, BMP, GIF, text) in thirty folders, then most
# of them deleted (twenty folders with mdeltree, every other file of the rest with mdel). The
# image is made at bench time and never committed.
#   bash bench/make-bench-image.sh [OUT]      (default /tmp/salvadex-bench.img)
# Needs dosfstools, mtools, libjpeg-turbo-progs (cjpeg) and netpbm (scripts/setup.sh).
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
OUT="${1:-/tmp/salvadex-bench.img}"
TOOL="python3 $HERE/../tests/fixtures/fixture_tool.py"
export LC_ALL=C.UTF-8 TZ=UTC MTOOLS_SKIP_CHECK=1
unset MTOOLSRC
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
FOLDERS=30 PER_FOLDER=100

# A pool of distinct files: pictures in twenty sizes, four formats each, and texts.
mkdir -p "$WORK/pool"
for i in $(seq 1 20); do
  w=$((64 + i * 48)) h=$((48 + i * 36))
  $TOOL picture ppm "$w" "$h" "bench$i" "$WORK/p.ppm"
  cjpeg -quality $((55 + i * 2)) "$WORK/p.ppm" > "$WORK/pool/photo$i.jpg"
  $TOOL picture png "$w" "$h" "bench$i" "$WORK/pool/image$i.png"
  $TOOL picture bmp "$w" "$h" "bench$i" "$WORK/pool/drawing$i.bmp"
  pnmquant 256 "$WORK/p.ppm" 2>/dev/null | ppmtogif 2>/dev/null > "$WORK/pool/anim$i.gif"
  $TOOL gen "text$i" $((i * 3000)) text "$WORK/pool/notes$i.txt"
done
mapfile -t POOL < <(cd "$WORK/pool" && ls)

# Thirty folders of a hundred files, taken round the pool.
n=0
for d in $(seq -w 1 $FOLDERS); do
  mkdir -p "$WORK/tree/folder$d"
  for f in $(seq -w 1 $PER_FOLDER); do
    src="${POOL[$((n % ${#POOL[@]}))]}"
    ln "$WORK/pool/$src" "$WORK/tree/folder$d/f${f}_$src"
    n=$((n + 1))
  done
done

rm -f "$OUT"
mkfs.vfat -C -F 32 -s 8 -n "SDX BENCH" "$OUT" 1048576 >/dev/null
mcopy -s -i "$OUT" "$WORK"/tree/* ::/
for d in $(seq -w 1 $FOLDERS); do
  if [ $((10#$d)) -le 20 ]; then
    mdeltree -i "$OUT" "::/folder$d"
  else
    for f in $(seq -w 1 2 $PER_FOLDER); do mdel -i "$OUT" "::/folder$d/f${f}_*"; done
  fi
done
echo "$OUT: $((FOLDERS * PER_FOLDER)) files written, $((20 * PER_FOLDER + 10 * PER_FOLDER / 2)) deleted"
