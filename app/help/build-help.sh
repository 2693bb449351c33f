#!/usr/bin/env bash
# Compiles the help sources of this folder into the CHM help file:
#   bash app/help/build-help.sh OUT.chm
# The pages are kept in UTF-8; the help is Japanese (language 0x411), whose CHM viewers read the
# pages in the Shift-JIS code page, so each text file is converted on the way. chmcmd (Debian's
# fp-utils) compiles the result; pictures go in as they are.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
out="$(realpath -m "${1:?usage: build-help.sh OUT.chm}")"
command -v chmcmd >/dev/null || { echo "build-help: chmcmd is not installed (package fp-utils)" >&2; exit 1; }
stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT

# The viewers' HTML layout breaks lines only at spaces, so a space after each Japanese comma and
# full stop of a page lets its sentences wrap to the window.
for f in "$here"/*.html; do
  sed -e 's/charset=utf-8/charset=Shift_JIS/' -e 's/、/、 /g' -e 's/。/。 /g' "$f" |
    iconv -f UTF-8 -t CP932 > "$stage/$(basename "$f")"
done
for f in "$here"/*.hhc "$here"/*.hhp; do
  sed 's/charset=utf-8/charset=Shift_JIS/' "$f" | iconv -f UTF-8 -t CP932 > "$stage/$(basename "$f")"
done
cp "$here"/*.css "$stage/"
if [ -d "$here/images" ]; then cp -R "$here/images" "$stage/"; fi

log="$stage/chmcmd.log"
(cd "$stage" && chmcmd Salvadex-Help.hhp) > "$log" 2>&1 || { cat "$log" >&2; exit 1; }
# chmcmd reports missing pages and broken links as warnings and still writes a file.
if grep -qiE 'error|warning|not found|does not exist' "$log"; then cat "$log" >&2; exit 1; fi
[ -s "$stage/Salvadex-Help.chm" ] || { cat "$log" >&2; exit 1; }
mkdir -p "$(dirname "$out")"
mv "$stage/Salvadex-Help.chm" "$out"
