// The preview's document text readers over arbitrary bytes: the RTF reader, and the Works and
// Ichitaro text of a compound-document entry.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/flows/richtext.h"
#include "volume/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  ReadRTF(Data, static_cast<int64_t>(Size));
  const TMemoryStream stream(std::vector<uint8_t>(Data, Data + Size));
  WorksText(stream);
  IchitaroText(stream);
  return 0;
}
