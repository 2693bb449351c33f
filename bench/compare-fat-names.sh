#!/bin/bash
# The long names of the deleted-file listing beside The Sleuth Kit's (fls) on a FAT32 volume of
# thousands of deleted long names written by mtools:
#   bash bench/compare-fat-names.sh [OUT] [NAMES] [BENCH...]   (default /tmp/salvadex-names.img, 3000)
# The volume (512-byte clusters: 16 entries to a folder's cluster) is made when OUT is missing:
# twelve folders filled by turns, a few files at a time, so that each folder's clusters lie among
# the others'; the names are of every length from 2 to 60 characters (many filling their last
# slot), with and without an extension, with dots and blanks inside; then eight folders are
# deleted with mdeltree and every fifth file of the others with mdel. OUT.names lists every name
# written. Each listing is then sorted into the names as written, short names standing in
# (first character '_'), and other names (a long name cut, or wrong); of the names fls shows as
# written, those the listing does not show so are counted.
# Packages: dosfstools mtools sleuthkit python3.
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
OUT="${1:-/tmp/salvadex-names.img}"
COUNT="${2:-3000}"
shift $(($# < 2 ? $# : 2))
BENCHES=("$@")
[ ${#BENCHES[@]} -gt 0 ] || BENCHES=("$HERE/../build/dev/bench/salvadex-bench")
export LC_ALL=C.UTF-8 TZ=UTC MTOOLS_SKIP_CHECK=1
unset MTOOLSRC

if [ ! -f "$OUT" ]; then
  WORK="$(mktemp -d)"
  trap 'rm -rf "$WORK"' EXIT
  # The names and the order they are written in: "folder<TAB>name" lines.
  python3 - "$COUNT" > "$WORK/plan" <<'PY'
import random, sys
r = random.Random(62)
count = int(sys.argv[1])
words = ["Notes", "without", "Budget", "2024", "backup", "of", "march", "Report", "final", "version",
         "Datei", "mit", "langem", "Namen", "exact", "copy", "old", "new", "draft", "IMG", "scan",
         "letter", "to", "the", "bank", "minutes", "meeting", "photo", "holiday", "v1.2", "x"]
exts = ["txt", "doc", "xls", "pdf", "jpg", "docx", "html", "c", "tar.gz", "bak", "jpeg"]
seen = set()
folders = ["Ordner %02d" % k for k in range(12)]
out = []
while len(out) < count:
    length = r.choice([13, 26, 39, 52] * 3 + list(range(2, 61)))
    kind = r.random()
    if kind < 0.15:  # exactly so long, of one word and digits, no extension
        name = ("exact%05d" % len(out) + "_" * 60)[:length]
    else:
        parts = []
        while len(" ".join(parts)) < length:
            parts.append(r.choice(words))
        name = " ".join(parts)[:length].strip()
        if kind < 0.7:
            ext = r.choice(exts)
            name = name[: max(1, length - len(ext) - 1)].rstrip(" .") + "." + ext
    name = name.strip(" .") or "x"
    if len(name) < 9 or name.lower() in seen:  # a short name needs no long one
        continue
    seen.add(name.lower())
    out.append(name)
for k, name in enumerate(out):
    print("%s\t%s" % (folders[(k // 5) % len(folders)], name))
PY
  rm -f "$OUT"
  mkfs.vfat -C -F 32 -s 1 -n "SDX NAMES" "$OUT" $((64 * 1024)) > /dev/null
  cut -f1 "$WORK/plan" | awk '!seen[$0]++' | while IFS= read -r d; do mmd -i "$OUT" "::/$d"; done
  # Five files at a time into each folder by turns, one mcopy for each batch.
  mkdir -p "$WORK/src"
  batch=() folder=""
  flush() {
    [ ${#batch[@]} -gt 0 ] && mcopy -i "$OUT" "${batch[@]}" "::/$folder/"
    rm -rf "$WORK/src" && mkdir -p "$WORK/src"
    batch=()
  }
  while IFS=$'\t' read -r d name; do
    [ "$d" != "$folder" ] && flush
    folder="$d"
    printf '%s\n' "$d/$name" > "$WORK/src/$name"
    batch+=("$WORK/src/$name")
  done < "$WORK/plan"
  flush
  for k in 00 01 02 03 04 05 06 07; do mdeltree -i "$OUT" "::/Ordner $k"; done
  awk -F'\t' '$1 >= "Ordner 08" { if (++n % 5 == 0) print $1 "/" $2 }' "$WORK/plan" |
    while IFS= read -r p; do mdel -i "$OUT" "::/$p"; done
  fsck.vfat -n "$OUT" > /dev/null
  cut -f2 "$WORK/plan" > "$OUT.names"
fi

# Sorts the names of a listing (one a line) against the names written.
sortnames() {
  python3 - "$OUT.names" "$1" "${2:-}" <<'PY'
import re, sys
written = set(open(sys.argv[1], encoding="utf-8").read().split("\n")) - {""}
listed = [l for l in open(sys.argv[2], encoding="utf-8").read().split("\n") if l]
short = re.compile(r"^_[^.]{0,7}(\.[^.]{1,3})?$")
exact = sum(1 for n in listed if n in written)
stand = sum(1 for n in listed if n not in written and short.match(n))
other = [n for n in listed if n not in written and not short.match(n)]
print("  %d rows: %d names as written, %d short names standing in, %d other names" %
      (len(listed), exact, stand, len(other)))
for n in other[:10]:
    print("    other: %r" % n)
if sys.argv[3]:
    ours = set(listed)
    fls = [l for l in open(sys.argv[3], encoding="utf-8").read().split("\n") if l in written]
    missing = [n for n in fls if n not in ours]
    print("  of the %d names fls shows as written, not shown so: %d" % (len(fls), len(missing)))
    for n in missing[:10]:
        print("    not shown: %r" % n)
PY
}

TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
fls -r -p -d "$OUT" | grep -v '^d/d' | sed 's/^[^\t]*\t//; s#.*/##' > "$TMP/fls"
echo "fls -r -p -d:"
sortnames "$TMP/fls"
for bench in "${BENCHES[@]}"; do
  "$bench" --deleted --untyped "$OUT" 2> /dev/null | iconv -f CP932 -t UTF-8 | tail -n +2 |
    python3 -c 'import csv, sys; [print(r[0]) for r in csv.reader(sys.stdin)]' > "$TMP/ours"
  echo "$bench:"
  sortnames "$TMP/ours" "$TMP/fls"
done
