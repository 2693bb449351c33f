#include "recognition/graphics/tiff.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "platform/bytes.h"

namespace {

// The stream's memo of free space already read as a strip table ("TIFS").
constexpr uint64_t StripTableKey = 0x5449465300000000ull;
// A chain of directories longer than this is not followed further.
constexpr int MaxDirectories = 1000;
constexpr int64_t MaxTextBytes = 65535;
// All texts of one file together: a chain of directories full of long texts stays small.
constexpr int64_t MaxAllTextBytes = 1 << 20;

bool IsTiffHeader(const uint8_t* H) {
  if (H[0] == 0x49 && H[1] == 0x49 && H[2] == 0x2A && H[3] == 0) return GetLE32(H + 4) >= 8;
  if (H[0] == 0x4D && H[1] == 0x4D && H[2] == 0 && H[3] == 0x2A) return GetBE32(H + 4) >= 8;
  return false;
}

uint32_t TypeSize(uint16_t Type) {
  switch (Type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: case 13: return 4;
    case 5: case 10: case 12: return 8;
    default: return 0;
  }
}

const char* CompressionText(uint32_t V) {
  switch (V) {
    case 1: return "none";
    case 2: return "CCITT 1D";
    case 3: return "Group 3 Fax";
    case 4: return "Group 4 Fax";
    case 5: return "LZW";
    case 6: return "JPEG(Old)";
    case 7: return "JPEG(New)";
    case 8: return "Adobe Deflate";
    case 32766: return "RLE (2-bit)";
    case 32771: return "Huffman(aligned)";
    case 32773: return "PackBits";
    case 32809: return "Thunderscan";
    case 32895: return "IT8-CT";
    case 32896: return "IT8-Linework";
    case 32897: return "IT8-Mono";
    case 32898: return "IT8-Binary art";
    case 32908: return "Pixar 10-bit LZW";
    case 32909: return "Pixar 11-bit Zip";
    case 32946: return "LZ77 Deflate";
    case 32947: return "Kodak DCS";
    case 34661: return "JBIG";
    default: return nullptr;
  }
}

const char* ColorText(int64_t Bits, int64_t Photometric) {
  const bool mono = Photometric == 0 || Photometric == 1;
  if (Bits == 0) return Photometric == 2 ? "Full Color" : mono ? "Black and White" : nullptr;
  if (Bits == 1) return mono ? "Black and White" : nullptr;
  if (Bits == 4) return mono ? "16 Greyscales" : Photometric == 3 ? "16 Color Palette" : nullptr;
  if (Bits == 8) return mono ? "256 Greyscales" : Photometric == 3 ? "256 Color Palette" : nullptr;
  if (Bits > 8) {
    switch (Photometric) {
      case 2: return "RGB";
      case 3: return "RGB Palette";
      case 4: return "Transparency mask";
      case 5: return "CMYK";
      case 6: return "YCbCr";
      case 8: return "CIELab";
      default: return Bits == 16 ? "16-bit" : "Yes";
    }
  }
  return nullptr;
}

}  // namespace

TTIFFDriver::TTIFFDriver() {
  Info.Name = "TIFF Driver";
  Info.ShortName = "Tiff";
  Info.Description = "TIFF Graphics file";
  Info.Extension = "tif";
  Info.ExtensionList = "tif;tiff;epx;nef";
  Info.ImageIndex = 43;
  Info.PreviewKind = pkPicture;
  Category = dcGraphics;
  Info.Selected = true;
  SubIndex = 0;
  SkipFound = false;
}

bool TTIFFDriver::MayMatch(const uint8_t* Head, int64_t Length) const {
  return Length >= 8 && IsTiffHeader(Head);
}

bool TTIFFDriver::Identify(bool) {
  FoundSize = 0;
  uint8_t h[8];
  return ReadAt(0, h, 8) && IsTiffHeader(h);
}

uint32_t TTIFFDriver::ValueOffset(const TEntry& E) const {
  return BigEndian ? GetBE32(E.Field) : GetLE32(E.Field);
}

uint64_t TTIFFDriver::TagDataEnd(const TEntry& E) const {
  const uint64_t n = uint64_t{TypeSize(E.Type)} * E.Count;
  if (n <= 4) return static_cast<uint64_t>(E.At) + 12;
  return uint64_t{ValueOffset(E)} + n;
}

