// JPEG pictures the preview does not read in the window (previewbounds.h, PlainJPEG: progressive,
// arithmetic-coded, CMYK, or too large to decode whole, as a phone's 48 or 200 megapixel photo),
// decoded by libjpeg from memory in the decoder program at the size the preview shows: libjpeg
// leaves out most of the work at 1/2, 1/4 or 1/8 of each side, and what is still larger than
// MaxDecodedSide a side after 1/8 is made smaller row by row (picturescaler.h). The picture is
// never held whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Largest picture decoded scaled: its blocks are all walked whatever the scale (about half a
// second for 200 megapixels), and a progressive picture keeps all their coefficients.
constexpr int64_t MaxScaledJPEGPixels = int64_t{256} << 20;
// Memory libjpeg may take for a picture decoded scaled (a progressive picture's coefficients:
// two bytes for each sample of each component, about 144 MiB for 48 megapixels).
constexpr int64_t MaxScaledJPEGMemory = int64_t{256} << 20;

// A decoded picture: Width x Height pixels of 4 bytes in the order blue, green, red, 255 (a
// 32-bit 0xFFRRGGBB word on a little-endian machine, as Qt's 32-bit pictures keep them).
struct TScaledJPEG {
  int32_t Width = 0, Height = 0;
  std::vector<uint8_t> Pixels;
};

// The size the JPEG picture in Data says it has; false when its header cannot be read.
bool JPEGPictureSize(const uint8_t* Data, int64_t Size, int64_t& Width, int64_t& Height);

// The picture in Data at no more than MaxSide pixels a side (its whole size when it is no
// larger). False with the reason in Why when it is no JPEG picture, is larger than
// MaxScaledJPEGPixels, needs more memory than MaxScaledJPEGMemory or cannot be decoded. A picture
// whose data ends early is decoded as far as it goes, as Qt's reader does.
bool DecodeScaledJPEG(const uint8_t* Data, int64_t Size, int64_t MaxSide, TScaledJPEG& Picture,
                      std::string& Why);
