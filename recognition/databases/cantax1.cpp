#include "recognition/databases/cantax1.h"

namespace {

constexpr int64_t HeaderSize = 6;

bool IsT1Header(const uint8_t* H) {
  return H[0] == 0x06 && H[1] == 0x00 && H[3] == ':' && H[5] == '=';
}

// Upper case of the letters a-z; other bytes (code-page letters among them) stay.
std::string Upper(std::string S) {
  for (char& c : S)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return S;
}

}  // namespace

TCAN1Driver::TCAN1Driver() {
  Info.Name = "CANTAX1 Driver";
  Info.ShortName = "CanTax1";
  Info.Description = "CanTax T1 Personal";
  Info.Extension = "p00";
  Info.ExtensionList = "p96;p97;p98;p99;p00;p01;p02;p03;p04;p05;p06;p07";
  Info.ImageIndex = 86;
  Info.PreviewKind = pkNone;
  Info.MaxSize = 262144;
  Category = dcDatabases;
  Info.Selected = false;
  SubIndex = 0;
  SkipFound = false;
}

bool TCAN1Driver::MayMatch(const uint8_t* Head, int64_t Length) const {
  return Length >= HeaderSize && IsT1Header(Head);
}

// FoundSize is left as it was.
bool TCAN1Driver::Identify(bool) {
  uint8_t h[HeaderSize];
  return ReadAt(0, h, HeaderSize) && IsT1Header(h);
}

bool TCAN1Driver::Analyse(bool) {
  ResetResult();
  // The taxpayer's name at 17: the last name up to a control byte (12 or less; blanks and
  // other low bytes skipped), then the first name, letters above 40 hex up to the first byte
  // that is not one. Both loops end at the end of the stream too.
  std::string last, first;
  uint8_t c;
  bool more = ReadAt(17, &c, 1);
  while (more) {
    if (c > 0x20) last.push_back(static_cast<char>(c));
    if (c <= 12) break;
    more = ReadNext(&c, 1);
  }
  while (more && ReadNext(&c, 1) && c > 0x40) first.push_back(static_cast<char>(c));
  Details.AddString("First Name", Upper(first));
  Details.AddString("Last Name", Upper(last));
  FoundSize = 262144;
  return true;
}
