// The composite (merged) image that a Photoshop file keeps beside its layers, read by
// ImageMagick from memory. Only the decoder program calls it (app/flows/decoding/picturedecoder.h).
#pragma once

#include <cstdint>
#include <string>

#include "app/flows/pictures/layeredpicture.h"

// The composite image of a Photoshop file (PSD or PSB), scaled down to MaxDecodedSide a side
// when it is larger. The size in the file's header is checked against the preview's limits
// before anything is decoded. False with the reason in Why (ImageMagick's own where it has one).
bool DecodePhotoshop(const uint8_t* Data, int64_t Size, TRasterPicture& Picture,
                     std::string* Why = nullptr);
