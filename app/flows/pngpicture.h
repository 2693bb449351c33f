// PNG pictures for the preview, decoded by libpng from memory. The rows of the picture are read
// and nothing after them: compressed pixel data that goes on past the last row (a few bytes of
// it can inflate to gigabytes) is never inflated.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

// A decoded PNG picture: Width x Height pixels of 4 bytes in the order blue, green, red, alpha
// (a 32-bit 0xAARRGGBB word on a little-endian machine, as Qt's 32-bit pictures keep them),
// row by row; Opaque when the picture has no transparency (alpha is then 255 everywhere).
struct TPNGPicture {
  int32_t Width = 0, Height = 0;
  bool Opaque = true;
  std::unique_ptr<uint8_t[]> Pixels;
};

// The picture in Data (palette, grey, 16-bit and interlaced pictures converted; transparency
// kept). False with the reason in Why when it is no PNG picture, is damaged before its last row,
// or is larger than the preview decodes (PictureSizeAllowed).
bool DecodePNG(const uint8_t* Data, int64_t Size, TPNGPicture& Picture, std::string& Why);
