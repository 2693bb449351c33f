#!/usr/bin/env bash
# Runs the medium script on this build and reads the image back: the launcher at the root, the
# program, its help file and the installer below it, programs still runnable (Rock Ridge modes),
# and the same image twice for the same SOURCE_DATE_EPOCH.
# usage: make_medium_test.sh <make-medium.sh> <salvadex> <sdxlaunch>
set -euo pipefail
script="$1" program="$2" launcher="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export SOURCE_DATE_EPOCH=1700000000

"$script" -p "$program" -l "$launcher" -o "$work/a" >/dev/null 2>&1
"$script" -p "$program" -l "$launcher" -o "$work/b" >/dev/null 2>&1
iso="$work/a/salvadex-medium.iso"
fail() { echo "FAIL: $*" >&2; exit 1; }

[ -s "$iso" ] || fail "no image"
cmp -s "$iso" "$work/b/salvadex-medium.iso" || fail "two runs made different images"
listing="$(xorriso -indev "$iso" -find / -exec lsdl -- 2>/dev/null)"
for want in "/sdxlaunch" "/Salvadex/salvadex" "/Salvadex/salvadex-decode" "/Salvadex/salvadex-sheet" \
    "/Salvadex/salvadex-page" "/Salvadex/magick/policy.xml" \
    "/Salvadex/Salvadex-Help.chm" "/Installer/setup"; do
  grep -q "'${want}'\$" <<<"$listing" || fail "missing $want in: $listing"
done
for exe in "/sdxlaunch" "/Salvadex/salvadex" "/Salvadex/salvadex-decode" "/Salvadex/salvadex-sheet" \
    "/Salvadex/salvadex-page" "/Installer/setup"; do
  grep -E "^-r.x.*'${exe}'\$" <<<"$listing" >/dev/null || fail "$exe is not runnable: $listing"
done
grep -E "^-r.-.*'/Salvadex/Salvadex-Help.chm'\$" <<<"$listing" >/dev/null || fail "help file mode"
# The help file is the compiled help, not a page of text.
[ "$(head -c 4 "$work/a/medium/Salvadex/Salvadex-Help.chm")" = "ITSF" ] || fail "help file is no CHM file"
# The image's program is the one built.
xorriso -osirrox on -indev "$iso" -extract /Salvadex/salvadex "$work/x" >/dev/null 2>&1
cmp -s "$work/x" "$work/a/medium/Salvadex/salvadex" || fail "program differs from the folder's"
# The folder's installer installs the program for a user.
HOME="$work/home" "$work/a/medium/Installer/setup" >/dev/null
[ -x "$work/home/.local/opt/Salvadex/salvadex" ] || fail "installer did not install"
[ -x "$work/home/.local/opt/Salvadex/salvadex-decode" ] || fail "installer did not install the decoder"
[ -x "$work/home/.local/opt/Salvadex/salvadex-sheet" ] || fail "installer did not install the sheet decoder"
[ -x "$work/home/.local/opt/Salvadex/salvadex-page" ] || fail "installer did not install the page layout program"
[ -f "$work/home/.local/opt/Salvadex/magick/policy.xml" ] || fail "installer did not install the decoder's policy"
[ -L "$work/home/.local/bin/salvadex" ] || fail "installer made no link"
echo "medium ok"
