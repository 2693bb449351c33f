#include "recognition/multimedia/mpeg.h"

#include <algorithm>

namespace {

constexpr int64_t HeadSize = 12;
// Packs of a program stream written in 2,048-byte units (VCD, DVD) start one unit apart.
constexpr int64_t PackUnit = 2048;
constexpr uint64_t ChainKey = 0x4D50472D57414C4Bull;  // "MPG-WALK"
// Neither kind of stream says how long it is: the size is a fixed guess.
constexpr int64_t GuessedSize = 10485760;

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

// The size is a fixed guess. The packs of a program stream follow one another every 2,048
// bytes: as far as they go the file holds (and is no shorter than they are), and a candidate at
// a later pack of the same stream is part of this file, not a file of its own.
bool TMPEGDriver::Analyse(bool) {
  ResetResult();
  if (InsideWalkedChain(ChainKey)) return false;
  uint8_t h[HeadSize];
  ReadAt(0, h, HeadSize);
  FoundSize = GuessedSize;
  if (IsStartCode(h, 0xBA)) {
    int64_t last = 0;
    uint8_t n[4];
    while (ReadAt(last + PackUnit, n, 4) && IsStartCode(n, 0xBA)) last += PackUnit;
    MarkWalkedChain(ChainKey, last);
    HeldSize = last + PackUnit;
    FoundSize = std::max(FoundSize, HeldSize);
  }
  return true;
}
