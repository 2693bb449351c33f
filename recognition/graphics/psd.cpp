#include "recognition/graphics/psd.h"

#include <algorithm>
#include <limits>

#include "platform/bytes.h"

namespace {

constexpr int64_t HeaderSize = 26;

bool IsPsdHeader(const uint8_t* H) {
  return H[0] == '8' && H[1] == 'B' && H[2] == 'P' && H[3] == 'S' && GetBE16(H + 4) == 1 &&
         H[6] == 0 && H[7] == 0 && H[8] == 0 && H[9] == 0 && H[10] == 0 && H[11] == 0;
}

// A * B, or the largest 64-bit value when the product does not fit.
uint64_t SaturatingMul(uint64_t A, uint64_t B) {
  uint64_t r;
  return __builtin_mul_overflow(A, B, &r) ? std::numeric_limits<uint64_t>::max() : r;
}

}  // namespace

TpsdDriver::TpsdDriver() {
  Info.Name = "PSD Driver";
  Info.ShortName = "Photoshop";
  Info.Description = "Adobe Photoshop";
  Info.Extension = "psd";
  Info.ImageIndex = 61;
  Info.PreviewKind = pkPicture;
  Info.MaxSize = 41943040;
  Category = dcGraphics;
  Info.Selected = false;
  SubIndex = 0;
  SkipFound = false;
}

bool TpsdDriver::MayMatch(const uint8_t* Head, int64_t Length) const {
  return Length >= HeaderSize && IsPsdHeader(Head);
}

bool TpsdDriver::Identify(bool) {
  FoundSize = 0;
  uint8_t h[HeaderSize];
  return ReadAt(0, h, HeaderSize) && IsPsdHeader(h);
}

bool TpsdDriver::Analyse(bool) {
  ResetResult();
  if (!Stream) return false;
  bool corrupt = false;
  uint8_t h[HeaderSize];
  ReadAt(0, h, HeaderSize);
  const uint16_t channels = GetBE16(h + 12);
  const uint32_t height = GetBE32(h + 14);
  const uint32_t width = GetBE32(h + 18);
  const uint16_t depth = GetBE16(h + 22);
  const uint16_t mode = GetBE16(h + 24);

  Details.AddFloat("Height", height);
  Details.AddFloat("Width", width);
  Details.AddInteger("Depth", depth);
  Details.AddInteger("Channels", channels);
  switch (mode) {
    case 0: Details.AddString("Color", "Bitmap"); break;
    case 1: Details.AddString("Color", "Grayscale"); break;
    case 2: Details.AddString("Color", "Indexed"); break;
    case 3: Details.AddString("Color", "RGB"); break;
    case 4: Details.AddString("Color", "CMYK"); break;
    case 7: Details.AddString("Color", "Multichannel"); break;
    case 8: Details.AddString("Color", "Duotone"); break;
    case 9: Details.AddString("Color", "Lab"); break;
    default: break;
  }
  const uint64_t bytesPerSample = (mode == 0 || mode == 1) ? 1 : std::max(depth / 8, 1);

  // Colour-mode data: indexed pictures carry a 768-byte palette, duotone anything, the rest none.
  uint8_t b[4];
  if (!ReadNext(b, 4)) {
    corrupt = true;
  } else {
    const uint32_t len = GetBE32(b);
    if ((mode == 2 && len != 768) || (mode != 2 && mode != 8 && len != 0)) corrupt = true;
    if (len > 0) Stream->Seek(len, soCurrent);
  }
  // Image resources, then layers and masks: a length and that many bytes each.
  for (int section = 0; section < 2; ++section) {
    if (!ReadNext(b, 4))
      corrupt = true;
    else
      Stream->Seek(GetBE32(b), soCurrent);
  }
  int compression = -1;
  if (!ReadNext(b, 2)) {
    corrupt = true;
  } else {
    compression = GetBE16(b);
    if (compression == 0)
      Details.AddString("Compression", "None");
    else if (compression == 1)
      Details.AddString("Compression", "RLE");
    else
      corrupt = true;
  }

  uint64_t dataSize = 0;
  if (compression == 1) {
    // One 16-bit byte count per row of every channel.
    const uint64_t rows = uint64_t{channels} * height;
    if (rows == 0) corrupt = true;
    uint64_t sum = 0;
    uint64_t left = corrupt ? 0 : rows;
    uint8_t buf[8192];
    while (left > 0) {
      const int64_t want = static_cast<int64_t>(std::min<uint64_t>(left * 2, sizeof buf));
      const int64_t got = std::max<int64_t>(Stream->Read(buf, want), 0);
      for (int64_t i = 0; i + 1 < got; i += 2) sum += GetBE16(buf + i);
      if (got < want) {
        corrupt = true;
        break;
      }
      left -= static_cast<uint64_t>(want / 2);
    }
    dataSize = SaturatingMul(sum, bytesPerSample);
  } else if (!corrupt) {
    dataSize = SaturatingMul(SaturatingMul(SaturatingMul(height, width), channels), bytesPerSample);
  }

  const int64_t pos = std::max<int64_t>(Stream->Position(), 0);
  const uint64_t room = static_cast<uint64_t>(std::numeric_limits<int64_t>::max() - pos);
  FoundSize = pos + static_cast<int64_t>(std::min(dataSize, room));
  Details.AddFloat("Filesize", static_cast<double>(FoundSize));
  SkipFound = false;
  if (corrupt) {
    Damaged = true;
    Details.AddString("Corrupted", "Yes");
  }
  return true;
}
