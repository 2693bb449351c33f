#!/bin/bash
# Makes the second 1 GiB FAT32 image that salvadex-bench is measured on: a desktop's mix of
# files rather than pictures alone. About 34,000 files in forty folders fill the volume to some
# 85%; more than half of them are text of several kinds and encodings (plain ASCII with LF or
# CR LF, Japanese in Shift-JIS and in UTF-8, HTML, XML, SVG), the rest PNG, JPEG, gzip, WAVE and
# TrueType fonts; a few texts and HTML pages are longer than their drivers' windows. Then every
# file is deleted. Every byte comes from a seeded generator, so the image is the same on every
# machine; it is made at bench time and never committed.
#   bash bench/make-text-bench-image.sh [OUT]      (default /tmp/salvadex-text-bench.img)
# Needs python3, dosfstools, mtools and libjpeg-turbo-progs (cjpeg) (scripts/setup.sh).
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
OUT="${1:-/tmp/salvadex-text-bench.img}"
TOOL="python3 $HERE/../tests/fixtures/fixture_tool.py"
export LC_ALL=C.UTF-8 TZ=UTC MTOOLS_SKIP_CHECK=1
unset MTOOLSRC
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
FOLDERS=40

# Photos for the pool: cjpeg over the fixture tool's pictures in twelve sizes.
mkdir -p "$WORK/pool" "$WORK/tree"
for i in $(seq 1 12); do
  $TOOL picture ppm $((80 + i * 40)) $((60 + i * 30)) "desk$i" "$WORK/p.ppm"
  cjpeg -quality $((60 + i * 3)) "$WORK/p.ppm" > "$WORK/pool/photo$i.jpg"
done

# The rest of the pool, and the folders: the pool's files taken round in a fixed order until the
# files fill 85% of the volume's clusters.
python3 - "$WORK/pool" "$WORK/tree" "$FOLDERS" <<'PY'
import gzip, math, os, random, struct, sys, zlib

pool, tree, folders = sys.argv[1], sys.argv[2], int(sys.argv[3])
rng = random.Random(20261213)

WORDS = ("the of and to in is was that for it with as his on be at by had are but from or "
         "have an they which one you were her all she there would their we him been has when "
         "who will more no if out so said what up its about into than them can only other new "
         "some could time these two may then do first any my now such like our over man me even "
         "most made after also did many before must through back years where much your way well "
         "down should because each just those people how too little state good very make world "
         "still own see men work long get here between both life being under never day same "
         "another know while last might us great old year off come since against go came right "
         "used take three recovery volume cluster sector driver folder picture document").split()
JA = ("今日は良い天気です。", "ファイルを復元しました、", "削除されたファイルを検索中です。",
      "この文書は日本語で書かれています。", "会議の議事録を添付します、", "よろしくお願いいたします。",
      "東京都千代田区", "写真とビデオのバックアップ、", "明日の予定を確認してください。",
      "ハードディスクの空き領域", "新しいフォルダー", "報告書の締め切りは金曜日です。")

def words(n):
    return " ".join(rng.choice(WORDS) for _ in range(n))

def english(size, eol):
    out, n = [], 0
    while n < size:
        line = words(rng.randint(4, 14)).capitalize() + "." + eol
        out.append(line)
        n += len(line)
    return "".join(out).encode("ascii")[:size]

def japanese(size, encoding):
    out, n = [], 0
    while n < size:
        line = "".join(rng.choice(JA) for _ in range(rng.randint(2, 6)))
        if rng.random() < 0.3:
            line += " " + words(rng.randint(2, 6))
        line += "\r\n"
        b = line.encode(encoding)
        out.append(b)
        n += len(b)
    data = b"".join(out)
    # Cut at a line end, so the file ends with a whole character.
    return data[: data.rfind(b"\n", 0, size) + 1] or data

def html(size, ja):
    head = ("<!DOCTYPE html>\n<html lang=\"%s\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<title>%s</title>\n<link rel=\"stylesheet\" href=\"style.css\">\n</head>\n<body>\n"
            % ("ja" if ja else "en", words(4)))
    out, n = [head], len(head)
    while n < size - 20:
        if ja:
            p = "".join(rng.choice(JA) for _ in range(rng.randint(2, 8)))
        else:
            p = words(rng.randint(10, 60))
        tag = rng.choice(("p", "li", "div", "td", "h2"))
        piece = "<%s class=\"c%d\">%s <a href=\"page%d.html\">%s</a></%s>\n" % (
            tag, rng.randint(1, 9), p, rng.randint(1, 999), words(2), tag)
        out.append(piece)
        n += len(piece.encode("utf-8"))
    out.append("</body>\n</html>\n")
    return "".join(out).encode("utf-8")

def xml(size):
    out = ['<?xml version="1.0" encoding="UTF-8"?>\n<catalog>\n']
    n, k = len(out[0]), 0
    while n < size:
        k += 1
        piece = ('  <item id="%d" kind="%s">\n    <name>%s</name>\n    <note>%s</note>\n'
                 '  </item>\n' % (k, rng.choice(WORDS), words(3), words(rng.randint(5, 20))))
        out.append(piece)
        n += len(piece)
    out.append("</catalog>\n")
    return "".join(out).encode("ascii")

def svg(size):
    out = ['<?xml version="1.0" encoding="UTF-8" standalone="no"?>\n<svg xmlns='
           '"http://www.w3.org/2000/svg" width="800" height="600" viewBox="0 0 800 600">\n']
    n = len(out[0])
    while n < size:
        pts = " ".join("%d.%d,%d.%d" % (rng.randint(0, 800), rng.randint(0, 9),
                                         rng.randint(0, 600), rng.randint(0, 9))
                       for _ in range(rng.randint(3, 12)))
        piece = '  <path fill="#%06x" stroke="#%06x" d="M %s z"/>\n' % (
            rng.getrandbits(24), rng.getrandbits(24), pts)
        out.append(piece)
        n += len(piece)
    out.append("</svg>\n")
    return "".join(out).encode("ascii")

