// The picture previews' bounds over arbitrary bytes: the JPEG scan count (a cut picture is
// bounded at once when bounded again), the PNG reader that stops at the last row, the TIFF
// pictures read in the program (their strips and JPEG streams walked), and the sniffing of a
// picture's format.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <QByteArray>

#include "app/flows/pngpicture.h"
#include "app/flows/previewbounds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  QByteArray jpeg(reinterpret_cast<const char*>(Data), static_cast<qsizetype>(Size));
  std::string why;
  if (BoundJPEGScans(jpeg, why) && BoundJPEGScans(jpeg, why)) std::abort();
  TPNGPicture picture;
  if (DecodePNG(Data, static_cast<int64_t>(Size), picture, why)) {
    // Every pixel was written: reading them all is no use of memory left as it was.
    uint32_t sum = 0;
    for (int64_t i = 0; i < int64_t{picture.Width} * picture.Height * 4; ++i) sum += picture.Pixels[i];
    if (sum == 1) std::abort();
  }
  PlainTIFF(Data, static_cast<int64_t>(Size));
  SniffedPictureFormat(Data, static_cast<int64_t>(Size));
  return 0;
}
