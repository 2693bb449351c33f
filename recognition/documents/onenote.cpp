#include "recognition/documents/onenote.h"

#include <cstring>

namespace {

constexpr int64_t HeadSize = 16;
// The file-type identifier of a OneNote section file.
constexpr uint8_t Head[HeadSize] = {0xE4, 0x52, 0x5C, 0x7B, 0x8C, 0xD8, 0xA7, 0x4D,
                                    0xAE, 0xB1, 0x53, 0x78, 0xD0, 0x29, 0x96, 0xD3};

bool IsHead(const uint8_t* H) { return std::memcmp(H, Head, HeadSize) == 0; }

}  // namespace

TONEDriver::TONEDriver() {
  Info.Name = "OneNote Driver";
  Info.ShortName = "OneNote";
  Info.Description = "Microsoft OneNote file";
  Info.Extension = "one";
  Info.ImageIndex = 83;
  Info.PreviewKind = pkNone;
  Info.MaxSize = 10485760;
  Category = dcDocuments;
  Info.Selected = false;
  SkipFound = false;
}

bool TONEDriver::MayMatch(const uint8_t* H, int64_t Length) const {
  return Length >= HeadSize && IsHead(H);
}

bool TONEDriver::Identify(bool) {
  FoundSize = 0;
  uint8_t h[HeadSize];
  return ReadAt(0, h, HeadSize) && IsHead(h);
}

bool TONEDriver::Analyse(bool) {
  ResetResult();
  FoundSize = 10485760;
  return true;
}
