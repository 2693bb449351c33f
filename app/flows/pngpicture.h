// PNG pictures for the preview, decoded by libpng from memory. The rows of the picture are read
// and nothing after them: compressed pixel data that goes on past the last row (a few bytes of
// it can inflate to gigabytes) is never inflated.
#pragma once

#include <cstdint>
#include <string>

struct TRasterPicture;

// The picture in Data as 8-bit red, green, blue and alpha (palette, grey, 16-bit and
// interlaced pictures converted; transparency kept). False with the reason in Why when it is
// no PNG picture, is damaged before its last row, or is larger than the preview decodes
// (PictureSizeAllowed).
bool DecodePNG(const uint8_t* Data, int64_t Size, TRasterPicture& Picture, std::string& Why);
