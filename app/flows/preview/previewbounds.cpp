#include "app/flows/preview/previewbounds.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "app/flows/pictures/layeredpicture.h"
#include "platform/bytes.h"

// ---------------------------------------------------------------------------------------------
// Text

bool BreakLongLines(QString& Text, qsizetype MaxChars) {
  if (MaxChars < 2) MaxChars = 2;
  // Most texts have no long line: they are looked at, not copied (character by character: a
  // text of short lines would cost a call a line).
  qsizetype run = 0;
  bool any = false;
  for (const QChar c : std::as_const(Text)) {
    run = c == QLatin1Char('\n') ? 0 : run + 1;
    if (run > MaxChars) {
      any = true;
      break;
    }
  }
  if (!any) return false;
  QString out;
  out.reserve(Text.size() + Text.size() / MaxChars + 1);
  run = 0;
  for (qsizetype i = 0; i < Text.size(); ++i) {
    const QChar c = Text[i];
    if (c == QLatin1Char('\n')) {
      run = 0;
    } else if (run >= MaxChars || (c.isHighSurrogate() && run + 1 >= MaxChars)) {
      out += QLatin1Char('\n');
      run = 0;
    }
    out += c;
    if (c != QLatin1Char('\n')) ++run;
  }
  Text = std::move(out);
  return true;
}

// ---------------------------------------------------------------------------------------------
// JPEG

namespace {

struct TJPEGComponent {
  uint8_t Id = 0, H = 1, V = 1;
};

// Whether a JPEG marker starts a frame (SOF0 to SOF15, less DHT, JPG and DAC).
bool IsFrameMarker(uint8_t Marker) {
  return Marker >= 0xC0 && Marker <= 0xCF && Marker != 0xC4 && Marker != 0xC8 && Marker != 0xCC;
}

// Where the marker at Pos of a JPEG stream whose segments follow one another stands, fill bytes
// passed over, and which it is (Marker); Size where the stream ends first, -1 where no marker
// stands.
int64_t MarkerAt(const uint8_t* Data, int64_t Size, int64_t Pos, uint8_t& Marker) {
  while (Pos + 2 <= Size && Data[Pos] == 0xFF && Data[Pos + 1] == 0xFF) ++Pos;
  if (Pos + 2 > Size) return Size;
  if (Data[Pos] != 0xFF) return -1;
  Marker = Data[Pos + 1];
  return Pos;
}

// The segment at Pos of a JPEG stream whose segments follow one another: where it stands (fill
// bytes passed over), its marker and its length (0 for the end, D9). Size where the stream ends
// first; -1 where no marker stands, where a segment runs past the end, or where a marker stands
// that has no place between segments (a restart marker, a second start, or a line count, which
// would set the frame's height afterwards).
int64_t SegmentAt(const uint8_t* Data, int64_t Size, int64_t Pos, uint8_t& Marker, int64_t& Length) {
  Length = 0;
  Pos = MarkerAt(Data, Size, Pos, Marker);
  if (Pos < 0 || Pos == Size || Marker == 0xD9) return Pos;
  if (Marker == 0x00 || Marker == 0x01 || Marker == 0xD8 || Marker == 0xDC || (Marker >= 0xD0 && Marker <= 0xD7) ||
      Pos + 4 > Size)
    return -1;
  Length = GetBE16(Data + Pos + 2);
  return Length < 2 || Pos + 2 + Length > Size ? -1 : Pos;
}

// Whether the frame segment of Marker, whose bytes after its length are at Segment (Length with
// the length's own two), is one sequential Huffman-coded frame (baseline or extended) of 8-bit
// samples; its size and its number of components then in Width, Height and Components.
bool SequentialFrame(uint8_t Marker, const uint8_t* Segment, int64_t Length, int64_t& Width, int64_t& Height,
                     int& Components) {
  if ((Marker != 0xC0 && Marker != 0xC1) || Length < 8) return false;
  Height = GetBE16(Segment + 1);
  Width = GetBE16(Segment + 3);
  Components = Segment[5];
  return Segment[0] == 8 && Width > 0 && Height > 0 && Length == 8 + 3 * int64_t{Components};
}

// Where the coded data of a scan from At end: at the next marker that is neither a restart
// marker nor a stuffed zero; -1 when they run to the end of the bytes.
int64_t ScanDataEnd(const uint8_t* Data, int64_t Size, int64_t At) {
  for (;;) {
    const void* ff = At < Size ? std::memchr(Data + At, 0xFF, static_cast<size_t>(Size - At)) : nullptr;
    if (!ff) return -1;
    At = static_cast<const uint8_t*>(ff) - Data;
    if (At + 1 >= Size) return -1;
    const uint8_t m = Data[At + 1];
    if (m == 0xFF) ++At;
    else if (m == 0x00 || (m >= 0xD0 && m <= 0xD7)) At += 2;
    else return At;
  }
}

}  // namespace

