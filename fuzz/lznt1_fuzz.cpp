// LZNT1 compression units from arbitrary bytes: the decoder stays inside the compressed data and
// the unit it fills, whatever the chunks claim, and takes time in proportion to the two. The
// first byte chooses the unit's size (a whole NTFS unit of 16 clusters of 512 bytes to 4 KiB, or
// sizes that cut a chunk); the rest is the compressed data.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "volume/lznt1.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1 || Size > (1 << 20)) return 0;
  static const size_t Units[] = {65536, 32768, 16384, 8192, 4096, 100, 4097, 1};
  const size_t unit = Units[Data[0] % (sizeof Units / sizeof Units[0])];
  // Exactly the bytes given and the unit asked for on the heap, so any step past them is caught.
  std::vector<uint8_t> in(Data + 1, Data + Size), out(unit, 0xCC);
  Lznt1Decompress(in.data(), in.size(), out.data(), out.size());
  // Decoding the same bytes again gives the same unit: nothing depends on what was there.
  std::vector<uint8_t> again(unit, 0x33);
  Lznt1Decompress(in.data(), in.size(), again.data(), again.size());
  if (again != out) std::abort();
  return 0;
}
