// File records and run lists from arbitrary bytes: fix-ups, the run-list decoder and the record
// parser must stay inside the buffer they are given.
#include <cstdint>
#include <cstring>
#include <vector>

#include "volume/fileentry.h"
#include "volume/mftrecord.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > 65536) return 0;
  {
    // Exactly Size bytes on the heap, so any read past them is caught.
    std::vector<uint8_t> b(Data, Data + Size);
    ApplyFixups(b.data(), b.size(), 512, static_cast<uint32_t>(Size));
    ApplyFixups(b.data(), b.size(), 512, 4096);
  }
  if (Size > 0) {
    std::vector<uint8_t> b(Data, Data + Size);
    TPairList runs;
    int64_t last = Size >= 9 ? static_cast<int64_t>(GetLE64(b.data() + 1)) : 1000;
    DecodeRunList(b.data(), b.data() + b.size(), runs, 0, last);
  }
  for (int mode = 0; mode < 3; ++mode) {
    std::vector<uint8_t> b(Data, Data + Size);
    TFileEntry e;
    uint32_t recordSize = 0;
    ParseMFTRecord(b.data(), b.size(), 512, recordSize, e, mode != 2, mode == 0);
  }
  return 0;
}
