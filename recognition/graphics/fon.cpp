#include "recognition/graphics/fon.h"

#include <vector>

#include "platform/bytes.h"

namespace {

constexpr int64_t FontSize = 131072;

}  // namespace

TFONDriver::TFONDriver() {
  Info.Name = "Font Driver";
  Info.ShortName = "Font";
  Info.Description = "Font file";
  Info.Extension = "fon";
  Info.ImageIndex = 82;
  Info.PreviewKind = pkNone;
  Info.MaxSize = FontSize;
  Category = dcGraphics;
  Info.Selected = false;
  SubIndex = 0;
  SkipFound = false;
}

bool TFONDriver::MayMatch(const uint8_t* Head, int64_t Length) const {
  return Length >= 2 && Head[0] == 'M' && Head[1] == 'Z';
}

bool TFONDriver::Identify(bool) {
  FoundSize = 0;
  uint8_t h[2];
  return ReadAt(0, h, 2) && h[0] == 'M' && h[1] == 'Z';
}

int TFONDriver::ClassifyExecutable() {
  const int64_t size = StreamSize();
  if (size < 64) return 0;
  uint8_t h[64];
  if (!ReadAt(0, h, 64)) return 1;
  if (h[0] != 'M' || h[1] != 'Z') return 0;
  const int64_t lastPage = GetLE16(h + 2), pages = GetLE16(h + 4);
  const int64_t image = lastPage != 0 ? (pages - 1) * 512 + lastPage : pages * 512;
  if (image > size || image < GetLE16(h + 24)) return 0;
  if (size > 64) {
    const int64_t at = GetLE32(h + 60);
    if (at + 2 < size) {
      uint8_t s[2];
      if (!ReadAt(at, s, 2)) return 1;
      if (s[0] == 'L' && s[1] == 'E') return 7;
      if (s[0] == 'N' && s[1] == 'E' && at + 14 < size) {
        uint8_t flags;
        if (!ReadAt(at + 13, &flags, 1)) return 1;
        return (flags & 0x80) ? 6 : 4;
      }
      if (s[0] == 'P' && s[1] == 'E' && at + 24 <= size) {
        uint8_t f[20];
        if (!ReadAt(at + 4, f, 20)) return 1;
        return (GetLE16(f + 18) & 0x2000) ? 5 : 3;
      }
    }
  }
  return 2;
}

bool TFONDriver::Analyse(bool) {
  ResetResult();
  if (!Stream) return false;
  Stream->Seek(0, soBeginning);
  const int kind = ClassifyExecutable();
  if (kind != 5 && kind != 6) return false;
  const int64_t r = FindBytes({'F', 'O', 'N', 'T', 'R', 'E', 'S'});
  if (r < 0 || r >= FontSize) return false;
  FoundSize = FontSize;
  return true;
}
