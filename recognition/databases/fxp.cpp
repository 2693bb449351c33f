#include "recognition/databases/fxp.h"

#include "platform/bytes.h"

namespace {

constexpr int64_t HeaderSize = 13;

bool IsFxpHeader(const uint8_t* H) {
  return H[0] == 0xFE && H[1] == 0xF2 && H[2] == 0xFF && H[3] == 0x20;
}

}  // namespace

TFOXDriver::TFOXDriver() {
  Info.Name = "FOX Driver";
  Info.ShortName = "FOX";
  Info.Description = "FoxPro Executable";
  Info.Extension = "fxp";
  Info.ImageIndex = 84;
  Info.PreviewKind = pkNone;
  Info.MaxSize = 1048576;
  Category = dcDatabases;
  Info.Selected = false;
  SubIndex = 0;
  SkipFound = false;
}

bool TFOXDriver::MayMatch(const uint8_t* Head, int64_t Length) const {
  return Length >= HeaderSize && IsFxpHeader(Head);
}

// FoundSize is left as it was.
bool TFOXDriver::Identify(bool) {
  uint8_t h[HeaderSize];
  return ReadAt(0, h, HeaderSize) && IsFxpHeader(h);
}

bool TFOXDriver::Analyse(bool) {
  ResetResult();
  uint8_t h[HeaderSize];
  if (!ReadAt(0, h, HeaderSize)) return false;
  // The length at 9 counts the bytes behind a 25-byte preamble. In 64 bits: a large value read
  // from a false hit gives a large size (the sweep bounds it by the volume), never a small
  // wrapped one.
  FoundSize = int64_t{GetLE32(h + 9)} + 25;
  Details.AddFloat("Filesize", static_cast<double>(FoundSize));
  return true;
}
