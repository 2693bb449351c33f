// TIFF pictures too large for Qt's TIFF reader to decode whole (it holds the whole picture, 4
// bytes a pixel, within an allocation limit of 128 MiB): a scanned page at 600 dpi, a stitched
// panorama. libtiff reads them band by band (a strip's or tile's rows at a time, in any of its
// compressions and colour kinds) into a picture made smaller as the rows come
// (app/flows/pictures/picturescaler.h).
#pragma once

#include <cstdint>
#include <string>

#include "app/flows/preview/previewbounds.h"

struct TRasterPicture;

// A picture larger than MaxWholeTIFFPixels is read scaled. Largest picture read scaled, and the most libtiff may take in one allocation (a strip's data,
// decoded, is held whole).
constexpr int64_t MaxScaledTIFFPixels = int64_t{256} << 20;
constexpr int64_t MaxTIFFAllocation = int64_t{512} << 20;

// The size of the first picture of the TIFF file in Data; false when libtiff cannot read its
// directory.
bool TIFFPictureSize(const uint8_t* Data, int64_t Size, int64_t& Width, int64_t& Height);

// The first picture of the TIFF file in Data at no more than MaxSide pixels a side, as red,
// green, blue and alpha. False with the reason in Why (libtiff's own, when it gives one).
bool DecodeScaledTIFF(const uint8_t* Data, int64_t Size, int64_t MaxSide, TRasterPicture& Picture,
                      std::string& Why);
