#!/bin/bash
# The deleted files of an NTFS folder that ntfs-3g kept compressed, saved through the program's
# reading path and compared with The Sleuth Kit's icat, file by file:
#   bash bench/compare-ntfs-compressed.sh [OUT] [FILES] [BENCH...]   (default /tmp/salvadex-compressed.img, 227)
# The volume (256 MiB, 4 KiB clusters) is made when OUT is missing, through an ntfs-3g mount with
# -o compression (root and FUSE): FILES documentation files of this system (up to 2 MB each, named
# after their package) copied into the folder /Comp, which carries the compressed attribute, then
# deleted with rm. For each bench (the deleted-file search untyped, so that every file keeps its
# name): its save line ("saved N of M files whole") and how many saved
# files have the bytes icat gives for their record.
# Packages: ntfs-3g, attr, sleuthkit.
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
OUT="${1:-/tmp/salvadex-compressed.img}"
COUNT="${2:-227}"
shift $(($# < 2 ? $# : 2))
BENCHES=("$@")
[ ${#BENCHES[@]} -gt 0 ] || BENCHES=("$HERE/../build/dev/bench/salvadex-bench")
export LC_ALL=C.UTF-8 TZ=UTC
TMP="$(mktemp -d)"
cleanup() {
  mountpoint -q "$TMP/mnt" 2>/dev/null && umount "$TMP/mnt"
  rm -rf "$TMP"
}
trap cleanup EXIT

if [ ! -f "$OUT" ]; then
  mkdir -p "$TMP/mnt"
  truncate -s 256M "$OUT"
  mkntfs -q -F -f -Q -L "SDX COMP" -c 4096 "$OUT" > /dev/null 2>&1
  ntfs-3g -o compression "$OUT" "$TMP/mnt" || { rm -f "$OUT"; echo "no FUSE mount can be made here" >&2; exit 77; }
  mkdir "$TMP/mnt/Comp"
  setfattr -n system.ntfs_attrib_be -v 0x00000800 "$TMP/mnt/Comp"
  mapfile -t FILES < <(find /usr/share/doc -type f -size +0 -size -2000k | sort | head -n "$COUNT")
  for f in "${FILES[@]}"; do
    pkg="${f#/usr/share/doc/}"
    cp "$f" "$TMP/mnt/Comp/${pkg//\//_}"
  done
  sync
  rm "$TMP/mnt/Comp/"*
  umount "$TMP/mnt"
fi

# The files of /Comp, all deleted: record and name (fls -d leaves out those whose names the
# folder's index still holds).
fls -r -p "$OUT" | awk -F'\t' '$1 ~ /^[-r]\/r / && $2 ~ /^Comp\// { n = split($1, a, " "); split(a[n], r, "-"); print r[1] "\t" substr($2, 6) }' |
  sort -u > "$TMP/deleted"
echo "$(wc -l < "$TMP/deleted") deleted files of /Comp (fls)"
for bench in "${BENCHES[@]}"; do
  rm -rf "$TMP/saved"
  mkdir -p "$TMP/saved"
  line="$("$bench" --deleted --untyped --save "$TMP/saved" "$OUT" 2>&1 > /dev/null | grep '^saved ')"
  same=0 other=0
  while IFS=$'\t' read -r rec name; do
    if [ -f "$TMP/saved/Comp/$name" ] &&
       [ "$(icat -r "$OUT" "$rec" | md5sum)" = "$(md5sum < "$TMP/saved/Comp/$name")" ]; then
      same=$((same + 1))
    else
      other=$((other + 1))
    fi
  done < "$TMP/deleted"
  echo "$bench: $line; the bytes icat gives: $same, other bytes or not saved: $other"
done
