#include "recognition/archives/zip.h"

#include <algorithm>
#include <vector>

#include "platform/bytes.h"
#include "platform/codepage.h"
#include "recognition/contentrow.h"

namespace {

constexpr uint32_t LocalHeader = 0x04034B50;
constexpr uint32_t CentralHeader = 0x02014B50;
constexpr uint32_t EndRecord = 0x06054B50;
constexpr uint32_t Zip64EndRecord = 0x06064B50;
constexpr uint32_t Zip64Locator = 0x07064B50;
constexpr uint32_t Descriptor = 0x08074B50;
constexpr uint32_t Unknown32 = 0xFFFFFFFF;
// General-purpose flag bit 11: the member's name is UTF-8; without it the name is in the
// writer's code page, taken as the program's own (932).
constexpr uint16_t NameIsUtf8 = 0x0800;

bool IsHeaderSignature(uint32_t S) {
  return S == LocalHeader || S == CentralHeader || S == EndRecord || S == Zip64EndRecord;
}

}  // namespace

TZIPDriver::TZIPDriver() {
  Info.Name = "ZIP Driver";
  Info.ShortName = "Zip";
  Info.Description = "Zip compression file";
  Info.Extension = "zip";
  // The ZIP container under the names of the formats built on it.
  Info.ExtensionList = "zip;jar;docx;docm;dotx;xlsx;xlsm;xltx;pptx;pptm;ppsx;potx;vsdx;odt;ods;odp;odg;odf;ott;ots;otp;"
                       "sxw;sxc;sxi;epub;apk;aar;war;ear;xpi;crx;kmz;ipa;appx;msix;nupkg;whl;3mf;cbz;xps;oxps;idml";
  Info.ImageIndex = 24;
  Info.PreviewKind = pkDriverList;
  Info.MaxSize = 20971520;
  Category = dcArchives;
  Info.Selected = true;
  SubIndex = 0;
  SkipFound = false;
}

bool TZIPDriver::MayMatch(const uint8_t* Head, int64_t Length) const {
  return Length >= 4 && GetLE32(Head) == LocalHeader;
}

bool TZIPDriver::Identify(bool) {
  FoundSize = 0;
  uint8_t h[4];
  return ReadAt(0, h, 4) && GetLE32(h) == LocalHeader;
}

bool TZIPDriver::IsHeaderAt(int64_t Pos) {
  uint8_t s[4];
  return ReadAt(Pos, s, 4) && IsHeaderSignature(GetLE32(s));
}

bool TZIPDriver::IsMemberAt(int64_t Pos) {
  uint8_t h[30];
  if (!ReadAt(Pos, h, 30) || GetLE32(h) != LocalHeader) return false;
  const uint16_t version = GetLE16(h + 4), method = GetLE16(h + 8), nameLength = GetLE16(h + 26);
  if (version > 99 || method > 99 || nameLength == 0 || nameLength > 255) return false;
  char n[255];
  if (!ReadAt(Pos + 30, n, nameLength)) return false;
  return std::none_of(n, n + nameLength, [](char c) { return static_cast<unsigned char>(c) < 32; });
}

int64_t TZIPDriver::DescriptorLength(int64_t Pos) {
  uint8_t s[4];
  if (ReadAt(Pos, s, 4) && GetLE32(s) == Descriptor) {
    if (IsHeaderAt(Pos + 16)) return 16;
    if (IsHeaderAt(Pos + 24)) return 24;
    return 16;
  }
  if (IsHeaderAt(Pos + 12)) return 12;
  if (IsHeaderAt(Pos + 20)) return 20;
  return 16;
}

