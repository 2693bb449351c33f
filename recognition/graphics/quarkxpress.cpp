#include "recognition/graphics/quarkxpress.h"

#include <string>

#include "platform/bytes.h"

namespace {

bool IsQuarkHeader(const uint8_t* H) {
  return H[0] == 0 && H[1] == 0 && (BytesAre(H + 2, "II", 2) || BytesAre(H + 2, "MM", 2)) &&
         BytesAre(H + 4, "XPR", 3);
}

}  // namespace

TQXDDriver::TQXDDriver() {
  Info.Name = "QuarkXPress Driver";
  Info.ShortName = "QuarkXPress";
  Info.Description = "QuarkXPress file";
  Info.Extension = "qxd";
  Info.ImageIndex = 67;
  Info.PreviewKind = pkNone;
  Info.MaxSize = 1024;
  Category = dcGraphics;
  Info.Selected = false;
  SubIndex = 0;
  SkipFound = false;
}

bool TQXDDriver::MayMatch(const uint8_t* Head, int64_t Length) const {
  return Length >= 9 && IsQuarkHeader(Head);
}

bool TQXDDriver::Identify(bool) {
  FoundSize = 0;
  uint8_t h[9];
  return ReadAt(0, h, 9) && IsQuarkHeader(h);
}

bool TQXDDriver::Analyse(bool) {
  ResetResult();
  uint8_t h[9];
  ReadAt(0, h, 9);
  Details.AddString("Ver. ID", std::string(1, static_cast<char>(h[7])));
  FoundSize = 10485760;
  return true;
}
