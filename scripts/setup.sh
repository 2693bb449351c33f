#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test, fuzz and run.
set -euo pipefail
PKGS=(
  build-essential g++ cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools qt6-image-formats-plugins qt6-multimedia-dev libqt6opengl6-dev
  qt6-translations-l10n
  libgl-dev zlib1g-dev libjpeg62-turbo-dev libfreexl-dev
  # Preview decoders: sound (libsndfile), PNG pictures (libpng), metafiles (libwmf, libemf2svg,
  # drawn by Qt SVG), Photoshop composites (ImageMagick's MagickCore), large TIFF pictures (libtiff)
  libsndfile1-dev libpng-dev libwmf-dev libemf2svg-dev qt6-svg-dev libmagickcore-6.q16-dev
  libtiff-dev
  fonts-noto-cjk
  dosfstools mtools exfatprogs ntfs-3g xorriso fdisk xz-utils python3 faketime ntfs-3g-dev
  # The compressed NTFS fixture: the folder's compressed attribute is set with setfattr (attr)
  # through an ntfs-3g mount, and its files are checked with The Sleuth Kit's icat
  attr sleuthkit
  imagemagick netpbm libjpeg-turbo-progs libimage-exiftool-perl
  clang-14 libclang-rt-14-dev libfuzzer-14-dev llvm-14
  xvfb xauth xdotool fuseiso poppler-utils
  # The help file: compiled by chmcmd, shown by xchm; documents open through xdg-open
  fp-utils xchm xdg-utils
  # PhotoRec, the peer of the lost-file sweep in bench/compare-sweep.sh
  testdisk
  # The failing disk of bench/failing-disk.sh: a FUSE file system that fails chosen sectors
  libfuse3-dev fuse3
  # Writers of the fixture samples (the samples are committed; the scripts beside them remake them)
  python3-dbf shapelib qpdf ghostscript zip unzip gcab jlha-utils
  libreoffice-common libreoffice-writer libreoffice-calc libreoffice-impress
  ffmpeg sox libsox-fmt-all lame id3v2 libtiff-tools inkscape
)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
