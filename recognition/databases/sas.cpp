#include "recognition/databases/sas.h"

#include <cstring>

#include "platform/bytes.h"

namespace {

constexpr int64_t HeaderSize = 156;

bool IsSasHeader(const uint8_t* H) {
  static const uint8_t Magic[4] = {0xC2, 0xEA, 0x81, 0x60};
  return GetLE32(H) == 0 && GetLE32(H + 4) == 0 && GetLE32(H + 8) == 0 &&
         std::memcmp(H + 12, Magic, 4) == 0;
}

}  // namespace

TSASDriver::TSASDriver() {
  Info.Name = "SAS Driver";
  Info.ShortName = "SAS";
  Info.Description = "SAS Data file";
  Info.Extension = "sas7bdat";
  Info.ImageIndex = 37;
  Info.PreviewKind = pkNone;
  Info.MaxSize = 1024;
  Category = dcDatabases;
  Info.Selected = false;
  SubIndex = 0;
  SkipFound = false;
}

bool TSASDriver::MayMatch(const uint8_t* Head, int64_t Length) const {
  return Length >= 16 && IsSasHeader(Head);
}

bool TSASDriver::Identify(bool) {
  FoundSize = 0;
  uint8_t h[HeaderSize];
  return ReadAt(0, h, HeaderSize) && IsSasHeader(h);
}

bool TSASDriver::Analyse(bool) {
  ResetResult();
  uint8_t h[HeaderSize];
  ReadAt(0, h, HeaderSize);
  if (BytesAre(h + 84, "SAS FILE", 8)) {
    // The data set name, blank-padded: spaces and control characters cut at both ends.
    int begin = 92, end = 92 + 64;
    while (begin < end && h[begin] <= ' ') ++begin;
    while (end > begin && h[end - 1] <= ' ') --end;
    Details.AddString("Filename", std::string(reinterpret_cast<const char*>(h + begin),
                                              static_cast<size_t>(end - begin)));
  }
  // The format keeps no file length in its first bytes: a fixed size of 1 MiB is taken.
  FoundSize = 1048576;
  return true;
}
