#include "recognition/archives/rar.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/codepage.h"
#include "recognition/contentrow.h"
#include "volume/utils.h"

namespace {

// Block flags of RAR 4. Any block: a 4-byte data size follows the 7-byte head, and that much
// data follows the header. File and service headers: the high 32 bits of both sizes follow the
// attributes, before the name; the name is Unicode (see where it is read).
constexpr uint16_t LongBlock = 0x8000;
constexpr uint16_t LargeSizes = 0x100;
constexpr uint16_t UnicodeName = 0x200;

// Data larger than this cannot stand on any disk: a walk that meets such a size ends there.
constexpr uint64_t MaxDataSize = INT64_MAX / 4;
// An end-of-archive head holds a few optional fields (data CRC, volume number, reserved
// space): a head size beyond this is not real, and the end is taken behind the 7-byte head.
constexpr int64_t MaxEndHead = 32;

bool IsRarMarker(const uint8_t* H) {
  return H[0] == 0x52 && H[1] == 0x61 && H[2] == 0x72 && H[3] == 0x21 && H[4] == 0x1A && H[5] == 0x07;
}

// A RAR 5 variable-length integer: 7 bits a byte, low first, high bit set on all but the last.
bool ReadVInt(const uint8_t* P, size_t Length, size_t& At, uint64_t& Value) {
  Value = 0;
  for (int shift = 0; At < Length && shift < 64; shift += 7) {
    const uint8_t b = P[At++];
    Value |= uint64_t{b & 0x7Fu} << shift;
    if (!(b & 0x80)) return true;
  }
  return false;
}

}  // namespace

void TRARDriver::WalkRar5(int64_t& Pos, int64_t& Count) {
  constexpr uint64_t MaxHeader = 2 * 1024 * 1024;  // the format's own limit
  Pos = 8;
  const TDateTime epoch = EncodeDateTime(1970, 1, 1, 0, 0, 0, 0);
  std::vector<uint8_t> header;
  for (;;) {
    uint8_t lead[7];
    if (!ReadAt(Pos, lead, 7)) return;
    LastBlock = Pos;
    size_t at = 4;
    uint64_t size;
    if (!ReadVInt(lead, 7, at, size) || size == 0 || size > MaxHeader) return;
    header.assign(size, 0);
    if (!ReadAt(Pos + static_cast<int64_t>(at), header.data(), static_cast<int64_t>(size))) return;
    size_t h = 0;
    uint64_t type, flags, extra = 0, dataSize = 0;
    if (!ReadVInt(header.data(), size, h, type) || !ReadVInt(header.data(), size, h, flags)) return;
    if ((flags & 1) && !ReadVInt(header.data(), size, h, extra)) return;
    if ((flags & 2) && !ReadVInt(header.data(), size, h, dataSize)) return;
    if (dataSize > MaxDataSize) return;
    const int64_t next = Pos + static_cast<int64_t>(at + size + dataSize);
    if (type == 2) {
      uint64_t fileFlags, unpacked, attributes, compression, host, nameLength;
      if (!ReadVInt(header.data(), size, h, fileFlags) || !ReadVInt(header.data(), size, h, unpacked) ||
          !ReadVInt(header.data(), size, h, attributes))
        return;
      std::string date;
      if (fileFlags & 2) {
        if (h + 4 > size) return;
        date = FormatDriverDate(epoch + GetLE32(&header[h]) / 86400.0);
        h += 4;
      }
      if (fileFlags & 4) h += 4;
      if (!ReadVInt(header.data(), size, h, compression) || !ReadVInt(header.data(), size, h, host) ||
          !ReadVInt(header.data(), size, h, nameLength) || nameLength > size - h)
        return;
      if (fileFlags & 8) unpacked = 0;  // size not known
      // The names of RAR 5 are UTF-8.
      if (!Details.ContentsFull()) {
        const std::string name(reinterpret_cast<const char*>(&header[h]), nameLength);
        Details.AddContent(ContentRow(
            {Utf8ToAnsi(name), date, SizeColumn(unpacked), SizeColumn(dataSize)}));
      }
      ++Count;
    } else if (type == 5) {
      Pos = next;
      return;
    } else if (type != 1 && type != 3) {
      return;
    }
    Pos = next;
  }
}

