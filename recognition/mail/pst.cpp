#include "recognition/mail/pst.h"

#include <algorithm>

#include "platform/bytes.h"

namespace {

constexpr int64_t HeaderSize = 172;

bool IsPstHeader(const uint8_t* H) { return H[0] == '!' && H[1] == 'B' && H[2] == 'D' && H[3] == 'N'; }

}  // namespace

TPSTDriver::TPSTDriver() {
  Info.Name = "PST Driver";
  Info.ShortName = "PST";
  Info.Description = "Outlook Email file";
  Info.Extension = "pst";
  Info.ExtensionList = "pst;pab";
  Info.ImageIndex = 46;
  Info.PreviewKind = pkNone;
  Info.MaxSize = 10485760;
  Category = dcEmail;
  Info.Selected = false;
  SubIndex = 0;
  SkipFound = false;
}

bool TPSTDriver::MayMatch(const uint8_t* Head, int64_t Length) const {
  return Length >= 4 && IsPstHeader(Head);
}

bool TPSTDriver::Identify(bool) {
  FoundSize = 0;
  uint8_t h[HeaderSize];
  return ReadAt(0, h, HeaderSize) && IsPstHeader(h);
}

bool TPSTDriver::Analyse(bool) {
  ResetResult();
  uint8_t h[HeaderSize];
  if (!ReadAt(0, h, HeaderSize) || !IsPstHeader(h)) return false;
  // The header's own size field; only the header itself was seen to hold.
  FoundSize = GetLE32(h + 168);
  HeldSize = std::min(FoundSize, HeaderSize);
  return true;
}
