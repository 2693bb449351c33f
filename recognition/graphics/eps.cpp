#include "recognition/graphics/eps.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/bytes.h"

namespace {

constexpr int64_t BinaryHeaderSize = 30;

bool IsBinaryMagic(const uint8_t* H) {
  return H[0] == 0xC5 && H[1] == 0xD0 && H[2] == 0xD3 && H[3] == 0xC6;
}
// Both a WMF and a TIFF preview: such a header is not taken.
bool HasBothPreviews(const uint8_t* H) {
  const bool wmf = GetLE32(H + 12) != 0 || GetLE32(H + 16) != 0;
  const bool tiff = GetLE32(H + 20) != 0 || GetLE32(H + 24) != 0;
  return wmf && tiff;
}
bool IsTextStart(const uint8_t* H) { return BytesAre(H, "%!PS-Adobe", 10); }

std::vector<uint8_t> Pattern(const char* Text) {
  return std::vector<uint8_t>(Text, Text + std::char_traits<char>::length(Text));
}

}  // namespace

TEPSDriver::TEPSDriver() {
  Info.Name = "EPS Driver";
  Info.ShortName = "Eps";
  Info.Description = "Encapsulated Postscript file";
  Info.Extension = "eps";
  Info.ImageIndex = 26;
  Info.PreviewKind = pkPicture;
  Category = dcGraphics;
  Info.Selected = false;
  SubIndex = 0;
  SkipFound = false;
}

bool TEPSDriver::MayMatch(const uint8_t* Head, int64_t Length) const {
  return Length >= 10 && (IsBinaryMagic(Head) || IsTextStart(Head));
}

bool TEPSDriver::Identify(bool) {
  FoundSize = 0;
  uint8_t h[BinaryHeaderSize];
  if (ReadAt(0, h, BinaryHeaderSize) && IsBinaryMagic(h) && !HasBothPreviews(h)) return true;
  return ReadAt(0, h, 10) && IsTextStart(h);
}

void TEPSDriver::AddDocumentComments(int64_t Start) {
  static const struct {
    const char* Pattern;
    const char* Detail;
  } comments[] = {{"%%CreationDate:", "Creation Date"}, {"%%Creator:", "Creator"},
                  {"%%Title:", "Title"}};
  for (const auto& c : comments) {
    Stream->Seek(Start, soBeginning);
    const std::vector<uint8_t> p = Pattern(c.Pattern);
    const int64_t r = FindBytes(p);
    if (r < 0) continue;
    std::string value;
    ReadString(r - 1 + static_cast<int64_t>(p.size()), '\r', value);
    // A file with line feeds only ends the value at its line feed.
    const size_t lf = value.find('\n');
    if (lf != std::string::npos) value.resize(lf);
    Details.AddString(c.Detail, value);
  }
}

bool TEPSDriver::Analyse(bool Quick) {
  ResetResult();
  if (!Stream) return false;
  uint8_t h[BinaryHeaderSize];
  ReadAt(0, h, BinaryHeaderSize);
  if (IsBinaryMagic(h)) {
    if (HasBothPreviews(h)) return true;
    // The file ends with the last of its sections.
    int64_t end = BinaryHeaderSize;
    for (int i = 0; i < 3; ++i) {
      const int64_t offset = GetLE32(h + 4 + 8 * i), length = GetLE32(h + 8 + 8 * i);
      if (offset != 0 || length != 0) end = std::max(end, offset + length);
    }
    FoundSize = end;
    if (Quick) return true;
    AddDocumentComments(GetLE32(h + 4));
    return true;
  }
  if (IsTextStart(h)) {
    // The end comment starts a line: an "%%EOF" inside a line (a PostScript string, say) is
    // passed over.
    const std::vector<uint8_t> eof = Pattern("%%EOF");
    int64_t r = -1;
    for (int64_t from = 0;; from = r) {
      Stream->Seek(from, soBeginning);
      r = FindBytes(eof);
      uint8_t before = '\n';
      if (r < 0 || r == 1 || (Stream->ReadAt(r - 2, &before, 1) == 1 &&
                              (before == '\r' || before == '\n')))
        break;
    }
    if (r >= 0) {
      // "%%EOF" and the line end that follows it: CR LF, CR, LF or none.
      int64_t end = r - 1 + 5;
      uint8_t e[2];
      const int64_t got = Stream->ReadAt(end, e, 2);
      if (got >= 1 && e[0] == '\r') {
        ++end;
        if (got == 2 && e[1] == '\n') ++end;
      } else if (got >= 1 && e[0] == '\n') {
        ++end;
      }
      FoundSize = end;
    }
    AddDocumentComments(0);
    return true;
  }
  return true;
}
