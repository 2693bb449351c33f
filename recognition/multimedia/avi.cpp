#include "recognition/multimedia/avi.h"

#include "platform/bytes.h"

namespace {

constexpr int64_t HeadSize = 32;
constexpr int64_t MainHeaderSize = 56;

bool IsAviHead(const uint8_t* H) {
  return BytesAre(H, "RIFF", 4) && BytesAre(H + 8, "AVI ", 4) && BytesAre(H + 12, "LIST", 4) &&
         BytesAre(H + 24, "avih", 4);
}

}  // namespace

TAVIDriver::TAVIDriver() {
  Info.Name = "AVI Driver";
  Info.ShortName = "Avi";
  Info.Description = "AVI Multimedia file";
  Info.Extension = "avi";
  Info.ImageIndex = 27;
  Info.PreviewKind = pkNone;
  Category = dcMultimedia;
  Info.Selected = false;
  SubIndex = 0;
  SkipFound = false;
}

bool TAVIDriver::MayMatch(const uint8_t* Head, int64_t Length) const {
  return Length >= HeadSize && IsAviHead(Head);
}

// The found size of an earlier file is left as it was.
bool TAVIDriver::Identify(bool) {
  uint8_t h[HeadSize];
  return ReadAt(0, h, HeadSize) && IsAviHead(h);
}

bool TAVIDriver::Analyse(bool) {
  ResetResult();
  uint8_t h[HeadSize];
  ReadAt(0, h, HeadSize);
  // The main header follows the "avih" chunk head.
  uint8_t m[MainHeaderSize];
  if (!ReadNext(m, MainHeaderSize)) return false;
  const uint32_t usPerFrame = GetLE32(m);
  const uint32_t frames = GetLE32(m + 16);
  Details.AddFloat("Height", GetLE32(m + 36));
  Details.AddFloat("Frames", frames);
  Details.AddFloat("Width", GetLE32(m + 32));
  Details.AddFloat("Duration(s)",
                   static_cast<double>(uint64_t{frames} * usPerFrame) / 1000000.0);
  // 64-bit: a RIFF size near 4 GiB does not wrap round to a few bytes.
  FoundSize = int64_t{GetLE32(h + 4)} + 8;
  return true;
}
