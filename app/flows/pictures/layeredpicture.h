// The one picture a layered image file shows: the composite or thumbnail of a Paint Shop Pro
// file, read here (no Debian library reads that format), bounded by the picture's attributes;
// and the picture limits and decoded picture that the Photoshop composite (read by the decoder
// program, app/decoders/picture/photoshop.h) shares.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Largest picture decoded for a preview: 30,000 pixels a side (Photoshop's own limit), and at
// most 64 Mi pixels in all.
constexpr int64_t MaxPictureSide = 30000;
constexpr int64_t MaxPicturePixels = int64_t{64} << 20;

// A decoded picture: Width x Height pixels of 4 bytes (red, green, blue, alpha), row by row;
// or, when Encoded is not empty, a picture stored in another format (a JPEG thumbnail) that
// the caller's picture readers decode.
struct TRasterPicture {
  int32_t Width = 0, Height = 0;
  std::vector<uint8_t> Rgba;
  std::vector<uint8_t> Encoded;
};

// Is a picture of Width x Height pixels within the limits above?
bool PictureSizeAllowed(int64_t Width, int64_t Height);

// The composite image of a Paint Shop Pro file (version 5 and later), or its thumbnail when it
// keeps no composite. False with the reason in Why.
bool DecodePaintShopPro(const uint8_t* Data, int64_t Size, TRasterPicture& Picture,
                        std::string* Why = nullptr);
