#include "recognition/documents/help.h"

#include "platform/bytes.h"
#include "platform/codepage.h"

namespace {

constexpr int64_t HeaderSize = 16;

// The magic, and a file size beyond the start of the internal directory.
bool IsHelpHeader(const uint8_t* H) {
  return GetLE32(H) == 0x00035F3F && GetLE32(H + 12) > GetLE32(H + 4);
}

}  // namespace

THELPDriver::THELPDriver() {
  Info.Name = "HELP Driver";
  Info.ShortName = "HELP";
  Info.Description = Utf8ToAnsi("ヘルプ");
  Info.Extension = "hlp";
  Info.ImageIndex = 77;
  Info.PreviewKind = pkNone;
  Info.MaxSize = 1024;
  Category = dcDocuments;
  Info.Selected = false;
  SkipFound = false;
}

bool THELPDriver::MayMatch(const uint8_t* Head, int64_t Length) const {
  return Length >= HeaderSize && IsHelpHeader(Head);
}

bool THELPDriver::Identify(bool) {
  uint8_t h[HeaderSize];
  return ReadAt(0, h, HeaderSize) && IsHelpHeader(h);
}

bool THELPDriver::Analyse(bool) {
  ResetResult();
  uint8_t h[HeaderSize];
  if (!ReadAt(0, h, HeaderSize)) return false;
  // The header's 32-bit file size, taken whole (the sweep bounds it by the volume).
  FoundSize = GetLE32(h + 12);
  Details.AddFloat("Filesize", static_cast<double>(FoundSize));
  return true;
}
