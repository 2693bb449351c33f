#include "recognition/graphics/smartdraw.h"

#include "platform/bytes.h"

namespace {

bool IsSmartDrawHeader(const uint8_t* H) { return BytesAre(H, "SMARTDRW\x01", 9); }

}  // namespace

TSDDriver::TSDDriver() {
  Info.Name = "SmartDraw Driver";
  Info.ShortName = "SmartDraw";
  Info.Description = "SmartDraw file";
  Info.Extension = "sdr";
  Info.ExtensionList = "sdr;sdt";
  Info.ImageIndex = 57;
  Info.PreviewKind = pkNone;
  Category = dcGraphics;
  Info.Selected = false;
  SubIndex = 0;
  SkipFound = false;
}

bool TSDDriver::MayMatch(const uint8_t* Head, int64_t Length) const {
  return Length >= 20 && IsSmartDrawHeader(Head);
}

bool TSDDriver::Identify(bool) {
  FoundSize = 0;
  uint8_t h[20];
  return ReadAt(0, h, 20) && IsSmartDrawHeader(h);
}

bool TSDDriver::Analyse(bool Quick) {
  ResetResult();
  uint8_t h[20];
  ReadAt(0, h, 20);
  Details.AddInteger("Version", GetLE16(h + 14));
  if (Quick) {
    FoundSize = 1048576;
    return true;
  }
  // The file ends with the sequence 40 20 40 01 40.
  const int64_t r = FindBytes({0x40, 0x20, 0x40, 0x01, 0x40});
  if (r < 0) return false;
  FoundSize = r - 1 + 5;
  return true;
}
