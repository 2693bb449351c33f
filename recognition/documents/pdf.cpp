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
  if (!Stream) return -1;
  int64_t pos = std::max<int64_t>(From, 0);
  // Bytes from which an earlier candidate's search of the same free space found no marker are
  // not searched again.
  const uint64_t key = 0x2525454F46000000ull;  // "%%EOF"
  const int64_t start = pos;
  pos = std::max(pos, Stream->KnownClean(key, pos));
  while (pos + EndMarkerLength <= size) {
    // The block last read is searched again before anything is read: the updates of one file
    // lie close together.
    if (!(Block.Stream == Stream && Block.Size == size && pos >= Block.Start &&
          pos + EndMarkerLength <= Block.Start + static_cast<int64_t>(Block.Bytes.size()))) {
      const int64_t want = std::min(size - pos, BlockBytes);
      Block.Bytes.resize(static_cast<size_t>(want));
      Block.Bytes.resize(static_cast<size_t>(
          std::max<int64_t>(Stream->ReadAt(pos, Block.Bytes.data(), want), 0)));
      Block.Start = pos;
      Block.Stream = Stream;
      Block.Size = size;
      if (static_cast<int64_t>(Block.Bytes.size()) < EndMarkerLength) break;
    }
    const auto from = Block.Bytes.begin() + (pos - Block.Start);
    const auto hit = std::search(from, Block.Bytes.end(), EndMarker, EndMarker + EndMarkerLength);
    if (hit != Block.Bytes.end()) return Block.Start + (hit - Block.Bytes.begin());
    const int64_t blockEnd = Block.Start + static_cast<int64_t>(Block.Bytes.size());
    if (blockEnd >= size) {
      pos = size - (EndMarkerLength - 1);
      break;
    }
    // The next block overlaps by the marker's length less one, so a marker across a boundary
    // is seen.
    pos = blockEnd - (EndMarkerLength - 1);
    Block.Bytes.clear();
  }
  // Markers that start before pos were looked for: none is there.
  if (pos > start) Stream->MarkClean(key, start, pos);
  return -1;
}

void TPDFDriver::Peek(int64_t Pos, uint8_t* Buffer, int64_t Count) {
  // Served from the block the marker search holds when it is there, read otherwise.
  if (Block.Stream == Stream && Block.Size == StreamSize() && Pos >= Block.Start &&
      Pos + Count <= Block.Start + static_cast<int64_t>(Block.Bytes.size())) {
    std::memcpy(Buffer, Block.Bytes.data() + (Pos - Block.Start), static_cast<size_t>(Count));
    return;
  }
  ReadAt(Pos, Buffer, Count);
}

int64_t TPDFDriver::SkipLineBreaks(int64_t End) {
  const int64_t size = StreamSize();
  uint8_t b[64];
  while (End < size) {
    const int64_t want = std::min<int64_t>(size - End, sizeof b);
    Peek(End, b, want);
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
    Peek(Pos, b, want);
    int64_t i = 0;
    while (i < want && (b[i] == ' ' || b[i] == '\t' || b[i] == 0x0D || b[i] == 0x0A || b[i] == 0x0C))
      ++i;
    Pos += i;
    if (i == want) continue;
    Peek(Pos, b, std::min<int64_t>(size - Pos, sizeof b));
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
  Block = {};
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
