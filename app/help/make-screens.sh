#!/usr/bin/env bash
# Remakes the help's pictures of the screens (images/*.png) from a build of the program: it runs
# under a virtual display on the bundled demo disk, the wizard is clicked through and the windows
# are photographed. Run from the project's root after a dev build:
#   bash app/help/make-screens.sh
# Needs xvfb, xdotool and imagemagick (scripts/setup.sh).
set -euo pipefail
[ -n "${TRACE:-}" ] && set -x
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
program="$root/build/dev/app/salvadex"
images="$root/app/help/images"
work="$(mktemp -d /tmp/salvadex-help.XXXX)"
display=:$((90 + RANDOM % 100))
cleanup() { kill "$app" "$xvfb" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

gzip -dc "$root/tests/fixtures/demo.img.gz" > "$work/demo.img"
chmod a-w "$work/demo.img"
mkdir -p "$work/home/.config" "$work/home/.cache"
# The drive page offers the user's trash and documents folder. The program runs in a home of its
# own under $work, whose path the pictures would show; these two locations name the folders of an
# ordinary Japanese desktop instead. The program only shows them: nothing is searched or made there.
user_home=/home/user
echo "XDG_DOCUMENTS_DIR=\"$user_home/ドキュメント\"" > "$work/home/.config/user-dirs.dirs"
Xvfb "$display" -screen 0 1024x768x24 >/dev/null 2>&1 & xvfb=$!
sleep 1
export DISPLAY=$display HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" \
  XDG_CACHE_HOME="$work/home/.cache" XDG_DATA_HOME="$user_home/.local/share" LANG=ja_JP.UTF-8
SALVADEX_DRIVES="D=$work/demo.img,removable" "$program" >"${SCREENS_LOG:-/dev/null}" 2>&1 & app=$!

window() { # the first window named $1
  local w
  for _ in $(seq 50); do
    # xdotool's own name search does not match Japanese names: every window's name is compared here.
    w=$(xdotool search --name . 2>/dev/null | while read -r id; do
          [ "$(xdotool getwindowname "$id")" = "$1" ] || continue
          [ "$(xdotool getwindowgeometry "$id" | awk '/Geometry/ { print $2 }')" != 1x1 ] && echo "$id"; done | head -n 1)
    [ -n "$w" ] && { echo "$w"; return; }
    sleep 0.2
  done
  echo "make-screens: no window $1" >&2; exit 1
}
origin() { xdotool getwindowgeometry "$1" | awk -F'[ ,]+' '/Position/ { print $3, $4 }'; }
click() { # window, x and y inside it
  local x y; read -r x y < <(origin "$1")
  xdotool mousemove $((x + $2)) $((y + $3)) click 1; sleep 1.5
}
shoot() { # window, picture name
  local x y g; read -r x y < <(origin "$1"); g=$(xdotool getwindowgeometry "$1" | awk '/Geometry/ { print $2 }')
  import -window root -crop "${g}+${x}+${y}" +repage "$images/$2.png"
}

tip=$(window "ヒント")
wizard=$(window "Salvadex- ウィザード")
tip_close() { local x y; read -r x y < <(origin "$tip"); xdotool mousemove $((x + 278)) $((y + 211)) click 1; sleep 1; }
tip_close
shoot "$wizard" wizard-start
click "$wizard" 470 448          # Next: the drive page
click "$wizard" 201 96           # tick drive D:
shoot "$wizard" wizard-drives
click "$wizard" 470 448          # Next: the file types
shoot "$wizard" wizard-filetypes
click "$wizard" 470 448          # Start
sleep 5
main=$(window "Salvadex")
click "$main" 130 134            # the JPEG group of the results
click "$main" 360 95             # its first picture
shoot "$main" main
click "$main" 360 115            # the next picture in the preview
shoot "$main" preview