bool TZIPDriver::FindStreamedEnd(int64_t Data, int64_t& End, uint64_t& Packed, uint64_t& Size) {
  const int64_t total = StreamSize();
  constexpr int64_t Chunk = 65536;
  std::vector<uint8_t> buf(Chunk);
  // A descriptor of 12 bytes at least lies between the data and the next header.
  for (int64_t off = Data + 12; off + 4 <= total;) {
    const int64_t n = std::min(Chunk, total - off);
    if (!ReadAt(off, buf.data(), n)) return false;
    for (int64_t i = 0; i + 4 <= n; ++i) {
      if (buf[i] != 'P' || buf[i + 1] != 'K' || !IsHeaderSignature(GetLE32(&buf[i]))) continue;
      const int64_t q = off + i;
      // The 24 bytes before the header, zero-filled before the data.
      uint8_t d[24] = {};
      const int64_t from = std::max(Data, q - 24);
      ReadAt(from, d + (from - (q - 24)), q - from);
      const auto at = [&](int64_t Back) { return d + 24 - Back; };
      const auto fits = [&](int64_t Back, uint64_t Length) {
        return q - Back >= Data && Length == static_cast<uint64_t>(q - Back - Data);
      };
      if (GetLE32(at(16)) == Descriptor && fits(16, GetLE32(at(16) + 8))) {
        Packed = GetLE32(at(16) + 8), Size = GetLE32(at(16) + 12);
      } else if (GetLE32(at(24)) == Descriptor && fits(24, GetLE64(at(24) + 8))) {
        Packed = GetLE64(at(24) + 8), Size = GetLE64(at(24) + 16);
      } else if (fits(12, GetLE32(at(12) + 4))) {
        Packed = GetLE32(at(12) + 4), Size = GetLE32(at(12) + 8);
      } else if (fits(20, GetLE64(at(20) + 4))) {
        Packed = GetLE64(at(20) + 4), Size = GetLE64(at(20) + 12);
      } else if (GetLE32(&buf[i]) == LocalHeader && IsMemberAt(q)) {
        // The next member starts, and no descriptor matched: the data ends here, sizes
        // unknown. Scanning on for a descriptor would read the rest of the stream for every
        // such header, a header in every sector making it quadratic.
        Packed = static_cast<uint64_t>(q - Data), Size = 0;
        Damaged = true;
      } else {
        continue;
      }
      End = q;
      return true;
    }
    if (off + n >= total) break;
    off += n - 3;
  }
  return false;
}