bool BoundJPEGScans(QByteArray& Bytes, std::string& Why) {
  Why.clear();
  const auto* p = reinterpret_cast<const uint8_t*>(Bytes.constData());
  const int64_t n = Bytes.size();
  if (n < 4 || p[0] != 0xFF || p[1] != 0xD8) return false;
  std::vector<TJPEGComponent> components;
  int64_t width = 0, height = 0;
  uint8_t hmax = 1, vmax = 1;
  bool progressive = false;
  int64_t scans = 0, work = 0;
  int64_t pos = 2;
  while (pos + 4 <= n) {
    if (p[pos] != 0xFF) {
      // Bytes between segments are passed over up to the next marker, as the decoder does.
      const void* ff = std::memchr(p + pos, 0xFF, static_cast<size_t>(n - pos));
      if (!ff) return false;
      pos = static_cast<const uint8_t*>(ff) - p;
      continue;
    }
    const uint8_t marker = p[pos + 1];
    if (marker == 0xFF) {
      ++pos;
      continue;
    }
    if (marker == 0x00) {
      pos += 2;
      continue;
    }
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      pos += 2;
      continue;
    }
    if (marker == 0xD9) return false;
    const int64_t length = GetBE16(p + pos + 2);
    if (length < 2) {
      // A length below its own two bytes: the decoder passes over the two and reads on.
      pos += 4;
      continue;
    }
    if (pos + 2 + length > n) return false;
    const uint8_t* segment = p + pos + 4;
    const int64_t segmentLength = length - 2;
    if (IsFrameMarker(marker) && segmentLength >= 6) {
      progressive = (marker & 3) == 2;  // SOF2, SOF6, SOF10 and SOF14
      height = GetBE16(segment + 1);
      width = GetBE16(segment + 3);
      const int count = segment[5];
      components.clear();
      hmax = vmax = 1;
      for (int i = 0; i < count && 6 + 3 * i + 2 < segmentLength; ++i) {
        TJPEGComponent c;
        c.Id = segment[6 + 3 * i];
        c.H = std::max<uint8_t>(1, segment[7 + 3 * i] >> 4);
        c.V = std::max<uint8_t>(1, segment[7 + 3 * i] & 15);
        hmax = std::max(hmax, c.H);
        vmax = std::max(vmax, c.V);
        components.push_back(c);
      }
    }
    if (marker == 0xDA) {
      const int count = segmentLength >= 1 ? segment[0] : 0;
      // A sequential picture whose first scan holds all its components is read in that one scan:
      // the decoder takes any scan after it for a fault and ends there.
      if (scans == 0 && !progressive && count >= static_cast<int>(components.size())) return false;
      // The blocks of the components this scan covers.
      int64_t blocks = 0;
      for (int i = 0; i < count && 1 + 2 * i < segmentLength; ++i)
        for (const TJPEGComponent& c : components)
          if (c.Id == segment[1 + 2 * i]) {
            const int64_t w = (width * c.H + hmax - 1) / hmax, h = (height * c.V + vmax - 1) / vmax;
            blocks += ((w + 7) / 8) * ((h + 7) / 8);
          }
      if (scans > 0 && (scans + 1 > MaxJPEGScans || work + blocks > MaxJPEGScanBlocks)) {
        Why = "the JPEG picture has more scans than are decoded; the first " +
              std::to_string(scans) + " are shown";
        Bytes = Bytes.left(static_cast<qsizetype>(pos));
        Bytes.append("\xFF\xD9", 2);
        return true;
      }
      ++scans;
      work += blocks;
      pos = ScanDataEnd(p, n, pos + 2 + length);
      if (pos < 0) return false;
      continue;
    }
    pos += 2 + length;
  }
  return false;
}

