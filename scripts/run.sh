#!/usr/bin/env bash
# Installs what is needed, builds Salvadex and starts it. When no drive has been mapped (neither
# SALVADEX_DRIVES nor a drives.map file in the settings folder), the bundled demo disk -- a small
# FAT32 stick with deleted pictures and documents -- is unpacked to the cache folder and mapped
# as drive D:, so there is something to search at once. The demo image is only ever read.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset dev
cmake --build --preset dev -j "$(nproc)" --target salvadex

map_file="${XDG_CONFIG_HOME:-$HOME/.config}/Quorvane/drives.map"
if [ -z "${SALVADEX_DRIVES:-}" ] && [ ! -s "$map_file" ]; then
  cache="${XDG_CACHE_HOME:-$HOME/.cache}/salvadex"
  demo="$cache/demo.img"
  mkdir -p "$cache"
  if [ ! -f "$demo" ] || [ tests/fixtures/demo.img.gz -nt "$demo" ]; then
    gzip -dc tests/fixtures/demo.img.gz > "$demo.part"
    mv "$demo.part" "$demo"
  fi
  chmod a-w "$demo"
  export SALVADEX_DRIVES="D=$demo,removable"
  echo "Demo disk mapped as drive D: ($demo)"
fi
exec build/dev/app/salvadex
