// What the Access and Money drivers share: both files use the Jet page layout and differ only
// in the engine name of the header and where the page walk begins.
#pragma once

#include "recognition/filedriver.h"

class TJetPagedDriver : public TFileDriver {
protected:
  static constexpr int64_t HeaderSize = 21;
  // Bytes 00 01 00 00, the 15-byte engine name at 4 and a version byte of 0 or 1.
  static bool IsJetHeader(const uint8_t* H, const char* Engine);
  // 2,048-byte pages, 4,096 when the version byte is 1.
  static int64_t PageSize(const uint8_t* H);
  // Walks pages from Start while each begins with 00 00 or a page type (0-5 or 9) and 01: the
  // position where the walk ended.
  int64_t WalkPages(int64_t Start, int64_t Page);
};
