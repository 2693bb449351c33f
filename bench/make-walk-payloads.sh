#!/usr/bin/env bash
# Makes 64 MiB FAT32 volumes (one sector a cluster) whose free clusters hold crafted payloads
# for the lost-file sweep: a QuickTime atom, a MIDI header with a track chunk reaching the next
# sector, an ASF header object in every sector, and TrueType fonts of 163 KB whose naming
# tables hold thousands of long records. Usage: make-walk-payloads.sh OUTDIR [MiB]
# Then: /usr/bin/time -v build/dev/bench/salvadex-bench --lost --all-types OUTDIR/<shape>.img
# Packages: dosfstools mtools python3.
set -euo pipefail
out=${1:?usage: make-walk-payloads.sh OUTDIR [MiB]}
mib=${2:-64}
mkdir -p "$out"
export MTOOLS_SKIP_CHECK=1
# The payload fills nine tenths of the volume: the two FATs of one-sector clusters take the rest.
payload=$(( mib * 1024 * 1024 / 10 * 9 / 512 * 512 ))
python3 - "$out" "$payload" <<'PY'
import struct, sys
out, size = sys.argv[1], int(sys.argv[2])
sectors = size // 512
def every_sector(name, sector):
    with open(f'{out}/{name}.bin', 'wb') as f:
        for i in range(sectors):
            f.write(sector(i))
every_sector('mov', lambda i: struct.pack('>I', 512) + (b'moov' if i % 4 == 3 else b'mdat') + bytes(504))
def midi(i):
    s = b'MThd' + struct.pack('>IHHH', 6, 1, 3, 96) + b'MTrk' + struct.pack('>I', 504)
    return s + bytes(512 - len(s))
every_sector('midi', midi)
hdr = bytes([0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C])
every_sector('asf', lambda i: hdr + struct.pack('<Q', 512) + bytes(488))
# A font of 163 KB: the eight tables and a naming table of 13,600 Macintosh records, each
# naming 65,535 bytes of the font as its text.
records = 13600
name_at = 256
tables = [(b'OS/2', 200, 16), (b'cmap', 216, 8), (b'head', 224, 8), (b'hhea', 232, 8),
          (b'hmtx', 240, 8), (b'maxp', 248, 8), (b'name', name_at, 6 + 12 * records)]
font_size = 163 * 1024
tables.append((b'post', font_size - 64, 64))
font = bytearray(struct.pack('>IHHHH', 0x10000, len(tables), 0, 0, 0))
for tag, off, length in tables:
    font += tag + struct.pack('>III', 0, off, length)
font += bytes(name_at - len(font))
font += struct.pack('>HHH', 0, records, 6)  # texts among the records themselves
for i in range(records):
    font += struct.pack('>HHHHHH', 1, 0, 0, (0, 1, 2, 4, 5, 8, 9, 10)[i % 8], 65535, 0)
font += bytes((i * 7) & 0xFF for i in range(font_size - len(font)))
with open(f'{out}/ttf.bin', 'wb') as f:
    for i in range(size // len(font)):
        f.write(font)
PY
for shape in mov midi asf ttf; do
  img="$out/$shape.img"
  rm -f "$img"
  mkfs.vfat -C -F 32 -s 1 "$img" $((mib * 1024)) >/dev/null 2>&1
  mcopy -i "$img" "$out/$shape.bin" ::/payload.bin
  mdel -i "$img" ::/payload.bin
  rm -f "$out/$shape.bin"
done
