// PNG pictures for the preview, decoded by libpng from memory. The rows of the picture are read
// and nothing after them: compressed pixel data that goes on past the last row (a few bytes of
// it can inflate to gigabytes) is never inflated. A picture larger than the preview decodes whole
// is decoded by the decoder program at the size the preview shows, row by row.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct TRasterPicture;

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

// Largest picture decoded scaled: every row is inflated and read whatever the scale (about a
// second for 100 megapixels in the decoder program, whose processor time is limited).
constexpr int64_t MaxScaledPNGSide = 65535;
constexpr int64_t MaxScaledPNGPixels = int64_t{256} << 20;

// Is the PNG picture in Data larger than DecodePNG decodes (PictureSizeAllowed), and no larger
// than DecodeScaledPNG does? Such a picture is decoded scaled, in the decoder program.
bool PNGDecodedScaled(const uint8_t* Data, int64_t Size);

// The picture in Data at no more than MaxSide pixels a side, made smaller as its rows are read:
// Picture gets its pixels as red, green, blue and alpha. Each pixel is the mean of the picture's
// pixels it stands for; in an interlaced picture, whose rows come in seven passes, it is the
// first of them. False with the reason in Why when it is no PNG picture, is damaged before its
// last row or is larger than MaxScaledPNGSide or MaxScaledPNGPixels.
bool DecodeScaledPNG(const uint8_t* Data, int64_t Size, int64_t MaxSide, TRasterPicture& Picture,
                     std::string& Why);
