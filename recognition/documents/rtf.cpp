#include "recognition/documents/rtf.h"

#include <algorithm>

namespace {

constexpr int64_t SniffBytes = 1024;
constexpr char Marker[] = "{\\RTF";
constexpr int64_t MarkerLength = 5;

// The bytes from Start on agree with the marker, upper-cased, as far as they go (at most the
// marker's length); Whole: the marker is there in full.
bool AgreesWithMarker(const uint8_t* B, int64_t Start, int64_t End, bool Whole) {
  int64_t i = 0;
  for (; i < MarkerLength && Start + i < End; ++i) {
    uint8_t c = B[Start + i];
    if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 'a' + 'A');
    if (c != static_cast<uint8_t>(Marker[i])) return false;
  }
  return !Whole || i == MarkerLength;
}

int64_t SkipLeadingBlanks(const uint8_t* B, int64_t End) {
  int64_t i = 0;
  while (i < End && B[i] <= 0x20) ++i;
  return i;
}

}  // namespace

TRTFDriver::TRTFDriver() : TTextRunDriver(TTextClass::Plain) {
  Info.Name = "RTF Driver";
  Info.ShortName = "RTF";
  Info.Description = "Rich Text Document";
  Info.Extension = "rtf";
  Info.ImageIndex = 20;
  Info.PreviewKind = pkRTF;
  Info.MaxSize = 1048576;
  Category = dcDocuments;
  Info.Selected = false;
  SkipFound = true;
  Priority = 95;
}

bool TRTFDriver::MayMatch(const uint8_t* Head, int64_t Length) const {
  if (!TTextRunDriver::MayMatch(Head, Length)) return false;
  return AgreesWithMarker(Head, SkipLeadingBlanks(Head, Length), Length, false);
}

bool TRTFDriver::Identify(bool) {
  FoundSize = 0;
  if (!LeadsWithText()) return false;
  uint8_t b[SniffBytes];
  const int64_t n = std::min(StreamSize(), SniffBytes);
  ReadAt(0, b, n);
  return AgreesWithMarker(b, SkipLeadingBlanks(b, n), n, true);
}

bool TRTFDriver::Analyse(bool) {
  ResetResult();
  FoundSize = TextLength();
  Details.AddFloat("Filesize", static_cast<double>(FoundSize));
  return true;
}
