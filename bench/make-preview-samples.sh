#!/bin/sh
# Samples of preview_bench, written into the folder given (default /tmp/sdx-preview-bench): a JPEG
# of about 10 MB (ImageMagick), a Word document of about 1 MB and a workbook of about 5 MB
# (LibreOffice headless); drawings the preview's decoder program limits: an EMF of one MoveTo
# and 1,000,000 LineTo records (16 MB), a WMF of 2,000,000 LineTo records (20 MB), the hostile
# metafiles of the tests, and the Photoshop pictures of 8192 x 8192 and 30000 x 2236 pixels.
# Deterministic content; nothing is committed.
#   preview_bench lines.emf "EMF Driver"   lines.wmf "WMF Driver"   psd-8192.psd "PSD Driver" ...
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-/tmp/sdx-preview-bench}
mkdir -p "$out"
cd "$out"
convert -seed 7 -size 3700x2800 xc:gray +noise Random -quality 97 photo.jpg
python3 - <<'PY'
import random
random.seed(7)
words = ["復元", "ファイル", "preview", "sector", "cluster", "データ", "volume", "record"]
with open("letter.txt", "w", encoding="utf-8") as f:
    while f.tell() < 620000:
        f.write(" ".join(random.choice(words) for _ in range(14)) + "\n")
with open("book.csv", "w", encoding="utf-8") as f:
    for r in range(46000):
        f.write(f"{r},品名{r % 97},{random.random():.6f},{random.randint(0, 10**6)},note {r}\n")
PY
profile="file://$out/profile"
soffice -env:UserInstallation="$profile" --headless --infilter="Text (encoded):UTF8,LF,,," \
  --convert-to 'doc:MS Word 97' letter.txt >/dev/null 2>&1
soffice -env:UserInstallation="$profile" --headless --infilter="CSV:44,34,76,1" \
  --convert-to 'xls:MS Excel 97' book.csv >/dev/null 2>&1
rm -rf profile letter.txt book.csv
python3 - <<'PY'
import struct
# EMF: header (108 bytes), MoveToEx, LineTo records, end of file.
lines = 1000000
body = [struct.pack('<IIii', 27, 16, 10, 10)]
body += [struct.pack('<IIii', 54, 16, 10 + i * 7 % 1000, 10 + i * 13 % 1000) for i in range(lines)]
body.append(struct.pack('<IIIII', 14, 20, 0, 16, 20))
body = b''.join(body)
header = struct.pack('<II4i4iIIIIHHIII2i2iIII2I', 1, 108, 0, 0, 1000, 1000, 0, 0, 26458, 26458,
                     0x464D4520, 0x10000, 108 + len(body), lines + 3, 1, 0, 0, 0, 0,
                     1024, 768, 320, 240, 0, 0, 0, 320000, 240000)
open('lines.emf', 'wb').write(header + body)
# WMF: placeable header, standard header, MoveTo, LineTo records, end of file.
lines = 2000000
body = [struct.pack('<IHhh', 5, 0x0214, 10, 10)]
body += [struct.pack('<IHhh', 5, 0x0213, 10 + i * 13 % 1000, 10 + i * 7 % 1000) for i in range(lines)]
body.append(struct.pack('<IH', 3, 0))
body = b''.join(body)
placeable = struct.pack('<IHhhhhHI', 0x9AC6CDD7, 0, 0, 0, 1000, 1000, 1440, 0)
checksum = 0
for i in range(0, 20, 2):
    checksum ^= struct.unpack_from('<H', placeable, i)[0]
standard = struct.pack('<HHHIHIH', 1, 9, 0x300, (18 + len(body)) // 2, 0, 5, 0)
open('lines.wmf', 'wb').write(placeable + struct.pack('<H', checksum) + standard + body)
PY
cp "$root"/tests/fixtures/hostile-previews/*.wmf "$root"/tests/fixtures/hostile-previews/*.emf .
gzip -dc "$root/tests/fixtures/preview/psd-8192.psd.gz" > psd-8192.psd
gzip -dc "$root/tests/fixtures/preview/psd-30000x2236.psd.gz" > psd-30000x2236.psd
ls -l "$out"
