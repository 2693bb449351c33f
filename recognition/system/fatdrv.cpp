#include "recognition/system/fatdrv.h"

#include <cstring>

namespace {

// "." and ".." padded with blanks to the 11 bytes of a short name, at entries 0 and 1.
bool IsDotEntries(const uint8_t* H) {
  return std::memcmp(H, ".          ", 11) == 0 && std::memcmp(H + 32, "..         ", 11) == 0;
}

}  // namespace

TFATDriver::TFATDriver() {
  Info.Name = "FAT Driver";
  Info.ShortName = "FAT";
  Info.Description = "FAT";
  Info.Extension = "fat";
  Info.ImageIndex = -1;
  Info.PreviewKind = pkNone;
  Info.MaxSize = 1024;
  Category = dcSystem;
  Info.Selected = false;
  SubIndex = 0;
  SkipFound = false;
  Priority = 50;
  Listed = false;
}

bool TFATDriver::MayMatch(const uint8_t* Head, int64_t Length) const {
  return Length >= 64 && IsDotEntries(Head);
}

bool TFATDriver::Identify(bool) {
  uint8_t h[64];
  return ReadAt(0, h, sizeof h) && IsDotEntries(h);
}

bool TFATDriver::Analyse(bool) {
  ResetResult();
  return true;
}
