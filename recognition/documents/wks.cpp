#include "recognition/documents/wks.h"

#include <algorithm>
#include <cstring>

#include "platform/bytes.h"

namespace {

constexpr int64_t HeadSize = 8;
// A beginning-of-file record of length 2 holding 0x0404, then a record of type 0x5405.
constexpr uint8_t Head[HeadSize] = {0xFF, 0x00, 0x02, 0x00, 0x04, 0x04, 0x05, 0x54};
constexpr int64_t LongestRecord = 4096;

bool IsHead(const uint8_t* H) { return std::memcmp(H, Head, HeadSize) == 0; }

}  // namespace

TWKSDriver::TWKSDriver() {
  Info.Name = "WKS Spreadsheet Driver";
  Info.ShortName = "Works WKS";
  Info.Description = "MS Works Spreadsheet";
  Info.Extension = "wks";
  Info.ImageIndex = 95;
  Info.PreviewKind = pkNone;
  Info.MaxSize = 20971520;
  Category = dcDocuments;
  Info.Selected = false;
  SkipFound = false;
}

bool TWKSDriver::MayMatch(const uint8_t* H, int64_t Length) const {
  return Length >= HeadSize && IsHead(H);
}

bool TWKSDriver::Identify(bool) {
  FoundSize = 0;
  uint8_t h[HeadSize];
  return ReadAt(0, h, HeadSize) && IsHead(h);
}

bool TWKSDriver::Analyse(bool) {
  ResetResult();
  const int64_t size = StreamSize();
  // The walk goes from length field to length field: a record is a 16-bit type, a 16-bit
  // length and its data. It stops behind a length of 0 (the end-of-file record), behind a
  // length over 4 KiB (no such record is written) or at the end of the stream.
  int64_t pos = 2;
  int64_t stop = 0;
  for (;;) {
    uint8_t b[2];
    if (!ReadAt(pos, b, 2)) {
      stop = std::min(std::max(pos, int64_t{0}), size);
      break;
    }
    const int64_t length = GetLE16(b);
    pos += 2;
    if (length == 0 || length > LongestRecord) {
      stop = pos;
      break;
    }
    // The data, then the next record's type.
    pos += length + 2;
    if (pos > size) {
      stop = size;
      break;
    }
  }
  FoundSize = stop;
  if (FoundSize <= 512) return false;
  Details.AddFloat("Filesize", static_cast<double>(FoundSize));
  return true;
}
