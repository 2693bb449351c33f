#include "recognition/graphics/bmp.h"

#include "platform/bytes.h"

namespace {

constexpr int64_t HeaderSize = 50;

// Pictures of 16 and 32 bits per pixel as today's writers make them: a version 4 or 5 info
// header (108 or 124 bytes, with the colour masks), pixels plain or laid out by the masks.
bool IsMaskedHeader(const uint8_t* H) {
  const uint32_t header = GetLE32(H + 14), compression = GetLE32(H + 30);
  return (header == 108 || header == 124) && (compression == 0 || compression == 3);
}

bool IsBitmapHeader(const uint8_t* H) {
  const uint16_t bits = GetLE16(H + 28);
  return H[0] == 'B' && H[1] == 'M' && GetLE32(H + 6) == 0 &&
         (bits == 1 || bits == 4 || bits == 8 || bits == 24 ||
          ((bits == 16 || bits == 32) && IsMaskedHeader(H)));
}

}  // namespace

TBMPDriver::TBMPDriver() {
  Info.Name = "BMP Driver";
  Info.ShortName = "Bmp";
  Info.Description = "Bitmap";
  Info.Extension = "bmp";
  Info.ImageIndex = 44;
  Info.PreviewKind = pkPicture;
  Info.MaxSize = 1024;
  Category = dcGraphics;
  Info.Selected = false;
  SubIndex = 0;
  SkipFound = false;
}

bool TBMPDriver::MayMatch(const uint8_t* Head, int64_t Length) const {
  return Length >= HeaderSize && IsBitmapHeader(Head);
}

bool TBMPDriver::Identify(bool) {
  uint8_t h[HeaderSize];
  return ReadAt(0, h, HeaderSize) && IsBitmapHeader(h);
}

bool TBMPDriver::Analyse(bool) {
  ResetResult();
  uint8_t h[HeaderSize];
  ReadAt(0, h, HeaderSize);
  FoundSize = GetLE32(h + 2);
  Details.AddFloat("Height", GetLE32(h + 22));
  Details.AddFloat("Width", GetLE32(h + 18));
  Details.AddInteger("Bits per Pixel", GetLE16(h + 28));
  Details.AddInteger("Planes", GetLE16(h + 26));
  switch (GetLE32(h + 30)) {
    case 0: Details.AddString("Compression", "None"); break;
    case 1: Details.AddString("Compression", "RLE8"); break;
    case 2: Details.AddString("Compression", "BRLE4"); break;
    default: Details.AddString("Compression", "Unknown"); break;
  }
  return true;
}
