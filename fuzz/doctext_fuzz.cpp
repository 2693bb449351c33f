// The preview's document text readers over arbitrary bytes: the RTF reader, and the Works and
// Ichitaro text of a compound-document entry; and the decoders of pictures and sound it runs
// itself: Paint Shop Pro composites and sound files. (Metafiles and Photoshop composites are
// decoded by the decoder program: picturedecode_fuzz.)
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/flows/pictures/layeredpicture.h"
#include "app/flows/preview/richtext.h"
#include "app/flows/preview/wavesound.h"
#include "volume/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  ReadRTF(Data, static_cast<int64_t>(Size));
  const TMemoryStream stream(std::vector<uint8_t>(Data, Data + Size));
  WorksText(stream);
  IchitaroText(stream);
  TRasterPicture picture;
  DecodePaintShopPro(Data, static_cast<int64_t>(Size), picture);
  TWaveSound sound;
  DecodeWave(Data, static_cast<int64_t>(Size), sound);
  return 0;
}
