#include "recognition/graphics/coreldraw.h"

#include <string>

#include "platform/bytes.h"

namespace {

bool IsCorelHeader(const uint8_t* H) { return BytesAre(H, "RIFF", 4) && BytesAre(H + 8, "CDR", 3); }

}  // namespace

TCORELDriver::TCORELDriver() {
  Info.Name = "COREL Draw Driver";
  Info.ShortName = "COREL";
  Info.Description = "COREL Draw file";
  Info.Extension = "cdr";
  Info.ImageIndex = 65;
  Info.PreviewKind = pkNone;
  Info.MaxSize = 1024;
  Category = dcGraphics;
  Info.Selected = false;
  SubIndex = 0;
  SkipFound = false;
}

bool TCORELDriver::MayMatch(const uint8_t* Head, int64_t Length) const {
  return Length >= 12 && IsCorelHeader(Head);
}

bool TCORELDriver::Identify(bool) {
  uint8_t h[12];
  return ReadAt(0, h, 12) && IsCorelHeader(h);
}

bool TCORELDriver::Analyse(bool) {
  ResetResult();
  uint8_t h[12];
  ReadAt(0, h, 12);
  FoundSize = int64_t{GetLE32(h + 4)} + 8;
  Details.AddString("Version", std::string(1, static_cast<char>(h[11])));
  return true;
}
