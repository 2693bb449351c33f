#include "recognition/documents/wordperfect.h"

#include <cstring>

#include "platform/bytes.h"

namespace {

constexpr int64_t PrefixSize = 24;

bool IsPrefix(const uint8_t* H) {
  return std::memcmp(H, "\xFFWPC", 4) == 0 && GetLE16(H + 14) == 0x0200 && H[8] == 1;
}

const char* TypeText(uint8_t FileType) {
  switch (FileType) {
    case 10: return "WordPerfect document";
    case 11: return "Dictionary file";
    case 12: return "Thesaurus file";
    case 13: return "Block";
    case 14: return "Rectangular block";
    case 15: return "Column block";
    case 16: return "Printer resource file (.PRS)";
    case 17: return "Setup file";
    case 19: return "Printer resource file (.ALL)";
    case 20: return "Display resource file (.DRS)";
    case 21: return "Overlay file (WP.FIL)";
    case 22: return "WP graphic file (.WPG)";
    case 23: return "Hyphenation code module";
    case 24: return "Hyphenation data module";
    case 25: return "Macro resource file (.MRS)";
    case 26: return "Graphics screen-driver file (.VRS)";
    case 27: return "Hyphenation lex module";
    case 28: return "Printer Q codes";
    case 29: return "Spell code module";
    case 30: return "WP.QRS file (WP 5.1 equation resource file)";
    case 32: return "VAX.SET";
    case 33: return "Spell code module rules";
    case 34: return "Dictionary rules";
    case 36: return ".WPD files";
    case 37: return "Rhymer word file";
    case 38: return "Rhymer pronunciation file";
    case 41: return "WP 51.INS file";
    case 42: return "Mouse driver for WP5.1";
    case 43: return "UNIX setup file for WP5.0";
    case 44: return "Macintosh WP2.0 document";
    case 45: return "VAX file (WP4.2 document)";
    case 46: return "External spell code module";
    case 47: return "External spell dictionary";
    case 48: return "Macintosh SOFT graphics file";
    case 51: return "WPWin 5.1 Application Resource Library added for WPWin 5.1";
    default: return nullptr;
  }
}

}  // namespace

TWPDriver::TWPDriver() {
  Info.Name = "WordPerfect Driver";
  Info.ShortName = "WP6-7";
  Info.Description = "WordPerfect 6 and 7";
  Info.Extension = "wpd";
  Info.ExtensionList = "wpd;wcm;wpt";
  Info.ImageIndex = 53;
  Info.PreviewKind = pkNone;
  Info.MaxSize = 1024;
  Category = dcDocuments;
  Info.Selected = false;
  SkipFound = false;
}

bool TWPDriver::MayMatch(const uint8_t* Head, int64_t Length) const {
  return Length >= PrefixSize && IsPrefix(Head);
}

bool TWPDriver::Identify(bool) {
  FoundSize = 0;
  uint8_t h[PrefixSize];
  return ReadAt(0, h, PrefixSize) && IsPrefix(h);
}

bool TWPDriver::Analyse(bool) {
  ResetResult();
  uint8_t h[PrefixSize];
  ReadAt(0, h, PrefixSize);
  // The prefix's 32-bit file size, taken whole (the sweep bounds it by the volume).
  FoundSize = GetLE32(h + 20);
  if (h[10] == 2 && h[11] == 1) Details.AddInteger("Version", 6);
  if (h[10] == 2 && h[11] == 2) Details.AddInteger("Version", 7);
  if (const char* type = TypeText(h[9])) Details.AddString("Type", type);
  Details.AddString("Encrypted", GetLE16(h + 12) != 0 ? "Yes" : "No");
  return true;
}
