// What the preview hands to Qt's text layout and picture readers, bounded first: a found file's
// bytes are hostile, and those readers lay out or decode whatever they are given in the
// program's own process. Each function leaves an ordinary file as it is and says, in English,
// what it left out of one that goes past a bound. (An HTML page is bounded in htmlbounds.h.)
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <string>

// Longest line of text laid out as one: a line without a break costs the square of its length
// in the layout, so a longer one is broken into lines of this many characters.
constexpr qsizetype MaxShownLineChars = 4096;

// Breaks every line of Text (lines end at LF) longer than MaxChars into lines of MaxChars
// characters (never inside a surrogate pair). True when a line was broken.
bool BreakLongLines(QString& Text, qsizetype MaxChars = MaxShownLineChars);

// Most scans of a JPEG picture decoded, and most scan work: the blocks of the components each
// scan covers, added up over the scans (a scan walks every block of its components, however
// few bytes it holds).
constexpr int MaxJPEGScans = 1000;
constexpr int64_t MaxJPEGScanBlocks = int64_t{32} << 20;

// A JPEG picture with more scans than the bounds above allow is cut before the first scan past
// them and ended there: Bytes then holds the cut picture, and Why says so. True when Bytes was
// changed.
bool BoundJPEGScans(QByteArray& Bytes, std::string& Why);

// Whether the JPEG picture in Data is a plain one: one sequential Huffman-coded frame (baseline
// or extended) of 8-bit grey or colour (three components), whose first scan holds all its
// components, of MaxPlainJPEGPixels at most, its segments one after another up to that scan.
// Such a picture is read by Qt's JPEG reader in the program itself at a cost in proportion to its
// pixels (a tenth of a second for 16 Mi); any other (progressive, arithmetic-coded, of many scans,
// CMYK, 12-bit) costs what its coding asks, which no count of its pixels foresees, and goes to the
// decoder program, as a larger one does, which libjpeg decodes there at the size it is shown.
constexpr int64_t MaxPlainJPEGPixels = int64_t{16} << 20;
bool PlainJPEG(const uint8_t* Data, int64_t Size);

// The picture format the first bytes of Data stand for, among those the preview reads with
// Qt's readers: "bmp", "gif", "png", "jpeg" or "tiff"; empty for anything else.
QByteArray SniffedPictureFormat(const uint8_t* Data, int64_t Size);

// Whether the TIFF picture in Data is a plain one: its first directory describes one picture of
// strips or tiles (no larger than the picture) lying inside the bytes, of a size the preview
// takes, and its other tags hold no more than MaxTIFFTagBytes (the reader takes in every tag's
// values, known or not); its strips or tiles are either uncompressed or compressed by LZW,
// Deflate or PackBits, of 1 to 4 samples of 1 to 16 bits (unsigned), grey, RGB or a palette, or
// each a sequential JPEG stream no larger than its strip or tile, of 8-bit grey, RGB or YCbCr; of
// MaxWholeTIFFPixels at most.
// Such a picture is read by Qt's TIFF reader in the program itself at a cost in proportion to its
// pixels; any other (progressive or old-style JPEG, fax compression, other sample kinds, large
// descriptions) goes to the decoder program.
constexpr uint64_t MaxTIFFTagBytes = uint64_t{4} << 20;
bool PlainTIFF(const uint8_t* Data, int64_t Size);
// Largest TIFF picture Qt's reader decodes whole (4 bytes a pixel within its allocation limit of
// 128 MiB): a plain TIFF picture is no larger; the decoder program reads larger ones scaled.
constexpr int64_t MaxWholeTIFFPixels = int64_t{32} << 20;
