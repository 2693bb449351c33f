#!/bin/bash
# Makes 64 MiB FAT32 images (512-byte clusters) whose free clusters hold crafted headers, one
# shape an image: a file of the shape is copied onto the volume with mcopy and deleted with
# mdel, so that a lost-file sweep finds it in free space. The images measure how the sweep copes
# with hostile headers (time, memory, what it lists); they are made at bench time, never
# committed.
#   bash bench/make-crafted-images.sh [OUTDIR]     (default /tmp/salvadex-crafted)
# Shapes: rar-names (RAR 4 file headers of 32 bytes naming 64 KiB each, 4 MB), rar-chain (a
# RAR archive start in every sector), zip-chain (a ZIP local header in every sector, no
# directory), zip-streamed (the same without sizes or data descriptors), cab-chain (a Cabinet
# header in every sector), pst-claims (100 KB of personal folder headers claiming 66 MB each),
# ole-damaged (a compound-document header in every sector); crw-N (a raw-picture header at the
# start of each of N sectors, random bytes between: 64, 256, 512 and 2048); lzh-chain-N (stored
# LZH members of one sector each, every member's data reaching to the next header: 1, 4 and 30
# MiB); and 30 MiB of one header in every sector whose size is only claimed: avi-claims and
# wave-claims (RIFF sizes of 0xFFFFFFF0), bmp-claims (4 GiB), lzh-claims (a member of 2 GiB),
# dbx-random (mail-folder signatures followed by random bytes), gzip-headers (sized 5 MiB each)
# and wab-headers (1 MiB each); mpeg-packs (an MPEG pack header in every sector, 30 MiB).
# Sweep one with: salvadex-bench --lost --all-types OUTDIR/SHAPE.img
set -euo pipefail
OUT="${1:-/tmp/salvadex-crafted}"
export LC_ALL=C.UTF-8 TZ=UTC MTOOLS_SKIP_CHECK=1
unset MTOOLSRC
mkdir -p "$OUT"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

python3 - "$WORK" <<'PY'
import random, struct, sys
out = sys.argv[1]
MB = 1 << 20

def rar_marker():
    return b"Rar!\x1a\x07\x00" + struct.pack("<HBHH", 0, 0x73, 0, 13) + bytes(6)

def rar_file_header(name_size):
    # CRC, type 74, flags, head size 32; packed 0, size, host, CRC, time, date, version,
    # method, name size, attributes.
    return struct.pack("<HBHH", 0, 0x74, 0, 32) + struct.pack("<IIBIHHBBHI", 0, 1, 0, 0, 0, 0x21, 20, 0x30, name_size, 0)