std::string TTIFFDriver::ReadText(int64_t Pos, int64_t Count) {
  if (Count <= 0 || !Stream || Pos < 0) return {};
  // Texts longer than 64 KiB are cut there.
  const int64_t most =
      std::min({Count == 1 ? int64_t{1} : std::min<int64_t>(Count - 1, MaxTextBytes), TextBudget});
  if (most <= 0) return {};
  TextBudget -= most;
  const int64_t saved = Stream->Position();
  std::string s(static_cast<size_t>(most), '\0');
  Stream->Seek(Pos, soBeginning);
  int64_t got = Stream->Position() == Pos ? std::max<int64_t>(Stream->Read(s.data(), most), 0) : 0;
  const void* zero = std::memchr(s.data(), 0, static_cast<size_t>(got));
  if (zero) got = static_cast<const char*>(zero) - s.data();
  s.resize(static_cast<size_t>(got));
  Stream->Seek(saved, soBeginning);
  return Trim(s);
}

TTIFFDriver::TValue TTIFFDriver::ReadTagValue(const TEntry& E) {
  TValue v;
  const uint8_t* f = E.Field;
  switch (E.Type) {
    case 0: {
      auto it = LastValues.find(E.Tag);
      return it == LastValues.end() ? TValue{} : it->second;
    }
    case 2:
      // Up to four bytes of text sit in the value field itself.
      if (E.Count >= 2) v.Text = ReadText(E.Count <= 4 ? E.At + 8 : ValueOffset(E), E.Count);
      break;
    case 3: case 8: v.Number = BigEndian ? GetBE16(f) : GetLE16(f); break;
    case 4: case 9: v.Number = ValueOffset(E); break;
    case 5: case 10: {
      uint8_t r[8];
      const int64_t saved = Stream->Position();
      if (ReadAt(ValueOffset(E), r, 8)) {
        const uint32_t num = BigEndian ? GetBE32(r) : GetLE32(r);
        const uint32_t den = BigEndian ? GetBE32(r + 4) : GetLE32(r + 4);
        if (den != 0) v.Number = static_cast<double>(num) / den;
      }
      Stream->Seek(saved, soBeginning);
      break;
    }
    case 1: case 6: v.Number = f[0]; break;
    default: break;
  }
  LastValues[E.Tag] = v;
  return v;
}

uint32_t TTIFFDriver::FirstDirectory(const TEntry& E) {
  if (E.Type != 4 && E.Type != 13) return static_cast<uint32_t>(ReadTagValue(E).Number);
  // A list of several directories is stored elsewhere: its first element is the one to walk.
  if (E.Count <= 1) return ValueOffset(E);
  uint8_t b[4];
  const int64_t saved = Stream->Position();
  const bool ok = ReadAt(ValueOffset(E), b, 4);
  Stream->Seek(saved, soBeginning);
  return ok ? (BigEndian ? GetBE32(b) : GetLE32(b)) : 0;
}

uint64_t TTIFFDriver::StripsEnd(const std::vector<TStripWrite>& Writes, int64_t Pairs) {
  const int64_t size = StreamSize();
  // The values each side of the table ends with, as runs of pairs; pairs in no run hold 0.
  struct TRun {
    int64_t First = 0;
    std::vector<int64_t> Values;
  };
  std::vector<TRun> runs[2];
  std::vector<uint8_t> raw;
  // What this file's tables took up is remembered once both are read: only what earlier
  // candidates read is passed over.
  std::vector<std::pair<int64_t, int64_t>> taken;
  for (int side = 0; side < 2; ++side) {
    // From the last write back: each one sets the pairs below its count that no later write
    // of the same side has set, so the pairs done grow from 0 and every pair is read once.
    int64_t done = 0;
    for (auto w = Writes.rbegin(); w != Writes.rend() && done < Pairs; ++w) {
      if (w->Side != side) continue;
      int64_t reach = w->Pairs;
      if (!w->Single && !w->InField)
        reach = std::min(reach, std::max<int64_t>(size - w->From, 0) / w->Width);
      if (reach <= done) continue;
      TRun run;
      if (w->Single) {
        run.Values.push_back(w->Value);
      } else {
        const uint8_t* values = w->Field;
        if (!w->InField) {
          // Free space that an earlier candidate's strip tables took up is not read again as
          // a table: with a header in every sector, each sector is read as one a few times.
          const int64_t at = w->From + done * w->Width;
          const int64_t known = Stream->KnownClean(StripTableKey, at);
          if (known > at) {
            done = std::min(reach, done + (known - at + w->Width - 1) / w->Width);
            if (done >= reach) continue;
          }
          const int64_t from = w->From + done * w->Width;
          raw.assign(static_cast<size_t>((reach - done) * w->Width), 0);
          const int64_t got = std::max<int64_t>(
              Stream->ReadAt(from, raw.data(), static_cast<int64_t>(raw.size())), 0);
          if (got > 0) taken.emplace_back(from, from + got);
          reach = done + got / w->Width;
          values = raw.data();
        }
        const int64_t base = w->InField ? 0 : done;  // the pair values[0] holds
        for (int64_t k = done; k < reach; ++k) {
          const uint8_t* p = values + (k - base) * w->Width;
          run.Values.push_back(w->Width == 2 ? (BigEndian ? GetBE16(p) : GetLE16(p))
                                             : (BigEndian ? GetBE32(p) : GetLE32(p)));
        }
      }
      run.First = done;
      if (!run.Values.empty()) runs[side].push_back(std::move(run));
      done = std::max(done, reach);
    }
  }
  for (const auto& [from, to] : taken) Stream->MarkClean(StripTableKey, from, to);
  // The runs of a side lie in ascending order and do not overlap.
  auto valueOf = [&](int Side, int64_t Pair) -> int64_t {
    const std::vector<TRun>& r = runs[Side];
    auto it = std::upper_bound(r.begin(), r.end(), Pair,
                               [](int64_t P, const TRun& R) { return P < R.First; });
    if (it == r.begin()) return 0;
    --it;
    const int64_t k = Pair - it->First;
    return k < static_cast<int64_t>(it->Values.size()) ? it->Values[static_cast<size_t>(k)] : 0;
  };
  uint64_t end = 0;
  for (int side = 0; side < 2; ++side)
    for (const TRun& r : runs[side])
      for (size_t k = 0; k < r.Values.size(); ++k) {
        const int64_t pair = r.First + static_cast<int64_t>(k);
        end = std::max<uint64_t>(end, static_cast<uint64_t>(r.Values[k]) +
                                          static_cast<uint64_t>(valueOf(1 - side, pair)));
      }
  return end;
}

