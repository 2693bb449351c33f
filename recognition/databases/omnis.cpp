#include "recognition/databases/omnis.h"

#include "platform/bytes.h"

namespace {

constexpr int64_t Page = 512;

// The start of the first page; bytes 510 and 511 (both FF) are checked by Identify alone.
bool IsOmnisStart(const uint8_t* H) {
  if (H[0] != '*' && H[0] != ',') return false;
  if (H[1] != 1 || H[9] != 1 || H[10] != 0 || H[11] != 1) return false;
  for (int i = 2; i <= 8; ++i)
    if (H[i] != 0) return false;
  return true;
}

// Every page ends with a marker byte written twice.
bool IsPageMarker(uint8_t M) { return M == 0 || M == 129 || M == 130 || M >= 250; }

}  // namespace

TOMNISDriver::TOMNISDriver() {
  Info.Name = "Omnis Database Driver";
  Info.ShortName = "Omnis";
  Info.Description = "Omnis Database file";
  Info.Extension = "df1";
  Info.ExtensionList = "df1;lbr;ohf;lbs";
  Info.ImageIndex = 66;
  Info.PreviewKind = pkNone;
  Info.MaxSize = 20971520;
  Category = dcDatabases;
  Info.Selected = false;
  SubIndex = 0;
  SkipFound = true;
}

bool TOMNISDriver::MayMatch(const uint8_t* Head, int64_t Length) const {
  return Length >= 12 && IsOmnisStart(Head);
}

bool TOMNISDriver::Identify(bool) {
  FoundSize = 0;
  uint8_t p[Page];
  return ReadAt(0, p, Page) && IsOmnisStart(p) && p[510] == 0xFF && p[511] == 0xFF;
}

bool TOMNISDriver::Analyse(bool Quick) {
  ResetResult();
  int64_t pages = 0, expected = 0;
  for (;; ++pages) {
    uint8_t p[Page];
    if (!ReadAt(pages * Page, p, Page)) break;
    const uint8_t marker = p[511];
    if (p[510] != marker || !IsPageMarker(marker)) break;
    if (pages == 0 && marker == 255) {
      if (p[0] == '*') Details.AddString("Version", "7");
      if (p[0] == ',') Details.AddString("Version", "Studio");
      expected = GetBE16(p + 82);
    } else if (pages == 1 && marker == 253) {
      // The data file's name: a length byte at 452 and its printable bytes behind it, read no
      // further than the page's contents (the marker pair at 510 is not part of it).
      const int n = p[452];
      if (n > 0) {
        std::string id;
        for (int i = 453; i <= 452 + n && i < 510; ++i)
          if (p[i] >= 0x20) id.push_back(static_cast<char>(p[i]));
        Details.AddString("ID", id);
      }
    }
  }
  FoundSize = pages * Page;
  Details.AddInteger("Number of Pages", expected);
  Details.AddInteger("Expected Size", expected * Page);
  Details.AddFloat("Recovered Size", static_cast<double>(FoundSize));
  return Quick || FoundSize > 4096;
}