void TRARDriver::WalkRar4(int64_t& Pos, int64_t& Count) {
  Pos = 20;
  for (;;) {
    uint8_t b[7];
    const int64_t start = Pos;
    if (!ReadAt(Pos, b, 7)) return;
    LastBlock = start;
    Pos += 7;
    const uint8_t type = b[2];
    const uint16_t flags = GetLE16(b + 3);
    const int64_t headSize = GetLE16(b + 5);
    if (type == 0x74 || type == 0x7A) {
      // A file header, or a service block (archive comment, recovery record, ...) laid out
      // like one: its packed size is the size of the data behind the header.
      const bool large = flags & LargeSizes;
      const int64_t fieldsSize = large ? 33 : 25;
      uint8_t f[33];
      // A header cut short has no trustworthy sizes: the walk ends.
      if (!ReadAt(Pos, f, fieldsSize)) return;
      const uint64_t packed = GetLE32(f) | (large ? uint64_t{GetLE32(f + 25)} << 32 : 0);
      const uint64_t size = GetLE32(f + 4) | (large ? uint64_t{GetLE32(f + 29)} << 32 : 0);
      if (packed > MaxDataSize || headSize + static_cast<int64_t>(packed) == 0) return;
      Pos = start + headSize + static_cast<int64_t>(packed);
      if (type == 0x7A) continue;  // no member
      const uint16_t time = GetLE16(f + 13), date = GetLE16(f + 15);
      const uint16_t nameSize = GetLE16(f + 19);
      // A name is read only while the rows are kept: a header of 32 bytes may name 64 KiB.
      if (nameSize > 0 && !Details.ContentsFull()) {
        std::string name(nameSize, '\0');
        ReadAt(start + 7 + fieldsSize, name.data(), nameSize);
        if (flags & UnicodeName) {
          // The name in the writer's code page, a 0 byte and an encoded Unicode form of it; or,
          // without the 0 byte, the name in UTF-8.
          const size_t zero = name.find('\0');
          name = zero == std::string::npos ? Utf8ToAnsi(name) : name.substr(0, zero);
        }
        Details.AddContent(ContentRow({name, DosDateColumn(date, time), SizeColumn(size), SizeColumn(packed)}));
      }
      ++Count;
    } else if (type == 0x72 || type == 0x73 || (type >= 0x75 && type <= 0x78)) {
      // Marker, archive header, old comment, old authenticity, old sub-block, old recovery
      // record: the head, and the data its long-block size gives.
      uint32_t data = 0;
      if (flags & LongBlock) {
        uint8_t a[4];
        if (!ReadAt(Pos, a, 4)) return;
        data = GetLE32(a);
      }
      if (headSize + data == 0) return;
      Pos = start + headSize + data;
    } else {
      // The end of the archive ends the walk behind its head; any other type ends it behind
      // the 7 bytes read.
      if (type == 0x7B && headSize > 7 && headSize <= MaxEndHead) Pos = start + headSize;
      return;
    }
  }
}

TRARDriver::TRARDriver() {
  Info.Name = "RAR Driver";
  Info.ShortName = "Rar";
  Info.Description = "RAR compression file";
  Info.Extension = "rar";
  Info.ImageIndex = 31;
  Info.PreviewKind = pkArchiveList;
  Info.MaxSize = 20971520;
  Category = dcArchives;
  Info.Selected = false;
  SubIndex = 0;
  SkipFound = false;
}

bool TRARDriver::MayMatch(const uint8_t* Head, int64_t Length) const {
  return Length >= 7 && IsRarMarker(Head);
}

bool TRARDriver::Identify(bool) {
  FoundSize = 0;
  uint8_t h[7];
  return ReadAt(0, h, 7) && IsRarMarker(h);
}

bool TRARDriver::Analyse(bool) {
  ResetResult();
  constexpr uint64_t ChainKey = 0x5241522D57414C4Bull;  // "RAR-WALK"
  if (InsideWalkedChain(ChainKey)) return false;
  int64_t count = 0, pos = 0;
  LastBlock = 0;
  uint8_t marker[8], archive[13];
  ReadAt(0, marker, 8);
  if (marker[6] == 1 && marker[7] == 0) {
    // RAR 5: a signature of 8 bytes and blocks of another layout.
    WalkRar5(pos, count);
  } else if (ReadAt(7, archive, 13)) {
    WalkRar4(pos, count);
  }
  FoundSize = pos;
  MarkWalkedChain(ChainKey, LastBlock);
  // The last block's sizes move the end past what was read: that part is claimed, not seen.
  HeldSize = pos > StreamSize() ? std::min(pos, LastBlock + 7) : pos;
  Details.AddInteger("Files", count);
  return true;
}
