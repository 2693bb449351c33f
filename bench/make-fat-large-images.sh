#!/bin/bash
# Makes two sparse 4 GiB FAT32 volumes on which the deleted-file search is measured as a device
# delivers it (bench/device-reads.sh): most of each volume was never written, as on a new card.
#   live.img     two live folders of 300 files, every fifth file deleted; no deleted folder
#   folders.img  the same two folders, then three folders of 300 files each, deleted whole
# Files are copied one after another, as a file manager copies, so that each folder's later
# clusters lie between its files' data. Every byte comes from a seeded generator; the volumes
# are made at bench time and never committed.
#   bash bench/make-fat-large-images.sh [DIR]      (default /tmp/salvadex-fat-large)
# Needs python3, dosfstools and mtools (scripts/setup.sh).
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
DIR="${1:-/tmp/salvadex-fat-large}"
export LC_ALL=C.UTF-8 TZ=UTC MTOOLS_SKIP_CHECK=1
unset MTOOLSRC
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$DIR"

# Folders of 300 files of 3 to 120 KiB under $WORK (sizes and bytes from the names).
make_folders() {
  python3 - "$HERE/../tests/fixtures" "$WORK" "$@" <<'PY'
import os, sys, zlib
sys.path.insert(0, sys.argv[1])
from fixture_tool import gen
for folder in sys.argv[3:]:
    os.makedirs(os.path.join(sys.argv[2], folder), exist_ok=True)
    for i in range(1, 301):
        seed = "%s-%03d" % (folder, i)
        size = (zlib.crc32(seed.encode()) % 117 + 3) * 1024
        with open(os.path.join(sys.argv[2], folder, "%s file %03d.txt" % (folder, i)), "wb") as f:
            f.write(gen(seed, size, "text"))
PY
}
# Copies folder NAME into the volume one file after another (fifty to a run of mcopy).
copy_folder() {
  mmd -i "$1" "::/$2"
  (cd "$WORK/$2" && printf '%s\0' * | xargs -0 -n 50 sh -c 'mcopy -i "$0" "$@" "::/'"$2"'/"' "$1")
}

make_folders "Live Letters" "Live Photos" "Gone One" "Gone Two" "Gone Three"

for img in live folders; do
  rm -f "$DIR/$img.img"
  mkfs.vfat -C -F 32 -n "SDX LARGE" "$DIR/$img.img" 4194304 >/dev/null
  copy_folder "$DIR/$img.img" "Live Letters"
  copy_folder "$DIR/$img.img" "Live Photos"
  for d in "Live Letters" "Live Photos"; do
    names=()
    for i in $(seq -w 5 5 300); do names+=("::/$d/$d file $i.txt"); done
    mdel -i "$DIR/$img.img" "${names[@]}"
  done
done
for d in "Gone One" "Gone Two" "Gone Three"; do copy_folder "$DIR/folders.img" "$d"; done
for d in "Gone One" "Gone Two" "Gone Three"; do mdeltree -i "$DIR/folders.img" "::/$d"; done
echo "$DIR/live.img: 600 files, 120 deleted; $DIR/folders.img: also 900 files in three deleted folders"