bool TTIFFDriver::Analyse(bool) {
  ResetResult();
  LastValues.clear();
  TextBudget = MaxAllTextBytes;
  if (!Stream) return false;
  // A candidate inside a picture an earlier candidate was found to span is part of it (a header
  // in every sector would otherwise list the rest of the pictures once for each sector).
  constexpr uint64_t ExtentKey = 0x544946462D535041ull;  // "TIFF-SPA"
  if (InsideWalkedChain(ExtentKey)) return false;
  uint8_t h[8];
  ReadAt(0, h, 8);
  BigEndian = h[0] == 0x4D && h[1] == 0x4D && h[2] == 0 && h[3] == 0x2A;
  uint32_t ifd = BigEndian ? GetBE32(h + 4) : GetLE32(h + 4);
  int64_t images = 0;
  int64_t bitsPerSample = 1, photometric = 0;
  uint64_t calc = 0;
  uint32_t offsetCount = 0, byteCountCount = 0;
  uint32_t pending = 0;
  bool exifSeen = false;
  // The strip tables: each strip tag overwrites the first pairs of its side of one table, in
  // the order of the walk. The values are read once, after the walk, and only those that no
  // later tag overwrites: a chain of directories naming the same tables again and again reads
  // them once.
  int64_t tablePairs = 0;
  std::vector<TStripWrite> stripWrites;
  // Directories already walked: a chain that comes back to one of them ends there.
  std::set<uint32_t> visited;

  while (ifd != 0) {
    if (static_cast<int>(visited.size()) >= MaxDirectories) break;
    visited.insert(ifd);
    ++images;
    uint8_t nb[2];
    if (!ReadAt(ifd, nb, 2)) break;
    const uint16_t n = BigEndian ? GetBE16(nb) : GetLE16(nb);
    if (n > 100) {
      Damaged = true;
      return false;
    }
    // The directory itself: count, entries and next pointer.
    calc = std::max<uint64_t>(calc, uint64_t{ifd} + 2 + 12ull * n + 4);
    for (uint16_t i = 0; i < n; ++i) {
      TEntry e;
      e.At = int64_t{ifd} + 2 + 12 * int64_t{i};
      uint8_t b[12];
      if (!ReadAt(e.At, b, 12)) continue;
      e.Tag = BigEndian ? GetBE16(b) : GetLE16(b);
      e.Type = BigEndian ? GetBE16(b + 2) : GetLE16(b + 2);
      e.Count = BigEndian ? GetBE32(b + 4) : GetLE32(b + 4);
      std::memcpy(e.Field, b + 8, 4);
      calc = std::max(calc, TagDataEnd(e));
      switch (e.Tag) {
        case 256: Details.AddInteger("Width", static_cast<int64_t>(ReadTagValue(e).Number)); break;
        case 257: Details.AddInteger("Height", static_cast<int64_t>(ReadTagValue(e).Number)); break;
        case 258:
          bitsPerSample = e.Count > 2 ? 24 : static_cast<int64_t>(ReadTagValue(e).Number);
          break;
        case 259: {
          const char* t = CompressionText(static_cast<uint32_t>(ReadTagValue(e).Number));
          if (t) Details.AddString("Compression", t);
          break;
        }
        case 262: photometric = static_cast<int64_t>(ReadTagValue(e).Number); break;
        case 269: Details.AddString("Document Name", ReadTagValue(e).Text); break;
        case 270: Details.AddString("Description", ReadTagValue(e).Text); break;
        case 271: Details.AddString("Maker", ReadTagValue(e).Text); break;
        case 272: Details.AddString("Model", ReadTagValue(e).Text); break;
        case 282: case 40962: Details.AddFloat("X-Res.", ReadTagValue(e).Number); break;
        case 283: case 40963: Details.AddFloat("Y-Res.", ReadTagValue(e).Number); break;
        case 285: Details.AddString("Page Name", ReadTagValue(e).Text); break;
        case 296: {
          const int64_t u = static_cast<int64_t>(ReadTagValue(e).Number);
          if (u == 1) Details.AddString("Res. units", "not defined");
          if (u == 2) Details.AddString("Res. units", "inch");
          if (u == 3) Details.AddString("Res. units", "cm");
          break;
        }
        case 297:
          Details.AddInteger("Page Number", static_cast<int64_t>(ReadTagValue(e).Number));
          break;
        case 305: Details.AddString("Software", ReadTagValue(e).Text); break;
        case 306: Details.AddString("Date/Time", ReadTagValue(e).Text); break;
        case 315: Details.AddString("Artist", ReadTagValue(e).Text); break;
        case 316: Details.AddString("HostComputer", ReadTagValue(e).Text); break;
        case 330: pending = FirstDirectory(e); break;
        case 33432: Details.AddString("Copyright", ReadTagValue(e).Text); break;
        case 34665:
          pending = FirstDirectory(e);
          exifSeen = true;
          break;
        case 273: case 279: {
          const uint32_t c = e.Count;
          (e.Tag == 273 ? offsetCount : byteCountCount) = c;
          if (c == 0) break;
          // The table takes its size from the first strip tag that gives it one.
          if (tablePairs == 0) tablePairs = static_cast<int64_t>(c % 65536);
          if (tablePairs == 0) break;
          TStripWrite w;
          w.Side = e.Tag == 273 ? 0 : 1;
          w.Pairs = std::min<int64_t>(c % 65536, tablePairs);
          if (c < 2) {
            w.Pairs = 1;
            w.Single = true;
            w.Value = static_cast<int64_t>(ReadTagValue(e).Number);
          } else {
            w.Width = e.Type == 3 ? 2 : e.Type == 4 ? 4 : 0;
            if (w.Width == 0) break;
            // Values that fit in the value field sit there; others where it points.
            w.InField = (c % 65536) * w.Width <= 4;
            std::memcpy(w.Field, e.Field, 4);
            w.From = ValueOffset(e);
          }
          stripWrites.push_back(w);
          break;
        }
        default: break;
      }
    }
    uint8_t nx[4];
    if (ReadAt(int64_t{ifd} + 12 * int64_t{n} + 2, nx, 4)) {
      ifd = BigEndian ? GetBE32(nx) : GetLE32(nx);
      if (visited.count(ifd)) ifd = 0;  // a chain that comes back ends
      if (ifd != 0) Details.AddInteger("Properties for Image", images + 1);
    } else {
      ifd = 0;
    }
    if (ifd == 0 && pending != 0 && !visited.count(pending)) {
      ifd = pending;
      pending = 0;
      Details.AddInteger("Properties for Image", images + 1);
    }
    if (const char* t = ColorText(bitsPerSample, photometric)) Details.AddString("Color", t);
  }

  if (images > 1) Details.AddInteger("Number Images", images);
  if (offsetCount == byteCountCount && offsetCount >= 1 && tablePairs > 0)
    calc = std::max(calc, StripsEnd(stripWrites, tablePairs));
  // Camera files keep data that the walk does not reach (maker notes, raw data behind a
  // second sub-directory): leave room for it.
  if (exifSeen) calc += 10485760;
  FoundSize = static_cast<int64_t>(std::min<uint64_t>(calc, INT64_MAX));
  Details.AddFloat("Calc. Filesize", static_cast<double>(FoundSize));
  MarkWalkedChain(ExtentKey, FoundSize - 1);
  return true;
}
