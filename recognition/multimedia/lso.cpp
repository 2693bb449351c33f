#include "recognition/multimedia/lso.h"

namespace {

bool IsLsoHead(const uint8_t* H) {
  return H[0] == 0x13 && H[1] == 0x47 && H[2] == 0xC0 && H[3] == 0xAB;
}

}  // namespace

TLSODriver::TLSODriver() {
  Info.Name = "LSO Driver";
  Info.ShortName = "Logic Audio";
  Info.Description = "Logic Audio";
  Info.Extension = "LSO";
  Info.ImageIndex = 98;
  Info.PreviewKind = pkNone;
  Info.MaxSize = 1024;
  Category = dcMultimedia;
  Info.Selected = false;
  SubIndex = 0;
  SkipFound = false;
}

bool TLSODriver::MayMatch(const uint8_t* Head, int64_t Length) const {
  return Length >= 4 && IsLsoHead(Head);
}

// The found size of an earlier file is left as it was.
bool TLSODriver::Identify(bool) {
  uint8_t h[4];
  return ReadAt(0, h, 4) && IsLsoHead(h);
}

// A song does not say how long it is: the size is a fixed guess.
bool TLSODriver::Analyse(bool) {
  ResetResult();
  FoundSize = 1048576;
  return true;
}
