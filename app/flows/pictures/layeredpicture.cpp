#include "app/flows/pictures/layeredpicture.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "platform/bytes.h"

bool PictureSizeAllowed(int64_t Width, int64_t Height) {
  return Width >= 1 && Height >= 1 && Width <= MaxPictureSide && Height <= MaxPictureSide &&
         Width * Height <= MaxPicturePixels;
}

namespace {

bool Fail(std::string* Why, const char* Reason) {
  if (Why) *Why = Reason;
  return false;
}

// A Paint Shop Pro block: "~BK", 0, its number, then (version 5 files, major 3) the length of
// its first chunk and the length of the rest, or (later files) the length of the rest, whose
// first chunk then starts with its own length. Info is where the first chunk's fields start,
// Subs where the blocks or data after that chunk start, End where the block ends.
struct TPSPBlock {
  uint16_t Id = 0;
  int64_t Info = 0, Subs = 0, End = 0;
};

class TPSPReader {
public:
  TPSPReader(const uint8_t* Data, int64_t Size) : Data(Data), Size(Size) {}

  bool Header() {
    static const char signature[] = "Paint Shop Pro Image File\n\x1a";
    if (Size < 36 || std::memcmp(Data, signature, 27) != 0) return false;
    Major = GetLE16(Data + 32);
    return Major >= 3 && Major <= 20;
  }

  // The block at Pos that ends by Limit.
  bool Block(int64_t Pos, int64_t Limit, TPSPBlock& B) const {
    const int64_t head = Major == 3 ? 14 : 10;
    if (Pos < 0 || Pos + head > Limit || std::memcmp(Data + Pos, "~BK\0", 4) != 0) return false;
    B.Id = GetLE16(Data + Pos + 4);
    const int64_t body = Pos + head;
    B.End = body + GetLE32(Data + Pos + (Major == 3 ? 10 : 6));
    if (B.End > Limit) return false;
    if (Major == 3) {
      B.Info = body;
      B.Subs = body + GetLE32(Data + Pos + 6);
    } else {
      if (body + 4 > B.End) return false;
      B.Info = body + 4;
      B.Subs = body + GetLE32(Data + body);
    }
    return B.Subs >= B.Info && B.Subs <= B.End;
  }

  // Fields of the first chunk: Need bytes of them must lie inside the block.
  bool Fits(const TPSPBlock& B, int64_t Need) const { return B.Info + Need <= B.Subs; }

  const uint8_t* Data;
  int64_t Size;
  uint16_t Major = 0;
};

// What a composite or thumbnail says of its picture.
struct TPSPPicture {
  int64_t Width = 0, Height = 0;
  uint16_t Depth = 0, Compression = 0;
};

// The bytes of one channel: Expected bytes at most, unpacked by its compression (0 none, 1 run
// lengths, 2 zlib). Short when the data ends early.
std::vector<uint8_t> ChannelBytes(const uint8_t* Packed, int64_t Length, uint16_t Compression,
                                  int64_t Expected) {
  std::vector<uint8_t> out;
  if (Compression == 0) {
    out.assign(Packed, Packed + std::min(Length, Expected));
  } else if (Compression == 1) {
    out.reserve(static_cast<size_t>(Expected));
    for (int64_t i = 0; i < Length && static_cast<int64_t>(out.size()) < Expected;) {
      const uint8_t count = Packed[i++];
      if (count > 128) {
        if (i >= Length) break;
        const int64_t n = std::min<int64_t>(count - 128, Expected - static_cast<int64_t>(out.size()));
        out.insert(out.end(), static_cast<size_t>(n), Packed[i++]);
      } else {
        const int64_t n = std::min<int64_t>({count, Length - i, Expected - static_cast<int64_t>(out.size())});
        out.insert(out.end(), Packed + i, Packed + i + n);
        i += count;
      }
    }
  } else if (Compression == 2) {
    out.resize(static_cast<size_t>(Expected));
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return {};
    z.next_in = const_cast<Bytef*>(Packed);
    z.avail_in = static_cast<uInt>(std::min<int64_t>(Length, UINT32_MAX));
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    inflate(&z, Z_FINISH);
    out.resize(static_cast<size_t>(z.total_out));
    inflateEnd(&z);
  }
  return out;
}

// The pixels of a composite or thumbnail block: its palette and channels among the blocks
// from Pos to End.
bool PSPPixels(const TPSPReader& R, int64_t Pos, int64_t End, const TPSPPicture& P,
               TRasterPicture& Picture, std::string* Why) {
  if (!PictureSizeAllowed(P.Width, P.Height)) return Fail(Why, "picture size out of bounds");
  if (P.Depth != 1 && P.Depth != 4 && P.Depth != 8 && P.Depth != 24)
    return Fail(Why, "unknown colour depth");
  if (P.Compression > 2) return Fail(Why, "unknown compression");
  const int64_t rowBytes = P.Depth == 24 ? P.Width : (P.Width * P.Depth + 7) / 8;
  // Uncompressed rows are padded to four bytes.
  const int64_t padded = (rowBytes + 3) / 4 * 4;
  std::vector<uint32_t> palette;
  std::vector<uint8_t> planes[4];  // index or grey (0), red, green, blue
  int64_t strides[4] = {};
  TPSPBlock b;
  for (int64_t pos = Pos; pos < End && R.Block(pos, End, b); pos = b.End) {
    if (b.Id == 2) {
      if (!R.Fits(b, 4)) continue;
      const int64_t entries = std::min<int64_t>(GetLE32(R.Data + b.Info), 256);
      palette.clear();
      for (int64_t i = 0; i < entries && b.Subs + i * 4 + 4 <= b.End; ++i) {
        const uint8_t* e = R.Data + b.Subs + i * 4;
        palette.push_back(0xFF000000u | uint32_t{e[2]} << 16 | uint32_t{e[1]} << 8 | e[0]);
      }
    } else if (b.Id == 5) {
      if (!R.Fits(b, 12)) continue;
      const int64_t packed = GetLE32(R.Data + b.Info);
      const uint16_t bitmap = GetLE16(R.Data + b.Info + 8), channel = GetLE16(R.Data + b.Info + 10);
      // The picture itself (0) or a thumbnail (5); masks and selections are not shown.
      if ((bitmap != 0 && bitmap != 5) || channel > 3) continue;
      const int64_t length = std::min(packed, b.End - b.Subs);
      std::vector<uint8_t> bytes = ChannelBytes(R.Data + b.Subs, length, P.Compression, padded * P.Height);
      const int64_t got = static_cast<int64_t>(bytes.size());
      strides[channel] = got >= padded * P.Height ? padded : rowBytes;
      if (got < strides[channel] * P.Height) return Fail(Why, "channel data cut short");
      planes[channel] = std::move(bytes);
    }
  }
  if (P.Depth == 24 && (planes[1].empty() || planes[2].empty() || planes[3].empty()))
    return Fail(Why, "colour channels missing");
  if (P.Depth < 24 && planes[0].empty()) return Fail(Why, "channel missing");
  Picture.Width = static_cast<int32_t>(P.Width);
  Picture.Height = static_cast<int32_t>(P.Height);
  Picture.Rgba.resize(static_cast<size_t>(P.Width * P.Height * 4));
  for (int64_t y = 0; y < P.Height; ++y)
    for (int64_t x = 0; x < P.Width; ++x) {
      uint8_t* out = &Picture.Rgba[static_cast<size_t>((y * P.Width + x) * 4)];
      if (P.Depth == 24) {
        for (int c = 0; c < 3; ++c) out[c] = planes[c + 1][static_cast<size_t>(y * strides[c + 1] + x)];
      } else {
        const uint8_t* row = planes[0].data() + y * strides[0];
        const int bit = static_cast<int>(x * P.Depth);
        const unsigned index =
            (row[bit / 8] >> (8 - P.Depth - bit % 8)) & ((1u << P.Depth) - 1);
        const uint32_t colour = index < palette.size()  ? palette[index]
                                : palette.empty()        ? 0xFF000000u | index * 0x010101u *
                                                                      (255 / ((1u << P.Depth) - 1))
                                                         : 0xFF000000u;
        out[0] = static_cast<uint8_t>(colour >> 16);
        out[1] = static_cast<uint8_t>(colour >> 8);
        out[2] = static_cast<uint8_t>(colour);
      }
      out[3] = 0xFF;
    }
  return true;
}

}  // namespace