bool PlainJPEG(const uint8_t* Data, int64_t Size) {
  if (!Data || Size < 4 || Data[0] != 0xFF || Data[1] != 0xD8) return false;
  int components = 0;
  for (int64_t pos = 2;;) {
    uint8_t marker = 0;
    int64_t length = 0;
    // Segments follow one another up to the first scan.
    pos = SegmentAt(Data, Size, pos, marker, length);
    if (pos < 0 || pos == Size || marker == 0xD9) return false;
    const uint8_t* segment = Data + pos + 4;
    if (IsFrameMarker(marker)) {
      // One sequential Huffman-coded frame of 8-bit grey or colour.
      int64_t width = 0, height = 0;
      if (components > 0 || !SequentialFrame(marker, segment, length, width, height, components) ||
          (components != 1 && components != 3) || width * height > MaxPlainJPEGPixels)
        return false;
    } else if (marker == 0xDA) {
      // Its first scan holds all its components: the picture is read in that one scan.
      return components > 0 && length >= 3 && segment[0] == components;
    }
    pos += 2 + length;
  }
}

// ---------------------------------------------------------------------------------------------
// Sniffing

QByteArray SniffedPictureFormat(const uint8_t* Data, int64_t Size) {
  const auto starts = [&](const char* Magic, size_t Length) {
    return Size >= static_cast<int64_t>(Length) && std::memcmp(Data, Magic, Length) == 0;
  };
  if (starts("\x89PNG\r\n\x1a\n", 8)) return "png";
  if (starts("\xFF\xD8\xFF", 3)) return "jpeg";
  if (starts("GIF87a", 6) || starts("GIF89a", 6)) return "gif";
  if (starts("II*\0", 4) || starts("MM\0*", 4)) return "tiff";
  if (starts("BM", 2) && Size >= 18) return "bmp";
  return {};
}

// ---------------------------------------------------------------------------------------------
// TIFF

namespace {

// Whether the JPEG stream in Data is a TIFF's JPEG tables: segments of tables, markers of
// applications and comments only, from its start to its end, and no frame or scan.
bool JPEGTables(const uint8_t* Data, int64_t Size) {
  if (Size < 4 || Data[0] != 0xFF || Data[1] != 0xD8) return false;
  for (int64_t pos = 2;;) {
    uint8_t marker = 0;
    pos = MarkerAt(Data, Size, pos, marker);
    if (pos < 0 || pos == Size) return false;
    if (marker == 0xD9) return true;
    const bool table = marker == 0xDB || marker == 0xC4 || marker == 0xDD || marker == 0xFE ||
                       (marker >= 0xE0 && marker <= 0xEF);
    if (!table || pos + 4 > Size) return false;
    const int64_t length = GetBE16(Data + pos + 2);
    if (length < 2 || pos + 2 + length > Size) return false;
    pos += 2 + length;
  }
}

// Whether the JPEG stream in Data is one strip or tile as the TIFF reader decodes it at a cost in
// proportion to its pixels: one sequential frame (baseline or extended, Huffman-coded) of
// Samples 8-bit components, no wider than Width nor higher than Height, and no more scans than
// it has components. A scan's coded data may end with the stream (the decoder fills in the rest).
bool SequentialJPEG(const uint8_t* Data, int64_t Size, uint32_t Width, uint32_t Height,
                    uint32_t Samples) {
  if (Size < 4 || Data[0] != 0xFF || Data[1] != 0xD8) return false;
  int frames = 0;
  uint32_t scans = 0;
  for (int64_t pos = 2;;) {
    uint8_t marker = 0;
    int64_t length = 0;
    pos = SegmentAt(Data, Size, pos, marker, length);
    if (pos < 0) return false;
    if (pos == Size || marker == 0xD9) break;
    if (IsFrameMarker(marker)) {
      int64_t width = 0, height = 0;
      int components = 0;
      if (++frames > 1 || !SequentialFrame(marker, Data + pos + 4, length, width, height, components) ||
          width > Width || height > Height || static_cast<uint32_t>(components) != Samples)
        return false;
    }
    pos += 2 + length;
    if (marker != 0xDA) continue;
    if (frames == 0 || ++scans > Samples) return false;
    pos = ScanDataEnd(Data, Size, pos);
    if (pos < 0) return true;
  }
  return frames == 1 && scans >= 1;
}

}  // namespace

