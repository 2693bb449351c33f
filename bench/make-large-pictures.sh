#!/bin/sh
# Pictures of current cameras for preview_bench, written into the folder given (default
# /tmp/sdx-large-pictures): the 8000 x 6000 JPEG of a phone's 48-megapixel mode (the same
# gradient as shared/fixtures/hostile-previews-4/make.py writes, ImageMagick), a 200-megapixel
# JPEG of 16320 x 12240 (a phone's full-resolution mode) with fine detail, 34 MB at quality 75,
# and an 80-megapixel PNG of 10328 x 7760, 16 MB; the two last are written row by row (cjpeg,
# pnmtopng) and never held whole. Deterministic content; nothing is committed.
#   preview_bench photo-48mp.jpg "JPEG Driver" photo-200mp.jpg "JPEG Driver" picture-80mp.png "PNG Driver"
set -eu
out=${1:-/tmp/sdx-large-pictures}
mkdir -p "$out"
cd "$out"
convert -size 8000x6000 gradient:navy-orange -quality 85 photo-48mp.jpg
# A PPM of WIDTH x HEIGHT on standard output, row by row: shading over a textured tile of 97
# rows, with a little noise of NOISE levels, so that it compresses as a detailed photo does.
rows() {
  python3 - "$@" <<'PY'
import math, random, sys
w, h, noise = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
rnd = random.Random(56)
tile = []
for t in range(97):
    row = bytearray(w * 3)
    for x in range(w):
        v = 128 + 60 * math.sin(x / 37.0 + t / 9.0) * math.cos(x / 511.0)
        for c in range(3):
            row[3 * x + c] = max(0, min(255, int(v + 30 * c + rnd.randint(-noise, noise)) % 256))
    tile.append(bytes(row))
out = sys.stdout.buffer
out.write(b"P6 %d %d 255\n" % (w, h))
for y in range(h):
    shift = int(100 * math.sin(y / 700.0))
    out.write(tile[y % 97].translate(bytes((i + shift) % 256 for i in range(256))))
PY
}
rows 16320 12240 3 | cjpeg -quality 75 > photo-200mp.jpg
rows 10328 7760 0 | pnmtopng -force > picture-80mp.png
ls -l "$out"
