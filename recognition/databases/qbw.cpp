#include "recognition/databases/qbw.h"

#include "platform/bytes.h"

namespace {

constexpr int64_t HeaderSize = 100;

bool IsQbwHeader(const uint8_t* H) {
  return GetLE32(H + 4) == 86 && GetLE32(H + 8) == 1 && BytesAre(H + 96, "MAUI", 4);
}

}  // namespace

TQBWDriver::TQBWDriver() {
  Info.Name = "Quickbooks QBW Driver";
  Info.ShortName = "Quickbooks";
  Info.Description = "Quickbooks QBW file";
  Info.Extension = "qbw";
  Info.ImageIndex = 64;
  Info.PreviewKind = pkNone;
  Info.MaxSize = 1024;
  Category = dcDatabases;
  Info.Selected = false;
  SubIndex = 0;
  SkipFound = false;
}

// The signature at 96 lies beyond the first 64 bytes; the two numbers at 4 and 8 do not.
bool TQBWDriver::MayMatch(const uint8_t* Head, int64_t Length) const {
  return Length >= 12 && GetLE32(Head + 4) == 86 && GetLE32(Head + 8) == 1;
}

bool TQBWDriver::Identify(bool) {
  FoundSize = 0;
  uint8_t h[HeaderSize];
  return ReadAt(0, h, HeaderSize) && IsQbwHeader(h);
}

bool TQBWDriver::Analyse(bool) {
  ResetResult();
  // No length in the header: a fixed size of 10 MiB is taken.
  FoundSize = 10485760;
  return true;
}
