#include "recognition/graphics/gue.h"

#include <cstring>

namespace {

const uint8_t Signature[8] = {0xC7, 0x55, 0xC5, 0x6D, 0xE1, 0x70, 0x83, 0x0D};

}  // namespace

TGUEDriver::TGUEDriver() {
  Info.Name = "GUE Driver";
  Info.ShortName = "GUE";
  Info.Description = "GUE Map file";
  Info.Extension = "gue";
  Info.ExtensionList = "gue;gmp";
  Info.ImageIndex = 80;
  Info.PreviewKind = pkNone;
  Info.MaxSize = 1024;
  Category = dcGraphics;
  Info.Selected = false;
  SubIndex = 0;
  SkipFound = false;
}

bool TGUEDriver::MayMatch(const uint8_t* Head, int64_t Length) const {
  return Length >= 8 && std::memcmp(Head, Signature, 8) == 0;
}

bool TGUEDriver::Identify(bool) {
  FoundSize = 0;
  uint8_t h[8];
  return ReadAt(0, h, 8) && std::memcmp(h, Signature, 8) == 0;
}

bool TGUEDriver::Analyse(bool) {
  ResetResult();
  FoundSize = 65536;
  return true;
}