bool PlainTIFF(const uint8_t* Data, int64_t Size) {
  if (!Data || Size < 8) return false;
  const bool little = Data[0] == 'I' && Data[1] == 'I';
  if (!little && !(Data[0] == 'M' && Data[1] == 'M')) return false;
  const auto u16 = [&](int64_t At) -> uint32_t { return little ? GetLE16(Data + At) : GetBE16(Data + At); };
  const auto u32 = [&](int64_t At) -> uint32_t {
    return little ? GetLE32(Data + At) : GetBE32(Data + At);
  };
  if (u16(2) != 42) return false;
  const int64_t directory = u32(4);
  if (directory < 8 || directory + 2 > Size) return false;
  const int64_t entries = u16(directory);
  if (entries == 0 || entries > 512 || directory + 2 + entries * 12 > Size) return false;
  // A tag's values: their type's width, count and where they lie (in the entry when they fit).
  struct TValues {
    uint32_t Type = 0, Count = 0;
    int64_t At = 0;
  };
  const auto values = [&](int64_t Entry, TValues& V) {
    V.Type = u16(Entry + 2);
    V.Count = u32(Entry + 4);
    const int64_t width = V.Type == 3 ? 2 : V.Type == 4 ? 4 : V.Type == 1 ? 1 : 0;
    if (width == 0 || V.Count == 0) return false;
    const int64_t bytes = width * V.Count;
    V.At = bytes <= 4 ? Entry + 8 : u32(Entry + 8);
    return V.At >= 0 && V.At + bytes <= Size;
  };
  const auto value = [&](const TValues& V, uint32_t I) -> uint32_t {
    if (V.Type == 1) return Data[V.At + I];
    return V.Type == 3 ? u16(V.At + int64_t{I} * 2) : u32(V.At + int64_t{I} * 4);
  };
  // The width of a value of each type the reader knows (by type number, 1 to 18); 0 unknown.
  static constexpr uint8_t typeWidths[19] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4, 0, 0, 8, 8, 8};
  uint32_t width = 0, height = 0, compression = 1, photometric = UINT32_MAX, samples = 1;
  uint32_t rowsPerStrip = UINT32_MAX, planar = 1, tileWidth = 0, tileLength = 0;
  TValues bits, offsets, counts, tables;
  bool haveBits = false, haveOffsets = false, haveCounts = false, haveTables = false, tiled = false;
  // The reader takes in the values of every tag of the directory, known or not: beside the
  // strips' or tiles' places and lengths (as many as the picture asks for), no more than a
  // picture's own descriptions need.
  uint64_t taken = 0;
  for (int64_t i = 0; i < entries; ++i) {
    const int64_t entry = directory + 2 + i * 12;
    const uint32_t tag = u16(entry);
    const uint32_t type = u16(entry + 2);
    if (type >= std::size(typeWidths) || typeWidths[type] == 0) return false;
    if (tag != 273 && tag != 279 && tag != 324 && tag != 325) {
      taken += uint64_t{typeWidths[type]} * u32(entry + 4);
      if (taken > MaxTIFFTagBytes) return false;
    }
    TValues v;
    const bool read = values(entry, v);
    switch (tag) {
      case 256: if (!read) return false; width = value(v, 0); break;
      case 257: if (!read) return false; height = value(v, 0); break;
      case 258: if (!read) return false; bits = v; haveBits = true; break;
      case 259: if (!read) return false; compression = value(v, 0); break;
      case 262: if (!read) return false; photometric = value(v, 0); break;
      case 273:
      case 324:  // the strips' or the tiles' places
        if (!read) return false;
        offsets = v;
        haveOffsets = true;
        tiled = tiled || tag == 324;
        break;
      case 277: if (!read) return false; samples = value(v, 0); break;
      case 278: if (!read) return false; rowsPerStrip = value(v, 0); break;
      case 279:
      case 325:  // and their lengths
        if (!read) return false;
        counts = v;
        haveCounts = true;
        break;
      case 322: if (!read) return false; tileWidth = value(v, 0); break;
      case 323: if (!read) return false; tileLength = value(v, 0); break;
      case 284: if (!read) return false; planar = value(v, 0); break;
      case 339:  // the samples' kind: unsigned integers only
        if (!read) return false;
        for (uint32_t k = 0; k < v.Count; ++k)
          if (value(v, k) != 1) return false;
        break;
      case 347:  // JPEG tables: bytes of no set type
        tables.Type = type;
        tables.Count = u32(entry + 4);
        tables.At = tables.Count <= 4 ? entry + 8 : u32(entry + 8);
        if (type != 7 || tables.Count == 0 || tables.At + tables.Count > Size) return false;
        haveTables = true;
        break;
      default: break;
    }
  }
  if (!haveBits || !haveOffsets || !haveCounts || !PictureSizeAllowed(width, height) ||
      int64_t{width} * height > MaxWholeTIFFPixels)
    return false;
  // JPEG compressed: grey, RGB or YCbCr of 8-bit samples side by side, each strip or tile a
  // sequential JPEG stream (checked below), as the TIFF writers of libtiff and ImageMagick write
  // photographs.
  const bool jpeg = compression == 7;
  if (jpeg) {
    if ((photometric > 2 && photometric != 6) || (samples != 1 && samples != 3) || planar != 1 ||
        (haveTables && !JPEGTables(Data + tables.At, tables.Count)))
      return false;
    for (uint32_t k = 0; k < bits.Count; ++k)
      if (value(bits, k) != 8) return false;
  } else {
    if (compression != 1 && compression != 5 && compression != 8 && compression != 32946 &&
        compression != 32773)
      return false;
    if (haveTables || photometric > 3 || samples < 1 || samples > 4 || (planar != 1 && planar != 2))
      return false;
    for (uint32_t k = 0; k < bits.Count; ++k) {
      const uint32_t b = value(bits, k);
      if (b != 1 && b != 2 && b != 4 && b != 8 && b != 16) return false;
    }
  }
  // Every strip or tile lies inside the bytes, and there are as many as the picture asks for;
  // a tile is no larger than the picture (the reader holds one whole).
  uint64_t pieces = 0;
  if (tiled) {
    if (tileWidth == 0 || tileLength == 0 || tileWidth % 16 != 0 || tileLength % 16 != 0 ||
        tileWidth > uint64_t{width} + 15 || tileLength > uint64_t{height} + 15)
      return false;
    pieces = (uint64_t{width} + tileWidth - 1) / tileWidth * ((uint64_t{height} + tileLength - 1) / tileLength);
  } else {
    const uint64_t rows = std::max<uint32_t>(1, std::min(rowsPerStrip, height));
    pieces = (uint64_t{height} + rows - 1) / rows;
  }
  if (planar == 2) pieces *= samples;
  if (offsets.Count != pieces || counts.Count != pieces) return false;
  // The size of a strip's or tile's picture.
  const uint32_t pieceWidth = tiled ? tileWidth : width;
  const uint32_t pieceHeight =
      tiled ? tileLength : std::max<uint32_t>(1, std::min(rowsPerStrip, height));
  for (uint32_t k = 0; k < offsets.Count; ++k) {
    const uint64_t at = value(offsets, k), length = value(counts, k);
    if (at + length > static_cast<uint64_t>(Size)) return false;
    if (jpeg && !SequentialJPEG(Data + at, static_cast<int64_t>(length), pieceWidth, pieceHeight,
                                samples))
      return false;
  }
  return true;
}