def sectors(one, total):
    assert len(one) == 512
    return one * (total // 512)

shapes = {}
shapes["rar-names"] = rar_marker() + rar_file_header(65535) * ((4 * MB) // 32)
# Marker and archive header (20 bytes), fifteen file headers, a 12-byte old comment block.
sector = rar_marker() + rar_file_header(16) * 15 + struct.pack("<HBHH", 0, 0x75, 0, 12) + bytes(5)
shapes["rar-chain"] = sectors(sector, 20 * MB)
# A local header whose stored data runs to the next sector.
name = b"member.txt"
local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 0, 0, 0x21, 0, 512 - 30 - len(name), 512 - 30 - len(name), len(name), 0) + name
shapes["zip-chain"] = sectors(local + b"x" * (512 - len(local)), 20 * MB)
# The same written to a stream: flag 8, no sizes, and no data descriptor that fits.
local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 8, 0, 0, 0x21, 0, 0, 0, len(name), 0) + name
shapes["zip-streamed"] = sectors(local + b"x" * (512 - len(local)), 20 * MB)
# A Cabinet header claiming 10 MB and 65535 entries; entries fill the rest of the sector.
cab = b"MSCF" + struct.pack("<IIIIIBBHHHHH", 0, 10 * MB, 0, 36, 0, 3, 1, 1, 65535, 0, 0, 0)
entry = struct.pack("<IIHHHH", 100, 0, 0, 0x21, 0, 0x20) + b"a\x00"
cab += entry * ((512 - len(cab)) // len(entry))
shapes["cab-chain"] = sectors(cab + bytes(512 - len(cab)), 20 * MB)
pst = bytearray(512)
pst[0:4] = b"!BDN"
pst[168:172] = struct.pack("<I", 66 * 1000 * 1000)
shapes["pst-claims"] = sectors(bytes(pst), 100 * 1024)
ole = bytearray(b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1" + bytes(504))
ole[0x18:0x20] = struct.pack("<HHHH", 0x3E, 3, 0xFFFE, 9)
shapes["ole-damaged"] = sectors(bytes(ole), 100000 * 512)
rng = random.Random(39)

def headed(head, total, fill=None):
    # The head at the start of every sector, the rest of the sector zeros or from fill().
    out = bytearray()
    for _ in range(total // 512):
        rest = fill(512 - len(head)) if fill else bytes(512 - len(head))
        out += head + rest
    return bytes(out)

crw = b"II" + struct.pack("<I", 26) + b"HEAPCCDR"
for n in (64, 256, 512, 2048):
    shapes[f"crw-{n}"] = headed(crw, n * 512, rng.randbytes)

def lzh_member(packed, name=b"member.txt"):
    # Level 0: header size and sum, method, packed and original size, DOS time, attribute,
    # level, name, CRC.
    head = b"-lh0-" + struct.pack("<IIIBB", packed, packed, 0x5A8C6000, 0x20, 0) + bytes([len(name)]) + name + bytes(2)
    return bytes([len(head), 0]) + head

member = lzh_member(512 - len(lzh_member(0)))
for n in (1, 4, 30):
    shapes[f"lzh-chain-{n}"] = headed(member, n * MB, lambda k: b"x" * k)
shapes["lzh-claims"] = headed(lzh_member(0x80000000), 30 * MB)
avih = struct.pack("<IIIIIIIIII", 40000, 0, 0, 0x10, 100, 0, 1, 0, 320, 240) + bytes(16)
shapes["avi-claims"] = headed(b"RIFF" + struct.pack("<I", 0xFFFFFFE8) + b"AVI LIST" + struct.pack("<I", 4 + 8 + 56) + b"hdrlavih" + struct.pack("<I", 56) + avih, 30 * MB)
fmt = struct.pack("<HHIIHH", 1, 2, 44100, 176400, 4, 16)
shapes["wave-claims"] = headed(b"RIFF" + struct.pack("<I", 0xFFFFFFE8) + b"WAVEfmt " + struct.pack("<I", 16) + fmt + b"data" + struct.pack("<I", 0xFFFFFFC4), 30 * MB)
shapes["bmp-claims"] = headed(b"BM" + struct.pack("<IIIIiiHHIIiiII", 0xFFFFFFFF, 0, 54, 40, 32768, 32768, 1, 24, 0, 0, 2835, 2835, 0, 0), 30 * MB)
dbx = bytes([0xCF, 0xAD, 0x12, 0xFE]) + struct.pack("<III", 0x6F74FDC5, 0x11D1E366, 0xC0004E9A)
shapes["dbx-random"] = headed(dbx, 30 * MB, rng.randbytes)
shapes["gzip-headers"] = headed(bytes([0x1F, 0x8B, 8, 0]) + struct.pack("<I", 0x5A8C6000) + bytes([0, 3]), 30 * MB)
wab = bytes([0x9C, 0xCB, 0xCB, 0x8D, 0x13, 0x75, 0xD2, 0x11]) + bytes(28) + struct.pack("<I", 1) + bytes(12) + struct.pack("<I", 1)
shapes["wab-headers"] = headed(wab, 30 * MB)
shapes["mpeg-packs"] = headed(bytes([0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 0, 3, 0xF8]), 30 * MB)
for k, v in shapes.items():
    open(f"{out}/{k}.bin", "wb").write(v)
PY

for f in "$WORK"/*.bin; do
  shape="$(basename "$f" .bin)"
  img="$OUT/$shape.img"
  rm -f "$img"
  mkfs.vfat -F 32 -S 512 -s 1 -C "$img" 65536 > /dev/null
  mcopy -i "$img" "$f" ::/payload.bin
  mdel -i "$img" ::/payload.bin
  echo "$img"
done
