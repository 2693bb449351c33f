#include "recognition/archives/lzh.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/codepage.h"
#include "recognition/contentrow.h"
#include "volume/utils.h"

namespace {

constexpr int64_t BasicSize = 21;
constexpr uint64_t ChainKey = 0x4C5A482D57414C4Bull;  // "LZH-WALK"

bool IsLZHHeader(const uint8_t* H) {
  static const char* const Methods[] = {"-lh0-", "-lzs-", "-lz4-", "-lh1-", "-lh2-", "-lh3-",
                                        "-lh4-", "-lh5-", "-lh6-", "-lh7-", "-lh8-", "-lhd-"};
  if (H[20] >= 3) return false;
  for (const char* m : Methods)
    if (std::memcmp(H + 2, m, 5) == 0) return true;
  return false;
}

}  // namespace

TLZHDriver::TLZHDriver() {
  Info.Name = "LZH Driver";
  Info.ShortName = "LZH";
  Info.Description = "LZH compression file";
  Info.Extension = "lzh";
  Info.ImageIndex = 24;
  Info.PreviewKind = pkArchiveList;
  Info.MaxSize = 10485760;
  Category = dcArchives;
  Info.Selected = false;
  SubIndex = 0;
  SkipFound = false;
}

bool TLZHDriver::MayMatch(const uint8_t* Head, int64_t Length) const {
  return Length >= BasicSize && IsLZHHeader(Head);
}

bool TLZHDriver::Identify(bool) {
  FoundSize = 0;
  uint8_t h[BasicSize];
  return ReadAt(0, h, BasicSize) && IsLZHHeader(h);
}

bool TLZHDriver::Analyse(bool) {
  ResetResult();
  // A candidate inside the members an earlier candidate's walk went over is part of that file.
  if (InsideWalkedChain(ChainKey)) return false;
  int64_t count = 0, pos = 0, last = 0;
  for (;;) {
    uint8_t h[BasicSize];
    const int64_t start = pos;
    if (!ReadAt(pos, h, BasicSize) || !IsLZHHeader(h)) {
      // The archive ends with a 0 byte; what follows it, or a header that is none, is not
      // part of the archive.
      const int64_t avail = StreamSize() - start;
      if (avail > 0 && h[0] == 0) pos = start + 1;
      break;
    }
    last = start;
    pos += BasicSize;
    const uint32_t packed = GetLE32(h + 7), size = GetLE32(h + 11), stamp = GetLE32(h + 15);
    const uint8_t level = h[20];
    if (level <= 1) {
      uint8_t n;
      if (!ReadAt(pos, &n, 1)) break;
      std::string name(n, '\0');
      if (!ReadAt(pos + 1, name.data(), n)) break;
      pos += 1 + n;
      std::string date = " ";
      if (static_cast<int32_t>(stamp) > 0) date = DosDateColumn(stamp >> 16, stamp & 0xFFFF);
      Details.AddContent(ContentRow({name, date, SizeColumn(size), SizeColumn(packed)}));
      uint8_t crc[3];
      if (level == 0) {
        if (!ReadAt(pos, crc, 2)) break;
        pos += 2;
        pos += packed;
      } else {
        if (!ReadAt(pos, crc, 3)) break;
        pos += 3;
        // The extended headers: each ends with the size of the next, 0 after the last. Their
        // bytes count in the packed size of a level-1 member.
        uint8_t w[2];
        if (!ReadAt(pos, w, 2)) break;
        pos += 2;
        int64_t extended = 0;
        bool cut = false;
        for (uint16_t next = GetLE16(w); next != 0;) {
          if (next < 3 || !ReadAt(pos + next - 2, w, 2)) {
            cut = true;
            break;
          }
          pos += next;
          extended += next;
          next = GetLE16(w);
        }
        if (cut || extended > packed) break;
        pos += packed - extended;
      }
    } else {
      uint8_t crc[3];
      if (!ReadAt(pos, crc, 3)) break;
      pos += 3;
      bool cut = false;
      // The names of the file-name headers, and the code page a code-page header (type 0x46,
      // a 32-bit Windows code page number; 65001 is UTF-8) gives them, before or after them.
      // Without one they are taken as the program's own (932).
      std::vector<std::string> names;
      int codePage = 0;
      for (;;) {
        uint8_t x[3];
        if (!ReadAt(pos, x, 2)) {
          cut = true;
          break;
        }
        const uint16_t s = GetLE16(x);
        if (s == 0) {
          pos += 2;
          break;
        }
        // A header of fewer than 3 bytes cannot hold its own size and type.
        if (s < 3 || !ReadAt(pos + 2, x + 2, 1)) {
          cut = true;
          break;
        }
        if (x[2] == 1) {
          const int64_t length = (s - 3) % 256;
          std::string name(static_cast<size_t>(length), '\0');
          if (!ReadAt(pos + 3, name.data(), length)) {
            cut = true;
            break;
          }
          names.push_back(std::move(name));
        } else if (x[2] == 0x46 && s == 7) {
          uint8_t c[4];
          if (ReadAt(pos + 3, c, 4)) codePage = static_cast<int>(GetLE32(c));
        }
        pos += s;
      }
      for (const std::string& name : names)
        Details.AddContent(
            ContentRow({CodePageToAnsi(codePage, name), " ", SizeColumn(size), SizeColumn(packed)}));
      if (cut) break;
      pos += packed;
    }
    ++count;
  }
  Details.AddInteger("Files", count);
  FoundSize = pos;
  MarkWalkedChain(ChainKey, last);
  return true;
}
