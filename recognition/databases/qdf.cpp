#include "recognition/databases/qdf.h"

#include "platform/bytes.h"

namespace {

constexpr int64_t HeaderSize = 18;
constexpr int64_t Block = 1024;

bool IsQdfHeader(const uint8_t* H) {
  return H[0] == 0xAC && H[1] == 0x9E && H[2] == 0xBD && H[3] == 0x8F && GetLE16(H + 6) < 10;
}

}  // namespace

TQDFDriver::TQDFDriver() {
  Info.Name = "Quicken QDF Driver";
  Info.ShortName = "Quicken";
  Info.Description = "Quicken QDF file";
  Info.Extension = "qdf";
  Info.ImageIndex = 54;
  Info.PreviewKind = pkNone;
  Info.MaxSize = 10485760;
  Category = dcDatabases;
  Info.Selected = false;
  SubIndex = 0;
  SkipFound = false;
}

bool TQDFDriver::MayMatch(const uint8_t* Head, int64_t Length) const {
  return Length >= HeaderSize && IsQdfHeader(Head);
}

bool TQDFDriver::Identify(bool) {
  FoundSize = 0;
  uint8_t h[HeaderSize];
  return ReadAt(0, h, HeaderSize) && IsQdfHeader(h);
}

bool TQDFDriver::Analyse(bool) {
  ResetResult();
  int64_t a = Block;
  uint8_t h[HeaderSize];
  if (!ReadAt(0, h, HeaderSize)) {
    FoundSize = a;
    return false;
  }
  const uint16_t version = GetLE16(h + 6);
  if (version <= 1) {
    Details.AddString("Version", "7.5 and earlier");
    // 1 KiB blocks, each starting with a block kind 1-9 and a second word below 4.
    for (;;) {
      uint8_t b[4];
      if (!ReadAt(a, b, 4)) break;
      const uint16_t kind = GetLE16(b), sub = GetLE16(b + 2);
      if (kind < 1 || kind > 9 || sub >= 4) break;
      a += Block;
    }
    const uint16_t blocks = GetLE16(h + 16);
    if (blocks != a / Block) {
      Damaged = true;
      Details.AddInteger("Original Filesize", int64_t{blocks} * Block);
    }
  } else {
    if (version == 2) Details.AddString("Version", "2000");
    if (version == 4) Details.AddString("Version", "2002");
    // Later files cannot be walked: the largest size is taken.
    a = Info.MaxSize;
  }
  FoundSize = a;
  return a > Block;
}
