#include "recognition/graphics/dwg.h"

#include <algorithm>
#include <cstring>

#include "platform/bytes.h"

namespace {

constexpr int64_t HeaderSize = 25;

const uint8_t ImageSentinel[16] = {0x1F, 0x25, 0x6D, 0x07, 0xD4, 0x36, 0x28, 0x28,
                                   0x9D, 0x57, 0xCA, 0x3F, 0x9D, 0x44, 0x10, 0x2B};

bool IsDwgHeader(const uint8_t* H) {
  return BytesAre(H, "AC101", 5) && H[5] >= '1' && H[5] <= '9' && GetLE32(H + 6) == 0 && H[10] == 0;
}

}  // namespace

TDWGDriver::TDWGDriver() {
  Info.Name = "DWG Driver";
  Info.ShortName = "AutoCAD";
  Info.Description = "AutoCAD Drawing file";
  Info.Extension = "dwg";
  Info.ImageIndex = 37;
  Info.PreviewKind = pkNone;
  Info.MaxSize = 1048576;
  Category = dcGraphics;
  Info.Selected = false;
  SubIndex = 0;
  SkipFound = false;
}

bool TDWGDriver::MayMatch(const uint8_t* Head, int64_t Length) const {
  return Length >= HeaderSize && IsDwgHeader(Head);
}

bool TDWGDriver::Identify(bool) {
  FoundSize = 0;
  uint8_t h[HeaderSize];
  return ReadAt(0, h, HeaderSize) && IsDwgHeader(h);
}

bool TDWGDriver::Analyse(bool) {
  ResetResult();
  uint8_t h[HeaderSize];
  if (!ReadAt(0, h, HeaderSize)) return false;
  int64_t version = 0;
  switch (h[5]) {
    case '2': version = 13; break;
    case '4': version = 14; break;
    case '5': version = 2000; break;
    case '6': version = 2001; break;
    case '7': version = 2002; break;
    case '8': version = 2003; break;
    default: break;
  }
  Details.AddInteger("Version", version);

  int64_t end = 0;
  const uint32_t locators = GetLE32(h + 21);
  if (locators >= 1 && locators <= 9) {
    for (uint32_t i = 0; i < locators; ++i) {
      uint8_t l[9];
      if (!ReadAt(HeaderSize + 9 * int64_t{i}, l, 9)) continue;
      end = std::max(end, int64_t{GetLE32(l + 1)} + GetLE32(l + 5));
    }
  }
  const int64_t image = GetLE32(h + 13);
  if (image != 0 && end < image) {
    uint8_t s[20];
    if (ReadAt(image, s, 20) && std::memcmp(s, ImageSentinel, 16) == 0)
      end = std::max(end, image + GetLE32(s + 16) + 36);
  }
  FoundSize = end != 0 ? end : Info.MaxSize;
  Details.AddFloat("Filesize", static_cast<double>(FoundSize));
  return true;
}
