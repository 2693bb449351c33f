#include "recognition/graphics/emf.h"

#include <algorithm>

#include "platform/bytes.h"
#include "platform/codepage.h"

namespace {

constexpr int64_t HeaderSize = 88;
// The description is kept to 256 UTF-16 characters.
constexpr int64_t MaxDescriptionBytes = 512;

bool IsEmfHeader(const uint8_t* H) {
  return GetLE32(H) == 1 && BytesAre(H + 40, " EMF", 4) && GetLE16(H + 58) == 0;
}

}  // namespace

TEMFDriver::TEMFDriver() {
  Info.Name = "EMF Driver";
  Info.ShortName = "EMF";
  Info.Description = "Enhanced Metafile";
  Info.Extension = "emf";
  Info.ImageIndex = 26;
  Info.PreviewKind = pkPicture;
  Info.MaxSize = 1048576;
  Category = dcGraphics;
  Info.Selected = false;
  SubIndex = 0;
  SkipFound = false;
}

bool TEMFDriver::MayMatch(const uint8_t* Head, int64_t Length) const {
  return Length >= 64 && IsEmfHeader(Head);
}

bool TEMFDriver::Identify(bool) {
  FoundSize = 0;
  uint8_t h[HeaderSize];
  return ReadAt(0, h, HeaderSize) && IsEmfHeader(h);
}

bool TEMFDriver::Analyse(bool) {
  ResetResult();
  uint8_t h[HeaderSize];
  ReadAt(0, h, HeaderSize);
  FoundSize = GetLE32(h + 48);
  // Bounds: left and top a little below 0 count as 0.
  const int64_t left = GetLE32(h + 8) > 0xFFFFFF00u ? 0 : static_cast<int32_t>(GetLE32(h + 8));
  const int64_t top = GetLE32(h + 12) > 0xFFFFFF00u ? 0 : static_cast<int32_t>(GetLE32(h + 12));
  const int64_t right = static_cast<int32_t>(GetLE32(h + 16));
  const int64_t bottom = static_cast<int32_t>(GetLE32(h + 20));
  Details.AddInteger("Height", bottom - top);
  Details.AddInteger("Width", right - left);

  const int64_t count = GetLE32(h + 60);
  const int64_t offset = GetLE32(h + 64);
  if (count > 0 && offset > 0 && offset + 2 * count < StreamSize()) {
    const int64_t want = std::min(2 * count, MaxDescriptionBytes);
    uint8_t d[MaxDescriptionBytes];
    if (ReadAt(offset, d, want)) {
      std::u16string text;
      for (int64_t i = 0; i + 1 < want; i += 2) {
        const char16_t c = GetLE16(d + i);
        if (c == 0) break;
        text.push_back(c);
      }
      Details.AddString("Description", WideToAnsi(text));
    }
  }
  return true;
}
