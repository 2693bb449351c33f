// The decoder program's decoders over arbitrary bytes: a metafile walked, converted by its
// library and drawn through SVG, a Photoshop composite read by ImageMagick, a TIFF picture read by
// Qt's TIFF reader, and a PNG picture read row by row and a TIFF picture read band by band by
// libtiff at the preview's size, or at a small one so that the scaling runs, and a JPEG picture
// decoded by libjpeg at the preview's size and turned as its orientation says (the bytes are
// hostile; the program runs them under a time and memory limit, but they must not reach past
// their buffers).
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/decoders/picture/picturedecode.h"
#include "app/decoders/picture/scaledtiff.h"
#include "app/flows/pictures/jpegpicture.h"
#include "app/flows/pictures/layeredpicture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TRasterPicture picture;
  std::string why;
  DecodePicture("WMF", Data, static_cast<int64_t>(Size), picture, why);
  DecodePicture("PSD", Data, static_cast<int64_t>(Size), picture, why);
  DecodePicture("TIF", Data, static_cast<int64_t>(Size), picture, why);
  DecodePicture("PNG", Data, static_cast<int64_t>(Size), picture, why);
  DecodeScaledTIFF(Data, static_cast<int64_t>(Size), 16, picture, why);
  // Every block of a JPEG picture is walked whatever the scale: the pictures here stay small.
  int64_t width = 0, height = 0;
  if (JPEGPictureSize(Data, static_cast<int64_t>(Size), width, height) && width * height <= (1 << 22))
    DecodePicture("JPG", Data, static_cast<int64_t>(Size), picture, why);
  return 0;
}