bool DecodePaintShopPro(const uint8_t* Data, int64_t Size, TRasterPicture& Picture, std::string* Why) {
  Picture = TRasterPicture();
  TPSPReader r(Data, Size);
  if (!Data || !r.Header()) return Fail(Why, "no Paint Shop Pro header");
  TPSPBlock top;
  for (int64_t pos = 36; r.Block(pos, Size, top); pos = top.End) {
    if (r.Major == 3 && top.Id == 9) {
      // Version 5: the thumbnail (width, height, depth, compression, ...) with its channels.
      if (!r.Fits(top, 12)) break;
      TPSPPicture p{GetLE32(Data + top.Info), GetLE32(Data + top.Info + 4),
                    GetLE16(Data + top.Info + 8), GetLE16(Data + top.Info + 10)};
      return PSPPixels(r, top.Subs, top.End, p, Picture, Why);
    }
    if (r.Major > 3 && top.Id == 16) {
      // The composite image bank: pairs of attributes (17) and a picture block, either its
      // channels (9) or a JPEG (18). The composite (type 0) wins over a thumbnail (type 1).
      TPSPBlock b, attributes, best, bestAttributes;
      bool have = false;
      uint16_t bestType = 0;
      for (int64_t at = top.Subs; r.Block(at, top.End, b); at = b.End) {
        if (b.Id == 17 && r.Fits(b, 20)) {
          attributes = b;
        } else if ((b.Id == 9 || b.Id == 18) && attributes.Id == 17) {
          // Width, height, depth, compression, planes, colours, then the type.
          const uint16_t type = GetLE16(Data + attributes.Info + 18);
          if (!have || (bestType != 0 && type == 0)) {
            best = b;
            bestAttributes = attributes;
            bestType = type;
            have = true;
          }
          attributes = TPSPBlock();
        }
      }
      if (!have) break;
      TPSPPicture p{static_cast<int32_t>(GetLE32(Data + bestAttributes.Info)),
                    static_cast<int32_t>(GetLE32(Data + bestAttributes.Info + 4)),
                    GetLE16(Data + bestAttributes.Info + 8), GetLE16(Data + bestAttributes.Info + 10)};
      if (best.Id == 18) {
        if (!r.Fits(best, 4)) return Fail(Why, "JPEG block cut short");
        if (!PictureSizeAllowed(p.Width, p.Height)) return Fail(Why, "picture size out of bounds");
        const int64_t length = std::min<int64_t>(GetLE32(Data + best.Info), best.End - best.Subs);
        Picture.Encoded.assign(Data + best.Subs, Data + best.Subs + length);
        return true;
      }
      return PSPPixels(r, best.Subs, best.End, p, Picture, Why);
    }
  }
  return Fail(Why, "no composite image or thumbnail");
}
