#!/bin/sh
# Samples of preview_bench, written into the folder given (default /tmp/sdx-preview-bench): a JPEG
# of about 10 MB (ImageMagick), a Word document of about 1 MB and a workbook of about 5 MB
# (LibreOffice headless). Deterministic content; nothing is committed.
set -eu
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
ls -l "$out"
