#include "recognition/graphics/xara.h"

#include <algorithm>

#include "platform/bytes.h"

namespace {

bool IsXaraHeader(const uint8_t* H) { return BytesAre(H, "XARA\xA3\xA3\r\n", 8); }

}  // namespace

TXARADriver::TXARADriver() {
  Info.Name = "XARA Driver";
  Info.ShortName = "Xara";
  Info.Description = "XARA Graphic file";
  Info.Extension = "xar";
  Info.ImageIndex = 92;
  Info.PreviewKind = pkEmbeddedImage;
  Category = dcGraphics;
  Info.Selected = false;
  SubIndex = 0;
  SkipFound = false;
}

bool TXARADriver::MayMatch(const uint8_t* Head, int64_t Length) const {
  return Length >= 8 && IsXaraHeader(Head);
}

bool TXARADriver::Identify(bool) {
  FoundSize = 0;
  uint8_t h[8];
  return ReadAt(0, h, 8) && IsXaraHeader(h);
}

std::string TXARADriver::ReadZString() {
  std::string s;
  uint8_t b;
  for (int i = 0; i < 50 && ReadNext(&b, 1) && b != 0; ++i) s.push_back(static_cast<char>(b));
  return s;
}

bool TXARADriver::Analyse(bool) {
  ResetResult();
  if (!Stream) return false;
  const int64_t size = StreamSize();
  // Every record moves the position on by at least its 8-byte header, so the walk ends at
  // the end of the stream.
  int64_t pos = 8;
  int64_t dataStart = 0;
  bool stop = false;
  while (!stop) {
    uint8_t t[4];
    if (!ReadAt(pos, t, 4)) {
      pos = std::max(pos, std::min(pos + 4, size));  // a partial read moves to the end
      break;
    }
    pos += 4;
    const uint32_t tag = GetLE32(t);
    if (ReadAt(pos, t, 4)) {
      dataStart = pos + 4;
      pos = dataStart + GetLE32(t);
    } else {
      pos = std::max(pos, std::min(pos + 4, size));
      stop = true;
    }
    switch (tag) {
      case 30: {
        // Words up to the first 0 word, stepping one byte after each: the position ends just
        // behind the first pair of zero bytes.
        Stream->Seek(pos, soBeginning);
        const int64_t r = FindBytes({0, 0});
        if (r < 0) {
          stop = true;
          pos = std::max(pos, size);
        } else {
          pos = r + 1;
        }
        break;
      }
      case 2: {
        uint8_t f[15];
        if (ReadAt(dataStart, f, 15)) {
          if (f[2] == 'W') Details.AddString("File Type", "Web file");
          if (f[2] == 'N') Details.AddString("File Type", "Paper-publishable file");
          Details.AddString("Publisher", ReadZString());
          Details.AddString("Version", ReadZString());
        }
        break;
      }
      case 3:  // end of file
        stop = true;
        break;
      case 61: Details.AddFloat("GIF", static_cast<double>(dataStart)); break;
      case 62: Details.AddFloat("JPEG", static_cast<double>(dataStart)); break;
      case 63: Details.AddFloat("PNG", static_cast<double>(dataStart)); break;
      default: break;
    }
  }
  if (pos > 512 && pos < 2097152) {
    FoundSize = pos;
    Details.AddFloat("Filesize", static_cast<double>(FoundSize));
    return true;
  }
  // Ending at or below 512 bytes, or at 2 MiB or beyond, is no find, end record or not.
  return false;
}
