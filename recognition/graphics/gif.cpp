#include "recognition/graphics/gif.h"

#include "platform/bytes.h"

namespace {

constexpr int64_t HeaderSize = 13;

bool IsGifHeader(const uint8_t* H) {
  return H[0] == 'G' && H[1] == 'I' && H[2] == 'F' && H[3] == '8' &&
         (H[4] == '7' || H[4] == '9') && H[5] == 'a' && H[12] == 0;
}

// Bytes of a colour table announced by a packed field: 3 * 2^(size + 1), or 0 without one.
int64_t ColourTableBytes(uint8_t Packed) {
  return (Packed & 0x80) ? 3 * (int64_t{2} << (Packed & 7)) : 0;
}

}  // namespace

TGIFDriver::TGIFDriver() {
  Info.Name = "GIF Driver";
  Info.ShortName = "Gif";
  Info.Description = "GIF graphics file";
  Info.Extension = "gif";
  Info.ImageIndex = 42;
  Info.PreviewKind = pkPicture;
  Info.MaxSize = 524288;
  EndWalkLimit = MaxPictureWalk;
  Category = dcGraphics;
  Info.Selected = false;
  SubIndex = 0;
  SkipFound = false;
}

bool TGIFDriver::MayMatch(const uint8_t* Head, int64_t Length) const {
  return Length >= HeaderSize && IsGifHeader(Head);
}

bool TGIFDriver::Identify(bool) {
  FoundSize = 0;
  uint8_t h[HeaderSize];
  return ReadAt(0, h, HeaderSize) && IsGifHeader(h);
}

int64_t TGIFDriver::WalkBlocks() {
  uint8_t h[HeaderSize];
  if (!ReadAt(0, h, HeaderSize)) return -1;
  int64_t pos = HeaderSize + ColourTableBytes(h[10]);
  // Every step below moves pos forward by at least one byte, and every read past the end of
  // the stream fails, so the walk ends.
  auto skipSubBlocks = [&]() {
    for (;;) {
      uint8_t len;
      if (!ReadAt(pos, &len, 1)) return false;
      pos += 1 + len;
      if (len == 0) return true;
    }
  };
  for (;;) {
    uint8_t kind;
    if (!ReadAt(pos, &kind, 1)) return -1;
    switch (kind) {
      case 0x3B:  // trailer
        return pos + 1;
      case 0x21:  // extension: label, then data sub-blocks
        pos += 2;
        if (!skipSubBlocks()) return -1;
        break;
      case 0x2C: {  // image descriptor, local colour table, LZW code size, data sub-blocks
        uint8_t d[10];
        if (!ReadAt(pos, d, 10)) return -1;
        pos += 10 + ColourTableBytes(d[9]) + 1;
        if (!skipSubBlocks()) return -1;
        break;
      }
      default:
        return -1;
    }
  }
}

bool TGIFDriver::Analyse(bool) {
  ResetResult();
  uint8_t h[HeaderSize];
  ReadAt(0, h, HeaderSize);
  const int64_t end = WalkBlocks();
  if (end > 0) {
    FoundSize = end;
  } else if (Stream) {
    // The walk failed: take the first block terminator followed by the trailer, within MaxSize
    // (the walk alone may follow a picture past it).
    Stream->Seek(0, soBeginning);
    const int64_t r = FindWord(0x3B00, Info.MaxSize);
    if (r != -1) FoundSize = r + 1;
  }
  Details.AddInteger("Height", GetLE16(h + 8));
  Details.AddInteger("Width", GetLE16(h + 6));
  Details.AddInteger("Bits per Color", ((h[10] >> 4) & 7) + 1);
  Details.AddInteger("Depth", int64_t{2} << (h[10] & 7));
  return true;
}
