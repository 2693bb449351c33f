#!/usr/bin/env bash
# salvadex-bench on the whole-disk images of the fixtures: each partition is searched as its own
# drive, every deleted file of every partition is listed with the partition's letter in its folder
# and saved byte for byte below a folder of that letter; the image is never written.
# usage: whole_disk_test.sh <salvadex-bench> <fixtures folder>
set -euo pipefail
bench="$1" fixtures="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

for image in whole-mbr.img whole-gpt.img; do
  gzip -dc "$fixtures/$image.gz" > "$work/$image"
  chmod a-w "$work/$image"
  before="$(md5sum < "$work/$image")"
  "$bench" --deleted --untyped --save "$work/out-$image" "$work/$image" > "$work/list.csv" 2> "$work/err.txt" ||
    fail "$image: $(tail -n 1 "$work/err.txt")"
  tr -d '\r' < "$work/list.csv" | iconv -f CP932 -t UTF-8 > "$work/list.txt"
  # The partitions in the table's order are S: and T:.
  declare -A letter=()
  n=0
  for start in $(awk -F'\t' -v i="$image" '$1 == i { print $2 }' "$fixtures/whole-disks.manifest.txt" | sort -un); do
    letter[$start]=$([ $n = 0 ] && echo S || echo T)
    n=$((n + 1))
  done
  rows=0
  while IFS=$'\t' read -r img start state path listed size md5; do
    [ "$img" = "$image" ] && [ "$state" = deleted ] || continue
    rows=$((rows + 1))
    l="${letter[$start]}"
    name="${listed##*/}" folder="${listed%/*}"
    # "Holiday Photo.jpg","S:\DCIM",9000,... (an NTFS folder ends in a backslash)
    grep -Eq "^\"$name\",\"$l:$(echo "$folder" | sed 's|/|\\\\|g')\\\\?\",$size," "$work/list.txt" ||
      fail "$image: $l:$listed is not listed: $(cat "$work/list.txt")"
    saved="$work/out-$image/$l$listed"
    [ -f "$saved" ] || fail "$image: $l$listed not saved"
    [ "$(md5sum < "$saved" | cut -c1-32)" = "$md5" ] || fail "$image: $l$listed saved with other bytes"
  done < "$fixtures/whole-disks.manifest.txt"
  [ "$rows" -gt 0 ] || fail "$image: no deleted file in the manifest"
  [ "$(($(wc -l < "$work/list.txt") - 1))" = "$rows" ] || fail "$image: other rows listed: $(cat "$work/list.txt")"
  grep -q "drive S:" "$work/err.txt" && grep -q "drive T:" "$work/err.txt" || fail "$image: not searched as two drives"
  [ "$(md5sum < "$work/$image")" = "$before" ] || fail "$image: the image changed"
  unset letter
done
echo OK
