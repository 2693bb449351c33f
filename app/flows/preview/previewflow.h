// The widget-free half of the preview: which notice a found file gets instead of a preview, which
// kinds show the details only, reading a file of a searched folder into memory, the picture
// format a file name or a driver's type stands for, and the content rows split into columns.
#pragma once

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

class TFileEntry;
class TMemoryStream;
struct TDriverInformation;

enum class TPreviewRefusal : uint8_t { None, TooLarge, NoType };

// Too large: the file is above 40 MiB (that size itself is previewed); no type: the type has no
// preview, or the entry is an MFT record (its driver's name is MFTDriverName).
TPreviewRefusal PreviewRefusal(const TFileEntry& Entry, const TDriverInformation& Info,
                               const std::string& MFTDriverName);

// Kinds that show the found file's details only and read nothing from the disk.
bool PreviewReadsNothing(uint8_t PreviewKind);

// Loads a file of a searched folder (kind 5) into Stream from position 0: a regular file only
// (a FIFO or device never blocks the program), at most MaxMemoryRead bytes. False when it
// cannot be opened or read, or when it is larger than that.
bool ReadFolderFileToMemory(const TFileEntry& Entry, TMemoryStream& Stream);

// The picture decoder an extension (with or without the dot, any case) names: "WMF", "BMP",
// "JPG", "GIF", "PNG", "TIF", "EPS", "PSD" or "PSP"; empty when it names none.
std::string PictureDecoderOf(const std::string& Extension);

// Is the picture of Size bytes at Data, for the picture decoder Decoder (as PictureDecoderOf
// names it), decoded in the decoder program? Metafiles and Photoshop pictures are, TIFF and JPEG
// pictures other than plain ones (PlainTIFF, PlainJPEG), and PNG pictures larger than the preview
// decodes whole (PNGDecodedScaled); the others are read here, with what the readers are given
// bounded first.
bool DecodedInDecoderProgram(const std::string& Decoder, const uint8_t* Data, int64_t Size);

// The pieces of a content row cut at TAB; empty pieces are dropped, so the later fields move
// one column to the left.
std::vector<std::string> SplitContentRow(const std::string& Row);

// The bytes of a stream from Start, shown as text: lines end at CR, LF or CR LF, the text ends at
// the first zero byte; bytes that are valid UTF-8 with characters beyond ASCII are taken as
// UTF-8, any others are converted from the program's code page.
QString MemoTextOf(const uint8_t* Data, int64_t Size);

// The log line of a preview that shows only part of its file, and why.
QString PartPreviewLine(const QString& Name, const std::string& Why);
