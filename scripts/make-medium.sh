#!/usr/bin/env bash
# Assembles the distribution medium: a folder and an ISO 9660 image (Rock Ridge and Joliet, made
# by xorriso) holding
#   sdxlaunch                      the launcher, at the root
#   Salvadex/salvadex              the program
#   Salvadex/salvadex-decode       its picture decoder program (metafiles, Photoshop and TIFF
#                                  pictures), with
#   Salvadex/magick/policy.xml     the ImageMagick limits it reads
#   Salvadex/salvadex-sheet        its spreadsheet decoder program (Excel workbooks through
#                                  libfreexl)
#   Salvadex/salvadex-page         its page layout program (HTML pages laid out before the
#                                  preview shows them)
#   Salvadex/Salvadex-Help.chm     its help file (compiled from app/help/)
#   Salvadex/lib/                  shared libraries it links from outside the system's folders
#   Installer/setup                the install script
#
# usage: scripts/make-medium.sh [-p program] [-l launcher] [-o out-folder] [-n]
#   defaults: build/dev/app/salvadex, build/dev/launcher/sdxlaunch, build/medium; the decoder
#   programs are the salvadex-decode, salvadex-sheet and salvadex-page beside the program
#   -n: keep debugging symbols (the copies are stripped otherwise)
# Writes <out>/medium/ and <out>/salvadex-medium.iso. SOURCE_DATE_EPOCH fixes the image's times.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
program="$root/build/dev/app/salvadex"
launcher="$root/build/dev/launcher/sdxlaunch"
out="$root/build/medium"
strip_copies=1
while getopts "p:l:o:n" opt; do
  case "$opt" in
    p) program="$OPTARG" ;;
    l) launcher="$OPTARG" ;;
    o) out="$OPTARG" ;;
    n) strip_copies=0 ;;
    *) echo "usage: $0 [-p program] [-l launcher] [-o out-folder] [-n]" >&2; exit 2 ;;
  esac
done
decoder="$(dirname "$program")/salvadex-decode"
sheets="$(dirname "$program")/salvadex-sheet"
pages="$(dirname "$program")/salvadex-page"
for f in "$program" "$decoder" "$sheets" "$pages" "$launcher"; do
  [ -x "$f" ] || { echo "make-medium: $f is missing or not a program" >&2; exit 1; }
done
command -v xorriso >/dev/null || { echo "make-medium: xorriso is not installed" >&2; exit 1; }

medium="$out/medium"
iso="$out/salvadex-medium.iso"
rm -rf "$medium" "$iso"
mkdir -p "$medium/Salvadex" "$medium/Installer"

copy_program() {
  install -m 0755 "$1" "$2"
  if [ "$strip_copies" = 1 ] && command -v strip >/dev/null; then strip --strip-debug "$2"; fi
}
copy_program "$launcher" "$medium/sdxlaunch"
copy_program "$program" "$medium/Salvadex/salvadex"
copy_program "$decoder" "$medium/Salvadex/salvadex-decode"
copy_program "$sheets" "$medium/Salvadex/salvadex-sheet"
copy_program "$pages" "$medium/Salvadex/salvadex-page"
install -D -m 0644 "$root/app/decoders/picture/magick/policy.xml" \
  "$medium/Salvadex/magick/policy.xml"

# Libraries from outside the system's folders (a build against its own Qt, say) travel along.
ldd "$program" "$decoder" "$sheets" "$pages" 2>/dev/null | awk '$2 == "=>" && $3 ~ /^\// {print $3}' | while read -r lib; do
  case "$lib" in
    /lib/*|/lib64/*|/usr/lib/*|/usr/lib64/*) ;;
    *) mkdir -p "$medium/Salvadex/lib"; install -m 0644 "$lib" "$medium/Salvadex/lib/" ;;
  esac
done

# The help file the build put beside the program; made from its sources when there is none.
help="$(dirname "$program")/Salvadex-Help.chm"
if [ -s "$help" ]; then
  install -m 0644 "$help" "$medium/Salvadex/Salvadex-Help.chm"
else
  bash "$root/app/help/build-help.sh" "$medium/Salvadex/Salvadex-Help.chm"
  chmod 0644 "$medium/Salvadex/Salvadex-Help.chm"
fi

cat > "$medium/Installer/setup" <<'SETUP'
#!/bin/sh
# Installs Salvadex from this medium for the current user:
#   the program into ${SALVADEX_PREFIX:-$HOME/.local/opt/Salvadex},
#   a link in $HOME/.local/bin and a menu entry in $HOME/.local/share/applications.
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
source_dir="$here/../Salvadex"
target="${SALVADEX_PREFIX:-$HOME/.local/opt/Salvadex}"
mkdir -p "$target" "$HOME/.local/bin" "$HOME/.local/share/applications"
cp -R "$source_dir/." "$target/"
chmod u+w -R "$target"
ln -sf "$target/salvadex" "$HOME/.local/bin/salvadex"
cat > "$HOME/.local/share/applications/salvadex.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Salvadex
Exec=$target/salvadex
Path=$target
Terminal=false
Categories=Utility;
DESKTOP
echo "Salvadex: installed in $target"
SETUP
chmod 0755 "$medium/Installer/setup"

# Fixed times for the image when asked for (reproducible media).
if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
  find "$medium" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
fi
xorriso -as mkisofs -quiet -R -J -V SALVADEX -o "$iso" "$medium"
echo "make-medium: $medium and $iso"
