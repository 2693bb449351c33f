#include "recognition/databases/myob.h"

#include "platform/bytes.h"

namespace {

constexpr int64_t HeaderSize = 16;
constexpr int64_t FirstBlock = 2048;

bool IsMyobHeader(const uint8_t* H) {
  const uint32_t d0 = GetLE32(H), d4 = GetLE32(H + 4), d8 = GetLE32(H + 8), d12 = GetLE32(H + 12);
  return d0 > 0x8000 && d4 == 0 && d12 == 2048 && static_cast<uint32_t>(d0 - d8) <= 65536;
}

bool IsBlockMark(uint8_t B) { return B == 0xFA || B >= 0xFC; }

}  // namespace

TMYOBDriver::TMYOBDriver() {
  Info.Name = "MYOB Driver";
  Info.ShortName = "MYOB";
  Info.Description = "MYOB Data";
  Info.Extension = "dat";
  Info.ExtensionList = "dat;prm";
  Info.ImageIndex = 75;
  Info.PreviewKind = pkNone;
  Info.MaxSize = 41943040;
  Category = dcDatabases;
  Info.Selected = false;
  SubIndex = 0;
  SkipFound = true;
}

bool TMYOBDriver::MayMatch(const uint8_t* Head, int64_t Length) const {
  return Length >= HeaderSize && IsMyobHeader(Head);
}

bool TMYOBDriver::Identify(bool) {
  FoundSize = 0;
  uint8_t h[HeaderSize];
  return ReadAt(0, h, HeaderSize) && IsMyobHeader(h);
}

bool TMYOBDriver::Analyse(bool Quick) {
  ResetResult();
  uint8_t h[HeaderSize];
  int64_t a = FirstBlock;
  if (ReadAt(0, h, HeaderSize)) {
    // The header holds the last byte's offset. In 64 bits: FFFFFFFF read from a false hit
    // gives 4 GiB (which the sweep bounds by the volume), not a wrapped 0.
    FoundSize = int64_t{GetLE32(h)} + 1;
    // The blocks from 2,048: two mark bytes (the first not FF) and a 16-bit length. A length
    // of 0 would read the same block again: the walk ends there.
    for (;;) {
      uint8_t b[4];
      if (!ReadAt(a, b, 4)) break;
      if (!IsBlockMark(b[0]) || !IsBlockMark(b[1]) || b[0] == 0xFF) break;
      const uint16_t length = GetLE16(b + 2);
      if (length == 0) break;
      a += length;
    }
  }
  Details.AddFloat("Filesize", static_cast<double>(FoundSize));
  Details.AddFloat("SDX Verified size", static_cast<double>(a));
  Details.AddFloat("MYOB Verified size", static_cast<double>(int64_t{GetLE32(h + 8)} + 1));
  return Quick || FoundSize > 65536;
}
