#include "recognition/mail/wab.h"

#include <cstring>

#include "platform/bytes.h"

namespace {

constexpr int64_t HeaderSize = 124;
const uint8_t Signature[8] = {0x9C, 0xCB, 0xCB, 0x8D, 0x13, 0x75, 0xD2, 0x11};

}  // namespace

TWABDriver::TWABDriver() {
  Info.Name = "WAB Driver";
  Info.ShortName = "Outlook Address";
  Info.Description = "Outlook Address file";
  Info.Extension = "wab";
  Info.ImageIndex = 74;
  Info.PreviewKind = pkNone;
  Info.MaxSize = 1024;
  Category = dcEmail;
  Info.Selected = false;
  SubIndex = 0;
  SkipFound = false;
}

bool TWABDriver::MayMatch(const uint8_t* Head, int64_t Length) const {
  return Length >= 56 && std::memcmp(Head, Signature, 8) == 0 && GetLE32(Head + 36) != 0 &&
         GetLE32(Head + 52) != 0;
}

bool TWABDriver::Identify(bool) {
  FoundSize = 0;
  uint8_t h[HeaderSize];
  return ReadAt(0, h, HeaderSize) && MayMatch(h, HeaderSize);
}

bool TWABDriver::Analyse(bool) {
  ResetResult();
  uint8_t h[HeaderSize];
  if (!ReadAt(0, h, HeaderSize) || std::memcmp(h, Signature, 8) != 0) return false;
  FoundSize = 1048576;
  return true;
}
