#include "recognition/graphics/jpg.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/bytes.h"

namespace {

const char JpegDescription[] = "JPEG Standard Graphics file [JFIF format]";

// Bytes 0..11: FF D8, then an APP0 "JFIF" or an APP1 "Exif" header. Answers the sub-type
// (1 JFIF, 2 Exif) or 0.
int HeaderKind(const uint8_t* H) {
  if (H[0] != 0xFF || H[1] != 0xD8) return 0;
  if (H[3] == 0xE0 && H[4] == 0x00 && H[5] == 0x10 && std::memcmp(H + 6, "JFIF", 4) == 0) return 1;
  if (H[3] == 0xE1 && std::memcmp(H + 6, "Exif", 4) == 0) return 2;
  return 0;
}

std::string TrimText(const std::string& S) {
  size_t b = 0, e = S.size();
  while (b < e && static_cast<unsigned char>(S[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(S[e - 1]) <= ' ') --e;
  return S.substr(b, e - b);
}

}  // namespace

TJPGDriver::TJPGDriver() {
  Info.Name = "JPEG Driver";
  Info.ShortName = "JPG";
  Info.Description = JpegDescription;
  Info.Extension = "jpg";
  Info.ExtensionList = "jpg;jpeg";
  Info.ImageIndex = 41;
  Info.PreviewKind = pkPicture;
  Info.MaxSize = 5242880;
  EndWalkLimit = MaxPictureWalk;
  Category = dcGraphics;
  Info.Selected = true;
  SubIndex = 1;
  SkipFound = false;

  AddSubDriver(std::make_unique<TSubDriver>());
  TDriverInformation& jfif = SubDriver(1)->Info;
  jfif.Name = "JPEG Driver";
  jfif.ShortName = "JPEG";
  jfif.Description = JpegDescription;
  jfif.Extension = "jpg";
  jfif.ExtensionList = "jpg;jpeg";
  jfif.Selected = true;
  jfif.MaxSize = 5242880;
  jfif.MinSize = 0;
  jfif.ImageIndex = 41;
  jfif.PreviewKind = pkPicture;

  AddSubDriver(std::make_unique<TSubDriver>());
  TDriverInformation& exif = SubDriver(2)->Info;
  exif.Name = "JPEG Camera Driver";
  exif.ShortName = "JPEG Digital Camera";
  exif.Description = "JPEG Digital Camera file [EXIF format]";
  exif.Extension = "jpg";
  exif.ExtensionList = "jpg;jpeg";
  exif.Selected = true;
  exif.MaxSize = 5242880;
  exif.MinSize = 0;
  exif.ImageIndex = 45;
  exif.PreviewKind = pkPicture;
}

bool TJPGDriver::MayMatch(const uint8_t* Head, int64_t Length) const {
  return Length >= 12 && HeaderKind(Head) != 0;
}

bool TJPGDriver::Identify(bool) {
  FoundSize = 0;
  uint8_t h[12];
  if (!ReadAt(0, h, 2) || h[0] != 0xFF || h[1] != 0xD8) return false;
  if (!ReadNext(h + 2, 10)) return false;
  h[0] = 0xFF;
  h[1] = 0xD8;
  const int kind = HeaderKind(h);
  if (kind == 0 || !SubDriver(kind)->Info.Selected) return false;
  // The sub-type of the header: what a hit keeps when it is not analysed.
  SubIndex = static_cast<uint8_t>(kind);
  return true;
}

std::string TJPGDriver::ReadText(int64_t Pos, int64_t Count) {
  if (Count <= 0 || !Stream || Pos < 0) return {};
  if (Count > 254) Count = 254;
  const int64_t saved = Stream->Position();
  const int64_t most = Count == 1 ? 1 : Count - 1;
  char buf[254];
  Stream->Seek(Pos, soBeginning);
  const int64_t got = Stream->Read(buf, most);
  int64_t used = got > 0 ? got : 0;
  for (int64_t i = 0; i < used; ++i)
    if (buf[i] == 0) {
      used = i + 1;
      break;
    }
  Stream->Seek(saved, soBeginning);
  return TrimText(std::string(buf, static_cast<size_t>(used)));
}

int64_t TJPGDriver::WalkScanData(int64_t From) {
  if (!Stream || From < 0) return -1;
  // Plain scan data (no marker segment inside) that an earlier candidate's walk went through
  // is not walked again.
  const uint64_t key = 0x4A50474500000000ull;  // "JPGE"
  const int64_t end = StreamSize();
  int64_t pos = std::max(From, Stream->KnownClean(key, From));
  bool plain = true;
  std::vector<uint8_t> buf(65536);
  while (pos < end - 1) {
    const int64_t n = std::min<int64_t>(static_cast<int64_t>(buf.size()), end - pos);
    if (!ReadAt(pos, buf.data(), n)) return -1;
    int64_t i = 0, next = -1;
    for (; i + 1 < n; ++i) {
      if (buf[i] != 0xFF) continue;
      const uint8_t b = buf[static_cast<size_t>(i + 1)];
      if (b == 0xD9) return pos + i + 2;
      if (b == 0x00 || (b >= 0xD0 && b <= 0xD7)) {  // stuffing, restart marker
        ++i;
        continue;
      }
      if (b == 0xFF) continue;  // fill byte
      if (b < 0xC0 || b == 0xD8) return -1;  // no scan data
      // A marker with a segment between scans (tables, a further scan): passed by its length.
      uint8_t l[2];
      if (!ReadAt(pos + i + 2, l, 2)) return -1;
      const int64_t length = GetBE16(l);
      if (length < 2) return -1;
      next = pos + i + 2 + length;
      plain = false;
      break;
    }
    if (next >= 0) {
      pos = next;
    } else {
      pos += i;  // a last FF is looked at again together with the byte after it
      if (n < 2) break;
    }
  }
  if (plain) Stream->MarkClean(key, From, pos);
  return -1;
}

bool TJPGDriver::Analyse(bool) {
  ResetResult();
  int kind = 0;
  bool jfifSeen = false;
  uint8_t soi[2];
  if (ReadAt(0, soi, 2) && soi[0] == 0xFF && soi[1] == 0xD8) {
    // Each segment moves pos forward by at least 2 bytes and a read past the end of the stream
    // fails, so the walk ends; it normally ends at the first byte of the scan data.
    int64_t pos = 2;
    bool stop = false;
    while (!stop) {
      uint8_t m[4];
      if (!ReadAt(pos, m, 4) || m[0] != 0xFF) break;
      const uint8_t code = m[1];
      const int64_t length = GetBE16(m + 2);
      switch (code) {
        case 0xC0: case 0xC1: case 0xC2: case 0xC9: case 0xCA: {  // start of frame
          uint8_t f[6];
          if (!ReadNext(f, 6)) {
            stop = true;
            break;
          }
          Details.AddInteger("Height", GetBE16(f + 1));
          Details.AddInteger("Width", GetBE16(f + 3));
          switch (f[5]) {
            case 1: Details.AddString("Color", "Greyscale"); break;
            case 3: Details.AddString("Color", "24-bit (YCbCr)"); break;
            case 4: Details.AddString("Color", "24-bit (CMYK)"); break;
            default: break;
          }
          break;
        }
        case 0xE0: {  // APP0: the JFIF header
          if (jfifSeen) break;
          uint8_t p[14];
          if (!ReadNext(p, 14)) {
            stop = true;
            break;
          }
          kind = 1;
          jfifSeen = true;
          Details.AddString("Version", std::string(reinterpret_cast<const char*>(p), 4) + ":" +
                                           std::to_string(p[5]) + "." + std::to_string(p[6]));
          if (p[12] != 0 && p[13] != 0) Details.AddString("Thumbnail", "Yes");
          break;
        }
        case 0xE1: {  // APP1: Exif (or anything else, which still makes a camera file)
          kind = 2;
          uint8_t p[14];
          if (!ReadNext(p, 14)) {
            stop = true;
            break;
          }
          bool exif = true;
          for (int i = 0; i < 4; ++i) {
            char c = static_cast<char>(p[i]);
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            exif = exif && c == "EXIF"[i];
          }
          if (!exif) break;
          const int64_t base = pos + 10;  // the TIFF header
          const bool bigEndian = p[6] == 'M' && p[7] == 'M';
          const uint32_t ifd = bigEndian ? GetBE32(p + 10) : GetLE32(p + 10);
          uint8_t n2[2];
          if (!ReadAt(base + ifd, n2, 2)) break;  // no IFD: nothing to list
          const uint16_t n = bigEndian ? GetBE16(n2) : GetLE16(n2);
          if (n < 1 || n > 49) break;
          for (uint16_t i = 0; i < n && !stop; ++i) {
            uint8_t e[12];
            if (!ReadNext(e, 12)) {
              stop = true;
              break;
            }
            const uint16_t tag = bigEndian ? GetBE16(e) : GetLE16(e);
            const uint16_t type = bigEndian ? GetBE16(e + 2) : GetLE16(e + 2);
            const uint32_t count = bigEndian ? GetBE32(e + 4) : GetLE32(e + 4);
            const uint32_t value = bigEndian ? GetBE32(e + 8) : GetLE32(e + 8);
            if (type != 2) continue;
            const char* name = nullptr;
            switch (tag) {
              case 270: name = "Description"; break;
              case 271: name = "Manufacturer"; break;
              case 272: name = "Model"; break;
              case 305: name = "Software"; break;
              case 306: name = "Date/Time"; break;
              case 33432: name = "Copyright"; break;
              default: break;
            }
            if (!name) continue;
            // A text of up to four bytes sits in the entry's value field itself.
            const int64_t at = count <= 4 ? Stream->Position() - 4 : base + value;
            const std::string text = ReadText(at, count);
            if (!text.empty()) Details.AddString(name, text);
          }
          break;
        }
        case 0xFE: {  // comment
          const std::string text = ReadText(pos + 4, length - 2);
          if (!text.empty()) Details.AddString("Comment", text);
          break;
        }
        default:
          break;
      }
      pos += length + 2;
    }

    if ((kind == 1 || kind == 2) && SubDriver(kind)->Info.Selected) {
      SubIndex = static_cast<uint8_t>(kind);
      // FF D9 (end of image), looked for from where the walk left the stream: inside the scan
      // data, past any thumbnail held in an APP segment.
      // Within MaxSize the first FF D9 counts; a longer picture is followed further while its
      // scan data holds.
      const int64_t window = Info.MaxSize;
      int64_t r = FindWord(0xD9FF, window);
      if (r == -1 && StreamSize() > window)
        r = WalkScanData(std::max<int64_t>(Stream->Position(), window - 1));
      Info = SubDriver(kind)->Info;
      if (r != -1) FoundSize = r;
    }
  }
  return FoundSize >= 10;
}
