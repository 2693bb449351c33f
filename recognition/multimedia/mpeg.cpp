#include "recognition/multimedia/mpeg.h"

namespace {

constexpr int64_t HeadSize = 12;
// Packs of a program stream written in 2,048-byte units (VCD, DVD) start one unit apart.
constexpr int64_t PackUnit = 2048;

bool IsStartCode(const uint8_t* H, uint8_t Code) {
  return H[0] == 0 && H[1] == 0 && H[2] == 1 && H[3] == Code;
}

}  // namespace

TMPEGDriver::TMPEGDriver() {
  Info.Name = "MPEG Driver";
  Info.ShortName = "Mpeg";
  Info.Description = "MPEG Multimedia file";
  Info.Extension = "mpg";
  Info.ExtensionList = "mpg;mpeg;m1v";
  Info.ImageIndex = 32;
  Info.PreviewKind = pkNone;
  Info.MaxSize = 31457280;
  Category = dcMultimedia;
  Info.Selected = false;
  SubIndex = 0;
  SkipFound = false;
  Priority = 10;
}

bool TMPEGDriver::MayMatch(const uint8_t* Head, int64_t Length) const {
  return Length >= HeadSize && (IsStartCode(Head, 0xBA) || IsStartCode(Head, 0xB3));
}

bool TMPEGDriver::Identify(bool) {
  FoundSize = 0;
  uint8_t h[HeadSize];
  if (!ReadAt(0, h, HeadSize)) return false;
  if (IsStartCode(h, 0xBA)) {
    uint8_t n[HeadSize];
    return ReadAt(PackUnit, n, HeadSize) && IsStartCode(n, 0xBA);
  }
  return IsStartCode(h, 0xB3);
}

// Neither kind of stream says how long it is: the size is a fixed guess.
bool TMPEGDriver::Analyse(bool) {
  ResetResult();
  uint8_t h[HeadSize];
  ReadAt(0, h, HeadSize);
  FoundSize = 10485760;
  return true;
}
