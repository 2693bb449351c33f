#include "recognition/graphics/png.h"

#include "platform/bytes.h"

namespace {

constexpr int64_t HeaderSize = 29;

bool IsPngHeader(const uint8_t* H) {
  return H[0] == 0x89 && H[1] == 'P' && H[2] == 'N' && H[3] == 'G' && H[4] == 0x0D &&
         H[5] == 0x0A && H[6] == 0x1A && H[7] == 0x0A && H[15] == 'R';
}

}  // namespace

TPNGDriver::TPNGDriver() {
  Info.Name = "PNG Driver";
  Info.ShortName = "Png";
  Info.Description = "PNG Graphics file";
  Info.Extension = "png";
  Info.ImageIndex = 26;
  Info.PreviewKind = pkPicture;
  Info.MaxSize = 1048576;
  Category = dcGraphics;
  Info.Selected = true;
  SubIndex = 0;
  SkipFound = false;
}

bool TPNGDriver::MayMatch(const uint8_t* Head, int64_t Length) const {
  return Length >= HeaderSize && IsPngHeader(Head);
}

bool TPNGDriver::Identify(bool) {
  FoundSize = 0;
  uint8_t h[HeaderSize];
  return ReadAt(0, h, HeaderSize) && IsPngHeader(h);
}

bool TPNGDriver::Analyse(bool Quick) {
  ResetResult();
  uint8_t h[HeaderSize];
  ReadAt(0, h, HeaderSize);
  Details.AddInteger("Height", static_cast<int32_t>(GetBE32(h + 20)));
  Details.AddInteger("Width", static_cast<int32_t>(GetBE32(h + 16)));
  Details.AddInteger("Color", h[25]);
  Details.AddInteger("Depth", h[24]);
  if (!Stream) return false;
  Stream->Seek(0, soBeginning);
  if (Quick) {
    FoundSize = 524288;
    return true;
  }
  // "IEND", low byte first: the position behind the chunk type; its CRC follows.
  const int64_t r = FindDWord(GetLE32(reinterpret_cast<const uint8_t*>("IEND")));
  if (r == -1) return false;
  FoundSize = r + 4;
  return true;
}
