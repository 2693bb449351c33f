#include "recognition/graphics/psp.h"

#include <cstring>

#include "platform/bytes.h"

namespace {

constexpr int64_t HeaderSize = 36;
// "Paint Shop Pro Image File", 0A 1A and five zero bytes.
const char Signature[32] = "Paint Shop Pro Image File\n\x1a\0\0\0\0";

bool IsPspHeader(const uint8_t* H) {
  const uint16_t major = GetLE16(H + 32);
  return std::memcmp(H, Signature, 32) == 0 && major >= 3 && major <= 5 && GetLE16(H + 34) == 0;
}

}  // namespace

TPSPDriver::TPSPDriver() {
  Info.Name = "PSP Driver";
  Info.ShortName = "PaintShop Pro";
  Info.Description = "PaintShop Pro";
  Info.Extension = "psp";
  Info.ImageIndex = 59;
  Info.PreviewKind = pkPicture;
  Info.MaxSize = 31457280;
  Category = dcGraphics;
  Info.Selected = false;
  SubIndex = 0;
  SkipFound = false;
}

bool TPSPDriver::MayMatch(const uint8_t* Head, int64_t Length) const {
  return Length >= HeaderSize && IsPspHeader(Head);
}

bool TPSPDriver::Identify(bool) {
  FoundSize = 0;
  uint8_t h[HeaderSize];
  return ReadAt(0, h, HeaderSize) && IsPspHeader(h);
}

bool TPSPDriver::Analyse(bool Quick) {
  ResetResult();
  bool stop = false, sawImage = false, sawLayer = false;
  uint8_t h[HeaderSize];
  ReadAt(0, h, HeaderSize);
  const uint16_t major = GetLE16(h + 32);
  if (major >= 3 && major <= 5) Details.AddInteger("Version", major + 2);

  // Every block moves pos forward by at least 10 bytes, and a header read past the end of the
  // stream fails, so the walk ends.
  int64_t pos = HeaderSize;
  while (!stop) {
    uint8_t bh[10];
    if (!ReadAt(pos, bh, 10) || std::memcmp(bh, "~BK\0", 4) != 0) break;
    int64_t length;
    if (major == 3) {
      uint8_t t[4];
      stop = !ReadNext(t, 4);
      // A total cut off counts as 0 (a short read leaves the bytes it got in t).
      length = (stop ? 0 : int64_t{GetLE32(t)}) + 14;
    } else {
      length = int64_t{GetLE32(bh + 6)} + 10;
    }
    pos += length;
    switch (bh[4]) {
      case 0: {  // general image attributes
        sawImage = true;
        uint8_t b[38];
        if (major > 3 && !ReadNext(b, 4)) stop = true;
        if (!stop && ReadNext(b, 38)) {
          Details.AddInteger("Height", static_cast<int32_t>(GetLE32(b + 4)));
          Details.AddInteger("Width", static_cast<int32_t>(GetLE32(b + 0)));
          Details.AddInteger("Depth", GetLE16(b + 19));
          switch (GetLE16(b + 17)) {
            case 0: Details.AddString("Compression", "None"); break;
            case 1: Details.AddString("Compression", "RLE"); break;
            case 2: Details.AddString("Compression", "LZ77"); break;
            default: break;
          }
        } else {
          stop = true;
        }
        break;
      }
      case 3:  // layer start
        sawLayer = true;
        break;
      default:
        break;
    }
  }
  FoundSize = pos;
  bool result = true;
  if (!(sawImage && sawLayer)) {
    Damaged = true;
    result = Quick;
  }
  SkipFound = false;
  if (Damaged) Details.AddString("Corrupt", "Yes");
  return result;
}
