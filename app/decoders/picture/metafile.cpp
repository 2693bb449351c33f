#include "app/decoders/picture/metafile.h"

#include <emf2svg.h>
#include <libwmf/api.h>
#include <libwmf/svg.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/flows/pictures/layeredpicture.h"
#include "platform/bytes.h"

namespace {

// The mark of an EMF header record: type 1, and " EMF" at offset 40.
constexpr uint32_t EMFMark = 0x464D4520;
// The identifier of an EMF comment that holds EMF+ records: "EMF+".
constexpr uint32_t EMFPlusMark = 0x2B464D45;
// EMF record types: the header, the end, a comment.
constexpr uint32_t EMRHeader = 1, EMREOF = 14, EMRComment = 70;
// Zeros behind the copy the EMF library reads.
constexpr size_t EMFPadding = 4096;

const std::string HalfOpaque = "fill-opacity:0.5;", Opaque = "fill-opacity:1.0;";
const std::string TooManyRecords =
    "the drawing has more than " + std::to_string(MaxMetafileRecords) + " records";

// Is the device-independent bitmap in the Size bytes at P one the WMF library reads in bounded
// time and memory? Its header has a known size (the library skips a header's bytes beyond 40
// one at a time: four billion of them for a size of 0), a known depth, a size within the
// preview's picture limits (the record's own Width and Height, where not 0, replace the
// header's), and its colour table and uncompressed pixels lie inside the record.
bool BitmapPlausible(const uint8_t* P, int64_t Size, int64_t Width = 0, int64_t Height = 0) {
  if (Size < 4) return false;
  const uint32_t header = GetLE32(P);
  int64_t width = 0, height = 0, entry = 4;
  uint32_t compression = 0, colours = 0;
  uint16_t bits = 0;
  if (header == 12 && Size >= 12) {
    width = GetLE16(P + 4);
    height = GetLE16(P + 6);
    bits = GetLE16(P + 10);
    entry = 3;
  } else if (header >= 40 && header <= 124 && Size >= header) {
    width = static_cast<int32_t>(GetLE32(P + 4));
    height = static_cast<int32_t>(GetLE32(P + 8));
    bits = GetLE16(P + 14);
    compression = GetLE32(P + 16);
    colours = GetLE32(P + 32);
  } else {
    return false;
  }
  if (height < 0) height = -height;
  if (Width > 0) width = Width;
  if (Height > 0) height = Height;
  if (!PictureSizeAllowed(width, height)) return false;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  const int64_t most = bits <= 8 ? int64_t{1} << bits : INT64_MAX;
  const int64_t entries = colours != 0 ? std::min<int64_t>(colours, most) : bits <= 8 ? most : 0;
  const int64_t pixels = header + entries * entry;
  if (pixels > Size) return false;
  // Uncompressed rows are padded to four bytes.
  if (compression == 0 || compression == 3)
    return (width * bits + 31) / 32 * 4 * height <= Size - pixels;
  return true;
}

// Where the bitmap of a WMF record of Bytes bytes with the function Function starts in it (0:
// it holds none), and the record's own bitmap size where it gives one.
int64_t WMFBitmapAt(const uint8_t* Record, int64_t Bytes, uint16_t Function, int64_t& Width,
                    int64_t& Height) {
  Width = Height = 0;
  switch (Function) {
    case 0x0940:  // DIBBITBLT: 9 parameters without a bitmap
      return Bytes == 24 ? 0 : 22;
    case 0x0B41:  // DIBSTRETCHBLT
      return 26;
    case 0x0F43:  // STRETCHDIB
      return 28;
    case 0x0D33:  // SETDIBTODEV: the bitmap's size is the record's
      if (Bytes >= 12) {
        Height = GetLE16(Record + 8);
        Width = GetLE16(Record + 10);
      }
      return 24;
    case 0x0142:  // DIBCREATEPATTERNBRUSH
      return 10;
  }
  return 0;
}

// The bytes of a WMF the library gets, in Copy (writable): its records up to the end record
// (function 0), or up to the last whole one. The header's largest record, from which the library
// sizes its record buffer (gigabytes for a damaged header), becomes the largest record found. 0
// with the reason in Why when a record is refused.
int64_t BoundWMF(uint8_t* Copy, int64_t Size, std::string& Why) {
  // A placeable header (key D7 CD C6 9A) of 22 bytes, then the 18-byte standard header.
  const int64_t header = Size >= 4 && GetLE32(Copy) == 0x9AC6CDD7u ? 22 : 0;
  int64_t pos = header + 18, records = 0, largest = 3;
  while (pos + 6 <= Size) {
    const int64_t bytes = int64_t{GetLE32(Copy + pos)} * 2;
    const uint16_t function = GetLE16(Copy + pos + 4);
    if (bytes < 6 || bytes > Size - pos) break;
    if (++records > MaxMetafileRecords) {
      Why = TooManyRecords;
      return 0;
    }
    int64_t width = 0, height = 0;
    if (const int64_t at = WMFBitmapAt(Copy + pos, bytes, function, width, height);
        at > 0 && !BitmapPlausible(Copy + pos + at, bytes - at, width, height)) {
      Why = "a bitmap in the drawing is damaged";
      return 0;
    }
    largest = std::max(largest, bytes / 2);
    pos += bytes;
    if (function == 0) break;
  }
  if (header + 18 <= Size)
    for (int i = 0; i < 4; ++i) Copy[header + 12 + i] = static_cast<uint8_t>(largest >> (8 * i));
  return std::min(pos, Size);
}

// The bytes of an EMF the library gets, in Copy (writable): its records up to the end record,
// or up to the last whole one. A header description that does not lie inside the header record
// is dropped (the library would read it up to a zero wherever that is); a comment's data size
// is cut to its record. 0 with the reason in Why when a record is refused.
int64_t BoundEMF(uint8_t* Copy, int64_t Size, std::string& Why) {
  int64_t pos = 0, records = 0;
  while (pos + 8 <= Size) {
    uint8_t* record = Copy + pos;
    const uint32_t type = GetLE32(record);
    const int64_t bytes = GetLE32(record + 4);
    if (bytes < 8 || bytes % 4 != 0 || bytes > Size - pos) break;
    if (++records > MaxMetafileRecords) {
      Why = TooManyRecords;
      return 0;
    }
    if (type == EMRHeader && pos == 0 && bytes >= 72) {
      const int64_t count = GetLE32(record + 60), offset = GetLE32(record + 64);
      if (offset != 0 && (count == 0 || offset < 88 || offset + 2 * count > bytes))
        std::memset(record + 60, 0, 8);
    } else if (type == EMRComment && bytes >= 12) {
      int64_t data = GetLE32(record + 8);
      if (data > bytes - 12) {
        data = bytes - 12;
        for (int i = 0; i < 4; ++i) record[8 + i] = static_cast<uint8_t>(data >> (8 * i));
      }
      if (data >= 4 && GetLE32(record + 12) == EMFPlusMark) {
        // The EMF+ records fill the comment's data after the identifier.
        for (int64_t at = 16, end = 12 + data; at < end;) {
          const int64_t size = at + 12 <= end ? GetLE32(record + at + 4) : 0;
          if (size < 12 || size > end - at || GetLE32(record + at + 8) > size - 12) {
            Why = "an EMF+ record runs past its comment record";
            return 0;
          }
          if (++records > MaxMetafileRecords) {
            Why = TooManyRecords;
            return 0;
          }
          at += size;
        }
      }
    }
    pos += bytes;
    if (type == EMREOF) break;
  }
  return pos;
}

bool EMFToSVG(const uint8_t* Data, int64_t Size, std::string& Svg, std::string& Why) {
  // The library takes a writable buffer; it reads the records in place.
  std::vector<uint8_t> contents(static_cast<size_t>(Size) + EMFPadding, 0);
  std::memcpy(contents.data(), Data, static_cast<size_t>(Size));
  const int64_t bound = BoundEMF(contents.data(), Size, Why);
  if (bound == 0) {
    if (Why.empty()) Why = "the EMF records cannot be read";
    return false;
  }
  generatorOptions options{};
  options.nameSpace = const_cast<char*>("");
  options.verbose = false;
  options.emfplus = true;
  options.svgDelimiter = true;
  char* out = nullptr;
  size_t written = 0;
  const int ok = emf2svg(reinterpret_cast<char*>(contents.data()), static_cast<size_t>(bound),
                         &out, &written, &options);
  if (ok && out && written > 0) Svg.assign(out, written);
  std::free(out);
  if (!ok || Svg.empty()) {
    Why = "the EMF records cannot be read";
    return false;
  }
  return true;
}

bool WMFToSVG(const uint8_t* Data, int64_t Size, std::string& Svg, std::string& Why) {
  std::vector<unsigned char> bytes(Data, Data + Size);
  const int64_t bound = BoundWMF(bytes.data(), Size, Why);
  if (bound == 0) return false;
  bytes.resize(static_cast<size_t>(bound));
  wmfAPI* api = nullptr;
  wmfAPI_Options options{};
  options.function = wmf_svg_function;
  const unsigned long flags =
      WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
  if (wmf_api_create(&api, flags, &options) != wmf_E_None) {
    if (api) wmf_api_destroy(api);
    Why = "the WMF reader cannot start";
    return false;
  }
  wmfD_Rect box{};
  unsigned int width = 0, height = 0;
  bool ok = wmf_mem_open(api, bytes.data(), static_cast<long>(bytes.size())) == wmf_E_None &&
            wmf_scan(api, 0, &box) == wmf_E_None &&
            wmf_display_size(api, &width, &height, 72, 72) == wmf_E_None && width > 0 && height > 0;
  if (ok) {
    wmf_svg_t* device = WMF_SVG_GetData(api);
    device->out = wmf_stream_create(api, nullptr);
    device->Description = const_cast<char*>("");
    device->bbox = box;
    device->width = width;
    device->height = height;
    device->flags |= WMF_SVG_INLINE_IMAGES;
    ok = device->out && wmf_play(api, 0, &box) == wmf_E_None;
    char* text = nullptr;
    unsigned long length = 0;
    if (device->out) wmf_stream_destroy(api, device->out, &text, &length);
    device->out = nullptr;
    if (ok && text && length > 0) Svg.assign(text, length);
    if (text) wmf_free(api, text);
    // The SVG writer draws every fill at half opacity while the background mode is transparent,
    // a mode that concerns only the gaps of hatches and the background of text: fills are solid.
    for (size_t at = 0; (at = Svg.find(HalfOpaque, at)) != std::string::npos; at += Opaque.size())
      Svg.replace(at, HalfOpaque.size(), Opaque);
  }
  wmf_mem_close(api);
  wmf_api_destroy(api);
  if (!ok || Svg.empty()) {
    Why = "the WMF records cannot be read";
    return false;
  }
  return true;
}

// Does Data start like an enhanced metafile (a header record with the mark " EMF" at 40)?
bool IsEnhancedMetafile(const uint8_t* Data, int64_t Size) {
  return Data && Size >= 88 && GetLE32(Data) == 1 && GetLE32(Data + 40) == EMFMark;
}

}  // namespace

bool MetafileToSVG(const uint8_t* Data, int64_t Size, std::string& Svg, std::string* Why) {
  Svg.clear();
  std::string why;
  bool ok = false;
  if (!Data || Size < 18) why = "too short for a metafile";
  else if (IsEnhancedMetafile(Data, Size)) ok = EMFToSVG(Data, Size, Svg, why);
  else ok = WMFToSVG(Data, Size, Svg, why);
  if (!ok && Why) *Why = why;
  return ok;
}
