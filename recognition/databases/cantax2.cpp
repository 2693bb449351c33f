#include "recognition/databases/cantax2.h"

namespace {

constexpr int64_t HeaderSize = 4;

bool IsT2Header(const uint8_t* H) {
  return H[0] == 0xFE && H[1] == 0x1A && H[2] == 0x1A && H[3] == 0x1D;
}

}  // namespace

TCAN2Driver::TCAN2Driver() {
  Info.Name = "CANTAX2 Driver";
  Info.ShortName = "CanTax2";
  Info.Description = "CanTax T2 Corporate";
  Info.Extension = "c00";
  Info.ExtensionList = "c96;c97;c98;c99;c00;c01;c02;c03;c04;c05;c06;c07";
  Info.ImageIndex = 85;
  Info.PreviewKind = pkNone;
  Info.MaxSize = 524288;
  Category = dcDatabases;
  Info.Selected = false;
  SubIndex = 0;
  SkipFound = false;
}

bool TCAN2Driver::MayMatch(const uint8_t* Head, int64_t Length) const {
  return Length >= HeaderSize && IsT2Header(Head);
}

// FoundSize is left as it was.
bool TCAN2Driver::Identify(bool) {
  uint8_t h[HeaderSize];
  return ReadAt(0, h, HeaderSize) && IsT2Header(h);
}

bool TCAN2Driver::Analyse(bool) {
  ResetResult();
  // The company name: a length byte at 8 and the name behind it (a length of 0 or 1 is no name).
  std::string company;
  uint8_t n;
  if (ReadAt(8, &n, 1) && n > 1) {
    for (int i = 0; i < n; ++i) {
      uint8_t c;
      if (!ReadNext(&c, 1)) break;
      company.push_back(static_cast<char>(c));
    }
  }
  Details.AddString("Company", company);
  FoundSize = 524288;
  return true;
}
