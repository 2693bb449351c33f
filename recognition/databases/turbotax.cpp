#include "recognition/databases/turbotax.h"

namespace {

constexpr int64_t HeaderSize = 10;

bool IsTaxHeader(const uint8_t* H) { return H[0] == 0xC0 && H[1] == 0x45 && H[2] < 16; }

}  // namespace

TTAXDriver::TTAXDriver() {
  Info.Name = "TurboTax Driver";
  Info.ShortName = "TurboTax";
  Info.Description = "TurboTax file";
  Info.Extension = "tax";
  Info.ImageIndex = 91;
  Info.PreviewKind = pkNone;
  Info.MaxSize = 10485760;
  Category = dcDatabases;
  Info.Selected = false;
  SubIndex = 0;
  SkipFound = false;
}

bool TTAXDriver::MayMatch(const uint8_t* Head, int64_t Length) const {
  return Length >= HeaderSize && IsTaxHeader(Head);
}

// FoundSize is left as it was.
bool TTAXDriver::Identify(bool) {
  uint8_t h[HeaderSize];
  return ReadAt(0, h, HeaderSize) && IsTaxHeader(h);
}

bool TTAXDriver::Analyse(bool Quick) {
  ResetResult();
  uint8_t h[HeaderSize];
  ReadAt(0, h, HeaderSize);
  // The return's title: a length byte at 9 and the text behind it.
  const int n = h[9];
  if (n > 0) {
    std::string title;
    for (int i = 0; i < n; ++i) {
      uint8_t c;
      if (!ReadNext(&c, 1)) break;
      title.push_back(static_cast<char>(c));
    }
    Details.AddString("Title", title);
  }
  if (Quick) {
    FoundSize = 1048576;
    return true;
  }
  // The file ends with the bytes 00 01 C1 C1; the size is taken as the match's offset + 1.
  const int64_t found = FindBytes({0x00, 0x01, 0xC1, 0xC1});
  if (found < 0) return false;
  FoundSize = found;
  Details.AddFloat("Filesize", static_cast<double>(FoundSize));
  return true;
}
