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
  EndWalkLimit = MaxPictureWalk;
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

int64_t TPNGDriver::WalkChunks() {
  // Each chunk: its data length (big-endian), a type of four letters, the data and a CRC.
  // Every step moves forward by at least twelve bytes; the walk ends at the stream's end.
  const int64_t end = StreamSize();
  int64_t pos = 8;
  while (pos + 8 <= end) {
    uint8_t c[8];
    if (!ReadAt(pos, c, 8)) return -1;
    const uint32_t length = GetBE32(c);
    for (int i = 4; i < 8; ++i)
      if (!((c[i] >= 'A' && c[i] <= 'Z') || (c[i] >= 'a' && c[i] <= 'z'))) return -1;
    if (length > 0x7FFFFFFFu) return -1;
    if (c[4] == 'I' && c[5] == 'E' && c[6] == 'N' && c[7] == 'D') return pos + 8;
    pos += 12 + static_cast<int64_t>(length);
  }
  return -1;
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
  // "IEND", low byte first: the position behind the chunk type; its CRC follows. Within
  // MaxSize the first "IEND" counts; a longer picture is followed chunk by chunk.
  const int64_t window = Info.MaxSize;
  int64_t r = FindDWord(GetLE32(reinterpret_cast<const uint8_t*>("IEND")), window);
  if (r == -1 && StreamSize() > window) r = WalkChunks();
  if (r == -1) return false;
  FoundSize = r + 4;
  return true;
}
