// The picture previews' bounds over arbitrary bytes: the JPEG scan count (a cut picture is
// bounded at once when bounded again), the PNG reader that stops at the last row, the TIFF and
// JPEG pictures read in the program (their strips and JPEG streams walked), the sniffing of a
// picture's format, and pictures too large to decode whole decoded scaled (to a small side here,
// so that libjpeg's scaling and the box filter past it run on small pictures): JPEG pictures,
// and PNG pictures plain and interlaced.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <QByteArray>

#include "app/flows/pictures/jpegpicture.h"
#include "app/flows/pictures/layeredpicture.h"
#include "app/flows/pictures/pngpicture.h"
#include "app/flows/preview/previewbounds.h"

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
  PlainJPEG(Data, static_cast<int64_t>(Size));
  SniffedPictureFormat(Data, static_cast<int64_t>(Size));
  // Every block of a JPEG picture is walked whatever the scale: the pictures here stay small.
  constexpr int64_t Side = 16;
  int64_t width = 0, height = 0;
  if (JPEGPictureSize(Data, static_cast<int64_t>(Size), width, height) && width * height <= (1 << 22)) {
    TScaledJPEG scaled;
    if (DecodeScaledJPEG(Data, static_cast<int64_t>(Size), Side, scaled, why) &&
        (scaled.Width > Side || scaled.Height > Side ||
         scaled.Pixels.size() != static_cast<size_t>(scaled.Width) * scaled.Height * 4))
      std::abort();
  }
  PNGDecodedScaled(Data, static_cast<int64_t>(Size));
  TRasterPicture raster;
  if (DecodeScaledPNG(Data, static_cast<int64_t>(Size), Side, raster, why) &&
      (raster.Width > Side || raster.Height > Side ||
       raster.Rgba.size() != static_cast<size_t>(raster.Width) * raster.Height * 4))
    std::abort();
  return 0;
}
