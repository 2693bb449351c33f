// The Word text reader over arbitrary bytes: the whole load from a compound file, and (so that
// short inputs reach the text code) the steps of one "WordDocument" stream given directly,
// the first half of the input as the stream and the rest as its table stream.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/flows/preview/msword.h"
#include "volume/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TMSWordDocument w;
  TBytesStream s(Data, static_cast<int64_t>(Size));
  try {
    w.LoadFromStream(s);
  } catch (const EMSWordError&) {
  }
  const std::vector<uint8_t> doc(Data, Data + Size / 2);
  const std::vector<uint8_t> table(Data + Size / 2, Data + Size);
  try {
    w.ReadFIB(doc);
    w.ReadPieceTable(doc, Size % 2 ? &table : nullptr);
    w.ReadText(doc);
  } catch (const EMSWordError&) {
  }
  return 0;
}
