#include "recognition/archives/cab.h"

#include <algorithm>
#include <string>

#include "platform/bytes.h"
#include "platform/codepage.h"
#include "recognition/contentrow.h"
#include "volume/utils.h"

namespace {

constexpr int64_t HeaderSize = 36;
// A file entry's attribute _A_NAME_IS_UTF: its name is UTF-8; without it the name is in the
// writer's code page, taken as the program's own (932).
constexpr uint16_t NameIsUtf8 = 0x80;

bool IsCabHeader(const uint8_t* H) {
  return H[0] == 'M' && H[1] == 'S' && H[2] == 'C' && H[3] == 'F' && GetLE16(H + 24) == 0x0103;
}

// A member's date: an impossible time becomes midnight, an impossible date 1980-01-01.
std::string CabDateTime(uint16_t Date, uint16_t Time) {
  uint16_t hour, minute, second, day, month, year;
  DecodeDosTime(Time, hour, minute, second);
  if (hour > 23 || minute > 59 || second > 59) hour = minute = second = 0;
  DecodeDosDate(Date, day, month, year);
  TDateTime value = EncodeDateTime(1980, 1, 1, 0, 0, 0, 0);
  if (year <= 50 && month >= 1 && month <= 12 && day >= 1 && day <= 31) {
    TDateTime v;
    if (TryEncodeDateTime(1980 + year, month, day, hour, minute, second, 0, v)) value = v;
  }
  return FormatDriverDate(value);
}

}  // namespace

TCABDriver::TCABDriver() {
  Info.Name = "CAB Driver";
  Info.ShortName = "Cab";
  Info.Description = "Cabinet compression file";
  Info.Extension = "cab";
  Info.ImageIndex = 48;
  Info.PreviewKind = pkArchiveList;
  Info.MaxSize = 10485760;
  Category = dcArchives;
  Info.Selected = false;
  SubIndex = 0;
  SkipFound = false;
}

bool TCABDriver::MayMatch(const uint8_t* Head, int64_t Length) const {
  return Length >= HeaderSize && IsCabHeader(Head);
}

bool TCABDriver::Identify(bool) {
  uint8_t h[HeaderSize];
  return ReadAt(0, h, HeaderSize) && IsCabHeader(h);
}

bool TCABDriver::Analyse(bool) {
  ResetResult();
  constexpr uint64_t ChainKey = 0x4341422D57414C4Bull;  // "CAB-WALK"
  if (InsideWalkedChain(ChainKey)) return false;
  uint8_t h[HeaderSize];
  ReadAt(0, h, HeaderSize);
  FoundSize = GetLE32(h + 8);
  const uint16_t folders = GetLE16(h + 26), files = GetLE16(h + 28);
  Details.AddInteger("Folders", folders);
  Details.AddInteger("Files", files);
  // A cabinet of no bytes is no find.
  if (FoundSize == 0) return false;
  const int64_t first = GetLE32(h + 16);
  if (first >= StreamSize()) {
    Damaged = true;
    return false;
  }
  int64_t pos = first, read = 0, last = 0;
  while (read < files && pos <= FoundSize) {
    uint8_t e[16];
    if (!ReadAt(pos, e, 16)) {
      Damaged = true;
      break;
    }
    last = pos;
    pos += 16;
    // The name up to its 0 byte, the end of the stream or 255 characters.
    char n[256];
    ReadAt(pos, n, 256);
    const int64_t avail = std::max<int64_t>(0, std::min<int64_t>(255, StreamSize() - pos));
    int64_t length = 0;
    while (length < avail && n[length] != 0) ++length;
    std::string name(n, static_cast<size_t>(length));
    if (GetLE16(e + 14) & NameIsUtf8) name = Utf8ToAnsi(name);
    pos += length + (length < avail ? 1 : 0);
    ++read;
    Details.AddContent(ContentRow(
        {name, CabDateTime(GetLE16(e + 10), GetLE16(e + 12)), std::to_string(GetLE32(e)), " "}));
  }
  if (read < files) Damaged = true;
  // The entries were walked, and the folders' data blocks where they can be: what lies beyond
  // is only the cabinet size of the header.
  const int64_t held = std::max({pos, HeaderSize, DataEnd(h, last)});
  MarkWalkedChain(ChainKey, last);
  HeldSize = held;
  return true;
}

int64_t TCABDriver::DataEnd(const uint8_t* Header, int64_t& LastBlock) {
  const uint16_t flags = GetLE16(Header + 30), folders = GetLE16(Header + 26);
  int64_t pos = HeaderSize;
  uint8_t folderReserve = 0, dataReserve = 0;
  if (flags & 4) {
    uint8_t r[4];
    if (!ReadAt(pos, r, 4)) return 0;
    folderReserve = r[2];
    dataReserve = r[3];
    pos += 4 + GetLE16(r);
  }
  // The names of the previous and the next cabinet and their disks.
  for (int k = (flags & 1 ? 2 : 0) + (flags & 2 ? 2 : 0); k > 0; --k) {
    std::string s;
    ReadString(pos, '\0', s);
    if (s.size() >= 254) return 0;
    pos += static_cast<int64_t>(s.size()) + 1;
  }
  // Each folder's data blocks, one folder after the other, so the walk stays linear.
  int64_t end = 0;
  for (uint16_t f = 0; f < folders; ++f) {
    uint8_t d[8];
    if (!ReadAt(pos, d, 8)) return 0;
    pos += 8 + folderReserve;
    int64_t at = GetLE32(d);
    if (at < end || at < HeaderSize) return 0;
    for (uint16_t b = GetLE16(d + 4); b > 0; --b) {
      uint8_t block[8];
      if (!ReadAt(at, block, 8)) return 0;
      LastBlock = std::max(LastBlock, at);
      at += 8 + dataReserve + GetLE16(block + 4);
    }
    if (at > StreamSize()) return 0;
    end = at;
  }
  return end;
}
