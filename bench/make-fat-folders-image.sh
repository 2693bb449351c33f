#!/bin/bash
# Makes a FAT32 image of four deleted folders of several hundred real files each (Debian
# documentation files, named after their package), copied in one file after another as a file
# manager copies, so that each folder's later clusters lie between the files' data; then the
# folders are deleted with mdeltree. For comparing the deleted-file search with other tools:
#   bash bench/make-fat-folders-image.sh [OUT] [PER_FOLDER]   (default /tmp/salvadex-folders.img, 770)
# The files written are kept in OUT.files/ (one folder each) to compare recovered bytes with.
set -euo pipefail
OUT="${1:-/tmp/salvadex-folders.img}"
PER="${2:-770}"
export LC_ALL=C.UTF-8 TZ=UTC MTOOLS_SKIP_CHECK=1
unset MTOOLSRC
SRC="$OUT.files"
rm -rf "$SRC"
mkdir -p "$SRC"
mapfile -t FILES < <(find /usr/share/doc -type f -size +1k -size -200k | sort | head -n $((4 * PER)))
[ ${#FILES[@]} -ge $((4 * PER)) ] || { echo "only ${#FILES[@]} documentation files" >&2; exit 1; }
n=0
declare -A SEEN
for d in "Reports 2023" "Reports 2024" "Manuals" "Old Letters"; do
  mkdir -p "$SRC/$d"
  for ((i = 0; i < PER; i++)); do
    f="${FILES[$n]}"; n=$((n + 1))
    pkg="${f#/usr/share/doc/}"; pkg="${pkg%%/*}"
    name="$pkg $(basename "$f")"
    # FAT names are the same in either case
    [ -n "${SEEN[$d/${name,,}]:-}" ] && name="$pkg $i $(basename "$f")"
    SEEN[$d/${name,,}]=1
    cp "$f" "$SRC/$d/$name"
  done
done
rm -f "$OUT"
mkfs.vfat -C -F 32 -s 8 -n "SDX FOLDERS" "$OUT" 524288 >/dev/null
for d in "Reports 2023" "Reports 2024" "Manuals" "Old Letters"; do
  mmd -i "$OUT" "::/$d"
  # one file after another into the folder
  (cd "$SRC/$d" && ls | while IFS= read -r f; do printf '%s\0' "$f"; done | xargs -0 -n 50 sh -c 'mcopy -i "$0" "$@" "::/'"$d"'/"' "$OUT")
done
for d in "Reports 2023" "Reports 2024" "Manuals" "Old Letters"; do mdeltree -i "$OUT" "::/$d"; done
echo "$OUT: $((4 * PER)) files written in four folders, all deleted"
