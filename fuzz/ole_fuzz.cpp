// The compound-document reader over arbitrary bytes: header, FAT with DIFAT, mini FAT, mini
// stream, directory, summary properties, and every entry's stream copied out.
#include <cstddef>
#include <cstdint>

#include "recognition/ole.h"
#include "volume/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TBytesStream s(Data, static_cast<int64_t>(Size));
  TOLE ole;
  ole.SetStream(&s);
  ole.CheckSignature();
  ole.Parse();
  TMemoryStream m;
  for (size_t i = 0; i < ole.Entries.size(); ++i) ole.GetStreamByIndex(static_cast<int32_t>(i), m);
  ole.RootChildren();
  return 0;
}