int64_t TZIPDriver::Walk(const TMemberSink& Sink, int64_t& Files, int64_t& Central,
                         std::string& Comment) {
  int64_t pos = 0;
  Files = Central = 0;
  LastHeader = 0;
  Comment.clear();
  std::string name;
  for (;;) {
    uint8_t s[4];
    if (!ReadAt(pos, s, 4)) {
      Damaged = true;
      return pos;
    }
    const uint32_t sig = GetLE32(s);
    if (IsHeaderSignature(sig) || sig == Zip64Locator) LastHeader = pos;
    if (sig == LocalHeader) {
      uint8_t h[26];
      if (!ReadAt(pos + 4, h, 26)) {
        Damaged = true;
        return pos;
      }
      const uint16_t flags = GetLE16(h + 2);
      const uint16_t time = GetLE16(h + 6), date = GetLE16(h + 8);
      uint64_t packed = GetLE32(h + 14), size = GetLE32(h + 18);
      const uint16_t nameLength = GetLE16(h + 22), extraLength = GetLE16(h + 24);
      if (nameLength >= 1 && nameLength <= 255) {
        char n[255];
        if (!ReadAt(pos + 30, n, nameLength)) Damaged = true;
        name.assign(n, nameLength);
        if (std::any_of(name.begin(), name.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 32; })) {
          name.clear();
          Damaged = true;
        } else if (flags & NameIsUtf8) {
          name = Utf8ToAnsi(name);
        }
      }
      const bool packedUnknown = packed == Unknown32, sizeUnknown = size == Unknown32;
      if (packedUnknown || sizeUnknown) {
        // ZIP64: the sizes stand in the extra field of id 1, the unpacked size first.
        std::vector<uint8_t> extra(extraLength);
        ReadAt(pos + 30 + nameLength, extra.data(), extraLength);
        for (size_t e = 0; e + 4 <= extra.size();) {
          const uint16_t id = GetLE16(&extra[e]), length = GetLE16(&extra[e + 2]);
          const size_t body = e + 4, end = std::min(extra.size(), body + length);
          if (id == 1) {
            size_t f = body;
            if (sizeUnknown && f + 8 <= end) size = GetLE64(&extra[f]), f += 8;
            if (packedUnknown && f + 8 <= end) packed = GetLE64(&extra[f]);
            break;
          }
          e = body + length;
        }
      }
      const int64_t data = pos + 30 + nameLength + extraLength;
      int64_t next;
      bool lost = false;
      if ((flags & 8) && (packed == 0 || packed == Unknown32)) {
        // Written to a stream: the sizes follow the data in a descriptor.
        lost = !FindStreamedEnd(data, next, packed, size);
      } else if (packed > static_cast<uint64_t>(INT64_MAX / 2)) {
        lost = true;
      } else {
        next = data + static_cast<int64_t>(packed);
        if (flags & 8) next += DescriptorLength(next);
      }
      TMember m;
      m.Name = name;
      m.Date = DosDateColumn(date, time, true);
      m.Size = size;
      m.Packed = packed;
      Sink(m);
      ++Files;
      if (lost) {
        // The end of the member's data lies beyond what can be seen.
        Damaged = true;
        return std::max(pos, StreamSize());
      }
      pos = next;
    } else if (sig == CentralHeader) {
      ++Central;
      uint8_t h[42];
      if (!ReadAt(pos + 4, h, 42)) {
        Damaged = true;
        return pos;
      }
      pos += 46 + int64_t{GetLE16(h + 24)} + GetLE16(h + 26) + GetLE16(h + 28);
    } else if (sig == Zip64EndRecord) {
      uint8_t h[8];
      if (!ReadAt(pos + 4, h, 8) || GetLE64(h) > static_cast<uint64_t>(StreamSize())) {
        Damaged = true;
        return pos;
      }
      pos += 12 + static_cast<int64_t>(GetLE64(h));
    } else if (sig == Zip64Locator) {
      pos += 20;
    } else if (sig == EndRecord) {
      uint8_t h[18];
      if (!ReadAt(pos + 4, h, 18)) {
        Damaged = true;
        return pos;
      }
      const uint16_t length = GetLE16(h + 16);
      if (length > 0) {
        std::string c(length, '\0');
        if (!ReadAt(pos + 22, c.data(), length)) Damaged = true;
        std::string t;
        for (char ch : c) {
          if (ch == '\n') continue;
          t += (ch == '\r' || ch == '\t') ? ' ' : ch;
        }
        const size_t first = t.find_first_not_of(' ');
        if (first != std::string::npos) Comment = CleanColumn(t.substr(first, t.find_last_not_of(' ') - first + 1));
      }
      return pos + 22 + length;
    } else {
      Damaged = true;
      return pos;
    }
  }
}

bool TZIPDriver::Analyse(bool) {
  ResetResult();
  constexpr uint64_t ChainKey = 0x5A49502D57414C4Bull;  // "ZIP-WALK"
  if (InsideWalkedChain(ChainKey)) return false;
  int64_t files, central;
  std::string comment;
  FoundSize = Walk(
      [this](const TMember& M) {
        Details.AddContent(
            ContentRow({M.Name, M.Date, SizeColumn(M.Size), SizeColumn(M.Packed)}));
      },
      files, central, comment);
  MarkWalkedChain(ChainKey, LastHeader);
  // A walk that ended damaged holds up to the last header read; the rest is a claimed size.
  HeldSize = Damaged ? std::min(FoundSize, LastHeader + 30) : FoundSize;
  if (!comment.empty()) Details.AddString("Comment", comment);
  Details.AddInteger("Files", files);
  Details.AddInteger("Files in Central Dir", central);
  if (files != central) Details.AddString("Needs Repairing", "Yes");
  SkipFound = !Damaged;
  return files > 0;
}

bool TZIPDriver::FillPreview(TPreviewControl* Control) {
  auto* list = dynamic_cast<TPreviewList*>(Control);
  if (!list) return false;
  ResetResult();
  list->Clear();
  int64_t files, central;
  std::string comment;
  Walk(
      [list](const TMember& M) {
        list->AddItem(CleanColumn(M.Name), {M.Date, SizeColumn(M.Size), SizeColumn(M.Packed)});
      },
      files, central, comment);
  return true;
}
