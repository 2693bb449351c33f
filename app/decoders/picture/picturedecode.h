// The decoder program's work: one picture decoded from a file's bytes by the decoder its caller
// names, ready to be handed back (app/flows/decoding/picturedecoder.h). A metafile is converted to
// SVG and drawn on white at DrawingSide pixels on its larger side; a Photoshop file gives its
// composite image; a TIFF picture is read by Qt's TIFF reader (one too large for it by libtiff,
// band by band); a PNG picture larger than the preview decodes whole is read row by row; a JPEG
// picture other than a plain one (progressive, arithmetic-coded, CMYK, large) is decoded by
// libjpeg at the size it is shown; the last three at MaxDecodedSide a side at most.
#pragma once

#include <cstdint>
#include <string>

struct TRasterPicture;

// Larger side of a drawn metafile: a drawing has no pixels of its own, so it is drawn at this
// size whatever its units, and the preview scales it down to its panel.
constexpr int DrawingSide = 1024;

// Makes ready what the decoders need whatever they decode (a program on standby does this before
// its request comes).
void PrepareDecoders();

// Decodes Size bytes at Data with the decoder named Decoder: "WMF" (Windows and enhanced
// metafiles), "PSD" (Photoshop), "TIF" (TIFF), "PNG" (PNG, scaled) or "JPG" (JPEG, scaled). False
// with the reason in Why.
bool DecodePicture(const std::string& Decoder, const uint8_t* Data, int64_t Size,
                   TRasterPicture& Picture, std::string& Why);
