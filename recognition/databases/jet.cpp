#include "recognition/databases/jet.h"

#include <cstring>

bool TJetPagedDriver::IsJetHeader(const uint8_t* H, const char* Engine) {
  return H[0] == 0 && H[1] == 1 && H[2] == 0 && H[3] == 0 && std::memcmp(H + 4, Engine, 15) == 0 &&
         H[20] <= 1;
}

int64_t TJetPagedDriver::PageSize(const uint8_t* H) { return H[20] == 1 ? 4096 : 2048; }

int64_t TJetPagedDriver::WalkPages(int64_t Start, int64_t Page) {
  int64_t pos = Start;
  for (;;) {
    uint8_t b[2];
    if (!ReadAt(pos, b, 2)) break;
    const bool unused = b[0] == 0 && b[1] == 0;
    const bool typed = (b[0] <= 5 || b[0] == 9) && b[1] == 1;
    if (!unused && !typed) break;
    pos += Page;
  }
  return pos;
}
