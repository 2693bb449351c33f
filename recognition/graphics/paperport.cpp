#include "recognition/graphics/paperport.h"

namespace {

bool IsPaperPortHeader(const uint8_t* H) {
  return H[0] == 'V' && H[1] == 'i' && H[2] == 'G' && (H[3] == 'A' || H[3] == 'E' || H[3] == 'F');
}

}  // namespace

TPAPERDriver::TPAPERDriver() {
  Info.Name = "PaperPort Driver";
  Info.ShortName = "PaperPort";
  Info.Description = "PaperPort";
  Info.Extension = "max";
  Info.ImageIndex = 93;
  Info.PreviewKind = pkNone;
  Info.MaxSize = 1024;
  Category = dcGraphics;
  Info.Selected = false;
  SubIndex = 0;
  SkipFound = false;
}

bool TPAPERDriver::MayMatch(const uint8_t* Head, int64_t Length) const {
  return Length >= 4 && IsPaperPortHeader(Head);
}

bool TPAPERDriver::Identify(bool) {
  uint8_t h[4];
  return ReadAt(0, h, 4) && IsPaperPortHeader(h);
}

bool TPAPERDriver::Analyse(bool) {
  ResetResult();
  FoundSize = 1048576;
  return true;
}
