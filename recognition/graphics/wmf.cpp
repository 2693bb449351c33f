#include "recognition/graphics/wmf.h"

#include "platform/bytes.h"

namespace {

constexpr uint32_t PlaceableKey = 0x9AC6CDD7;

// The standard header: type 1, nine words long.
bool IsStandardHeader(const uint8_t* S) { return GetLE16(S) == 1 && GetLE16(S + 2) == 9; }

// The end-of-file record: three words long, function 0.
bool IsEndRecord(const uint8_t* R) { return GetLE32(R) == 3 && GetLE16(R + 4) == 0; }

}  // namespace

TWMFDriver::TWMFDriver() {
  Info.Name = "WMF Driver";
  Info.ShortName = "WMF";
  Info.Description = "Windows Metafile";
  Info.Extension = "wmf";
  Info.ImageIndex = 26;
  Info.PreviewKind = pkPicture;
  Category = dcGraphics;
  Info.Selected = false;
  SubIndex = 0;
  SkipFound = false;
}

bool TWMFDriver::MayMatch(const uint8_t* Head, int64_t Length) const {
  if (Length < 22) return false;
  if (GetLE32(Head) == PlaceableKey) return Length >= 40 && IsStandardHeader(Head + 22);
  return IsStandardHeader(Head) && GetLE16(Head + 16) == 0;
}

bool TWMFDriver::Identify(bool) {
  FoundSize = 0;
  uint8_t h[22], s[18];
  if (!ReadAt(0, h, 22)) return false;
  const bool all = ReadNext(s, 18);
  if (GetLE32(h) == PlaceableKey)
    return all && GetLE16(h + 4) == 0 && GetLE32(h + 16) == 0 && IsStandardHeader(s);
  return ReadAt(0, s, 18) && IsStandardHeader(s) && GetLE16(s + 16) == 0;
}

bool TWMFDriver::Analyse(bool) {
  ResetResult();
  uint8_t h[22], s[18];
  if (!ReadAt(0, h, 22) || !ReadNext(s, 18)) return false;
  if (GetLE32(h) == PlaceableKey) {
    uint16_t sum = 0;
    for (int i = 0; i < 10; ++i) sum ^= GetLE16(h + 2 * i);
    if (sum != GetLE16(h + 20)) Damaged = true;
    FoundSize = int64_t{GetLE32(s + 6)} * 2 + 22;
    // Some writers count the placeable header in the total size: when the end-of-file record
    // lies 22 bytes before the end so computed, and not at it, the file ends there.
    uint8_t r[6];
    if (!(ReadAt(FoundSize - 6, r, 6) && IsEndRecord(r)) && ReadAt(FoundSize - 28, r, 6) &&
        IsEndRecord(r))
      FoundSize -= 22;
    const uint16_t perInch = GetLE16(h + 14);
    if (perInch != 0) {
      const double left = GetLE16(h + 6), top = GetLE16(h + 8);
      const double right = GetLE16(h + 10), bottom = GetLE16(h + 12);
      Details.AddFloat("Height(in)", (bottom - top) / perInch);
      Details.AddFloat("Width(in)", (right - left) / perInch);
    }
    return true;
  }
  if (!ReadAt(0, s, 18)) return false;
  Details.AddString("Version", "Non-placeable standard metafile");
  FoundSize = int64_t{GetLE32(s + 6)} * 2;
  return true;
}
