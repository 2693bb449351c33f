#include "recognition/documents/pdf.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr int64_t BlockBytes = 65536;
constexpr char EndMarker[] = "%%EOF";
constexpr int64_t EndMarkerLength = 5;

bool IsPdfHeader(const uint8_t* H) { return std::memcmp(H, "%PDF", 4) == 0; }

bool StartsWith(const uint8_t* B, int64_t Length, const char* Word) {
  const int64_t n = static_cast<int64_t>(std::strlen(Word));
  return Length >= n && std::memcmp(B, Word, static_cast<size_t>(n)) == 0;
}

}  // namespace

TPDFDriver::TPDFDriver() {
  Info.Name = "PDF Driver";
  Info.ShortName = "PDF";
  Info.Description = "PDF document";
  Info.Extension = "pdf";
  Info.ImageIndex = 25;
  Info.PreviewKind = pkPDF;
  Info.MaxSize = 10485760;
  Category = dcDocuments;
  Info.Selected = true;
  SkipFound = false;
  Priority = 5;
}

bool TPDFDriver::MayMatch(const uint8_t* Head, int64_t Length) const {
  return Length >= 4 && IsPdfHeader(Head);
}

bool TPDFDriver::Identify(bool) {
  FoundSize = 0;
  uint8_t h[4];
  return ReadAt(0, h, 4) && IsPdfHeader(h);
}

int64_t TPDFDriver::FindEndMarker(int64_t From) {
  const int64_t size = StreamSize();
  std::vector<uint8_t> block;
  // Blocks overlap by the marker's length less one, so a marker across a boundary is seen.
  for (int64_t pos = std::max<int64_t>(From, 0); pos + EndMarkerLength <= size;) {
    const int64_t want = std::min(size - pos, BlockBytes);
    block.resize(static_cast<size_t>(want));
    const bool whole = ReadAt(pos, block.data(), want);
    const auto hit = std::search(block.begin(), block.end(), EndMarker, EndMarker + EndMarkerLength);
    if (hit != block.end()) return pos + (hit - block.begin());
    if (!whole || pos + want >= size) break;
    pos += want - (EndMarkerLength - 1);
  }
  return -1;
}

int64_t TPDFDriver::SkipLineBreaks(int64_t End) {
  const int64_t size = StreamSize();
  uint8_t b[64];
  while (End < size) {
    const int64_t want = std::min<int64_t>(size - End, sizeof b);
    ReadAt(End, b, want);
    int64_t i = 0;
    while (i < want && (b[i] == 0x0D || b[i] == 0x0A)) ++i;
    End += i;
    if (i < want) break;
  }
  return End;
}

int64_t TPDFDriver::UpdateStart(int64_t Pos) {
  const int64_t size = StreamSize();
  uint8_t b[64];
  while (Pos < size) {
    const int64_t want = std::min<int64_t>(size - Pos, sizeof b);
    ReadAt(Pos, b, want);
    int64_t i = 0;
    while (i < want && (b[i] == ' ' || b[i] == '\t' || b[i] == 0x0D || b[i] == 0x0A || b[i] == 0x0C))
      ++i;
    Pos += i;
    if (i == want) continue;
    ReadAt(Pos, b, std::min<int64_t>(size - Pos, sizeof b));
    const int64_t left = std::min<int64_t>(size - Pos, sizeof b);
    // An object ("12 0 obj"), a cross-reference table or stream, or a trailer.
    if ((b[0] >= '0' && b[0] <= '9') || StartsWith(b, left, "xref") ||
        StartsWith(b, left, "trailer") || StartsWith(b, left, "startxref"))
      return Pos;
    return -1;
  }
  return -1;
}

bool TPDFDriver::Analyse(bool Quick) {
  ResetResult();
  uint8_t v[3];
  if (ReadAt(5, v, 3)) Details.AddString("Version", std::string(reinterpret_cast<char*>(v), 3));
  if (Quick) {
    FoundSize = 1048576;
    return true;
  }
  int64_t marker = FindEndMarker(8);
  if (marker < 0) {
    Damaged = true;
    return false;
  }
  // The file ends behind the line break of the last "%%EOF" that nothing follows: an
  // incremental update appends a body, a cross-reference section and a trailer behind the
  // first one, and ends with a marker of its own. An update cut off before its marker leaves
  // the file at the last whole one.
  int64_t end = SkipLineBreaks(marker + EndMarkerLength);
  for (;;) {
    const int64_t update = UpdateStart(end);
    if (update < 0) break;
    marker = FindEndMarker(update);
    if (marker < 0) break;
    end = SkipLineBreaks(marker + EndMarkerLength);
  }
  SkipFound = false;
  FoundSize = end;
  return end > 0;
}