def png(w, h):
    def chunk(t, d):
        return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d))
    rows = []
    base = rng.randbytes(w * 3)
    for y in range(h):
        noise = rng.randbytes(w // 4)
        rows.append(b"\0" + base[: w * 3 - len(noise)] + noise)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(b"".join(rows), 1)) + chunk(b"IEND", b""))

def gz(size):
    return gzip.compress(english(size, "\n") + rng.randbytes(size // 4), 6, mtime=0)

def wave(seconds):
    rate, frames = 22050, int(22050 * seconds)
    f = rng.uniform(200, 900)
    samples = bytearray()
    for i in range(0, frames, 64):
        v = int(12000 * math.sin(2 * math.pi * f * i / rate))
        samples += struct.pack("<h", v) * 64
    samples = bytes(samples[: frames * 2])
    fmt = struct.pack("<HHIIHH", 1, 1, rate, rate * 2, 2, 16)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + \
        struct.pack("<I", len(samples)) + samples
    return b"RIFF" + struct.pack("<I", len(body)) + body

def font(size):
    # The tables a TrueType font must have; a name table with a few strings, the rest filler.
    tags = (b"OS/2", b"cmap", b"glyf", b"head", b"hhea", b"hmtx", b"loca", b"maxp", b"name",
            b"post")
    strings = [words(rng.randint(1, 4)).encode("ascii") for _ in range(8)]
    records, storage = b"", b""
    for i, text in enumerate(strings):
        records += struct.pack(">HHHHHH", 1, 0, 0, (0, 1, 2, 4, 5, 8, 9, 10)[i], len(text),
                               len(storage))
        storage += text
    name = struct.pack(">HHH", 0, len(strings), 6 + len(records)) + records + storage
    offset = 12 + 16 * len(tags)
    directory, data = b"", b""
    for t in tags:
        if t == b"name":
            d = name
        elif t == b"head":
            d = struct.pack(">IIII", 0x00010000, 0x00010000, 0, 0x5F0F3CF5) + rng.randbytes(38)
        else:
            d = rng.randbytes(36 if t == b"hhea" else 32 if t == b"maxp" else max(64, size // 8))
        directory += t + struct.pack(">III", zlib.crc32(d), offset + len(data), len(d))
        data += d + bytes((4 - len(d) % 4) % 4)
    return struct.pack(">IHHHH", 0x00010000, len(tags), 128, 3, 32) + directory + data

def sized(lo, hi):
    return int(math.exp(rng.uniform(math.log(lo), math.log(hi))))

made = []
def put(name, data):
    with open(os.path.join(pool, name), "wb") as f:
        f.write(data)
    made.append(name)

for i in range(1, 1201):
    kind = i % 20
    if kind in (0, 1, 2, 3):
        put("notes%d.txt" % i, english(sized(600, 40000), "\r\n" if i % 2 else "\n"))
    elif kind in (4, 5):
        put("memo%d.txt" % i, japanese(sized(600, 30000), "cp932"))
    elif kind == 6:
        put("readme%d.txt" % i, japanese(sized(600, 30000), "utf-8"))
    elif kind in (7, 8, 9):
        put("page%d.html" % i, html(sized(1500, 60000), i % 3 == 0))
    elif kind == 10:
        put("data%d.xml" % i, xml(sized(800, 50000)))
    elif kind == 11:
        put("icon%d.svg" % i, svg(sized(800, 40000)))
    elif kind in (12, 13, 14):
        put("image%d.png" % i, png(rng.randint(40, 400), rng.randint(30, 200)))
    elif kind == 15:
        put("archive%d.gz" % i, gz(sized(2000, 120000)))
    elif kind == 16:
        put("sound%d.wav" % i, wave(rng.uniform(0.2, 4.0)))
    elif kind == 17:
        put("font%d.ttf" % i, font(sized(20000, 200000)))
    else:
        put("log%d.txt" % i, english(sized(300, 8000), "\n"))
# Long ones: texts past the text window, pages past the HTML window.
for i in range(1, 5):
    put("book%d.txt" % i, english(1048576 + i * 400000, "\r\n"))
    put("manual%d.html" % i, html(262144 + i * 150000, i % 2 == 0))
made += sorted(f for f in os.listdir(pool) if f.endswith(".jpg"))

cluster = 4096
capacity = (1 << 30) * 0.99 // cluster
want = int(capacity * 0.85)
used, n = 0, 0
order = list(made)
rng.shuffle(order)
for d in range(folders):
    os.makedirs(os.path.join(tree, "folder%02d" % (d + 1)))
while used < want:
    name = order[n % len(order)]
    size = os.path.getsize(os.path.join(pool, name))
    used += max(1, -(-size // cluster))
    folder = os.path.join(tree, "folder%02d" % (n % folders + 1))
    os.link(os.path.join(pool, name), os.path.join(folder, "f%05d_%s" % (n, name)))
    n += 1
text = sum(1 for i in range(n) if not order[i % len(order)].endswith(
    (".png", ".gz", ".wav", ".ttf", ".jpg")))
print("%d files, %d of them text, %d MiB" % (n, text, used * cluster >> 20))
PY

rm -f "$OUT"
mkfs.vfat -C -F 32 -s 8 -n "SDX TEXT" "$OUT" 1048576 >/dev/null
mcopy -s -i "$OUT" "$WORK"/tree/* ::/
for d in $(seq -w 1 $FOLDERS); do mdeltree -i "$OUT" "::/folder$d"; done
echo "$OUT: every file deleted"
