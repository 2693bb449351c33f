#include "recognition/ole.h"

#include <algorithm>
#include <cstring>

#include "platform/bytes.h"

namespace {

constexpr uint8_t Signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// Longest text property kept.
constexpr size_t MaxText = 255;

bool IsControlOrBlank(unsigned char C) { return C <= 0x20; }

// The name of a directory entry: the low byte of each UTF-16 unit, a leading byte below 9 (the
// property-set prefix characters) shown as "~", blanks and control characters trimmed.
std::string EntryName(const uint8_t* Raw, uint16_t NameLength) {
  std::string name;
  const int units = NameLength / 2;
  for (int i = 0; i < units; ++i) name.push_back(static_cast<char>(Raw[i * 2]));
  if (!name.empty() && static_cast<unsigned char>(name[0]) < 9) name[0] = '~';
  size_t b = 0, e = name.size();
  while (b < e && IsControlOrBlank(static_cast<unsigned char>(name[b]))) ++b;
  while (e > b && IsControlOrBlank(static_cast<unsigned char>(name[e - 1]))) --e;
  return name.substr(b, e - b);
}

bool SameTextNoCase(const std::string& A, const std::string& B) {
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i) {
    unsigned char a = static_cast<unsigned char>(A[i]), b = static_cast<unsigned char>(B[i]);
    if (a >= 'a' && a <= 'z') a = static_cast<unsigned char>(a - 32);
    if (b >= 'a' && b <= 'z') b = static_cast<unsigned char>(b - 32);
    if (a != b) return false;
  }
  return true;
}

// A text property: at most 255 bytes, up to the first zero.
std::string TextValue(const uint8_t* P, size_t Length) {
  Length = std::min(Length, MaxText);
  const void* z = std::memchr(P, 0, Length);
  if (z) Length = static_cast<size_t>(static_cast<const uint8_t*>(z) - P);
  return std::string(reinterpret_cast<const char*>(P), Length);
}

}  // namespace

uint32_t TOLE::TEntry::Start() const { return GetLE32(Raw.data() + 116); }
uint32_t TOLE::TEntry::Size() const { return GetLE32(Raw.data() + 120); }
uint32_t TOLE::TEntry::LeftSibling() const { return GetLE32(Raw.data() + 68); }
uint32_t TOLE::TEntry::RightSibling() const { return GetLE32(Raw.data() + 72); }
uint32_t TOLE::TEntry::Child() const { return GetLE32(Raw.data() + 76); }

TOLE::TOLE() { Reset(); }

void TOLE::SetStream(TStream* NewStream) {
  Stream = NewStream;
  Entries.clear();
  Reset();
}

void TOLE::Reset() {
  MiniStream.Clear();
  MiniStreamRead = false;
  MiniStreamCount = 0;
  BigStreamCount = 0;
  if (Stream) SectorCount = static_cast<uint32_t>(std::min<int64_t>(Stream->Size() / 512, 0xFFFFFFFF));
  CodePage = 0;
  Title.clear();
  Subject.clear();
  Author.clear();
  Keywords.clear();
  Comments.clear();
  Template.clear();
  LastSavedBy.clear();
  AppName.clear();
  EditTime = LastPrinted = CreateTime = LastSaveTime = 0;
  PageCount = WordCount = CharCount = 0;
  ThumbnailSize = 0;
  ThumbnailFormat = 0;
  ThumbnailFormatId = 0;
  ThumbnailOffset = 0;
  DIFATSectorCount = FATSectorCount = 0;
  MiniFATSectorCount = 0;
  FAT.clear();
  MiniFAT.clear();
  Corrupt = false;
}

bool TOLE::CheckSignature() {
  Header.fill(0);
  if (!Stream || Stream->Seek(0, soBeginning) != 0) return false;
  if (Stream->Read(Header.data(), 512) != 512) return false;
  return std::memcmp(Header.data(), Signature, 8) == 0;
}

bool TOLE::ReadSector(uint32_t Sector, uint8_t* Buffer) {
  std::memset(Buffer, 0, 512);
  if (!Stream) return false;
  const int64_t offset = (static_cast<int64_t>(Sector) + 1) * 512;
  if (Stream->Seek(offset, soBeginning) != offset) return false;
  return Stream->Read(Buffer, 512) == 512;
}

uint32_t TOLE::NextSector(uint32_t S) const { return S < FAT.size() ? FAT[S] : EndOfChain; }

uint32_t TOLE::NextMiniSector(uint32_t S) const {
  return S < MiniFAT.size() ? MiniFAT[S] : EndOfChain;
}

bool TOLE::Parse() {
  SectorCount = Stream ? static_cast<uint32_t>(std::min<int64_t>(Stream->Size() / 512, 0xFFFFFFFF)) : 0;
  Entries.clear();
  Reset();
  ReadDirectory();
  UsedSize = 512;
  if (!Corrupt) UsedSize = ComputeUsedSize();
  return !Entries.empty() && UsedSize > 512;
}

bool TOLE::AppendFATSector(uint32_t Sector, uint8_t* Buffer) {
  if (!ReadSector(Sector, Buffer)) return false;
  for (int i = 0; i < 128; ++i) FAT.push_back(GetLE32(Buffer + i * 4));
  return true;
}

bool TOLE::ReadHeaderAndFAT() {
  Header.fill(0);
  if (!Stream || Stream->Seek(0, soBeginning) != 0 || Stream->Read(Header.data(), 512) != 512) {
    Corrupt = true;
    return false;
  }
  DIFATSectorCount = GetLE32(Header.data() + 72);
  FATSectorCount = GetLE32(Header.data() + 44);
  const uint16_t sectorShift = GetLE16(Header.data() + 30);
  const uint16_t miniShift = GetLE16(Header.data() + 32);
  SectorSize = static_cast<uint16_t>(uint32_t{1} << (sectorShift % 32));
  if (SectorSize == 0) SectorSize = 512;
  MiniSectorSize = static_cast<uint16_t>(uint32_t{1} << (miniShift % 32));
  if (MiniSectorSize == 0) MiniSectorSize = 64;
  MiniStreamCutoff = GetLE32(Header.data() + 56);
  if (MiniStreamCutoff == 0) MiniStreamCutoff = 4096;
  auto fail = [this] {
    Corrupt = true;
    return false;
  };
  if (FATSectorCount == 0) return fail();
  if (SectorSize != 512) {
    SectorSize = 512;
    return fail();
  }
  if (FATSectorCount > SectorCount || FATSectorCount > MaxFATSectors) return fail();

  uint8_t buf[512];
  const uint32_t inHeader = std::min<uint32_t>(FATSectorCount, 109);
  for (uint32_t i = 0; i < inHeader; ++i)
    if (!AppendFATSector(GetLE32(Header.data() + 76 + i * 4), buf)) return fail();

  // The DIFAT chain: 127 FAT sector numbers a sector and the next DIFAT sector in its last four
  // bytes. It ends when every FAT sector is known, when the header's count of DIFAT sectors is
  // spent, or at a sector already visited.
  uint32_t remaining = FATSectorCount - inHeader;
  if (remaining > 0 && DIFATSectorCount > 0) {
    std::vector<bool> visited(SectorCount, false);
    uint32_t s = GetLE32(Header.data() + 68);
    uint8_t difat[512];
    for (uint32_t n = 0; n < DIFATSectorCount && remaining > 0; ++n) {
      if (s >= SectorCount || visited[s]) return fail();
      visited[s] = true;
      if (!ReadSector(s, difat)) return fail();
      const uint32_t take = std::min<uint32_t>(remaining, 127);
      for (uint32_t i = 0; i < take; ++i) {
        const uint32_t fs = GetLE32(difat + i * 4);
        if (fs == EndOfChain || fs == FreeSector) return fail();
        if (!AppendFATSector(fs, buf)) return fail();
      }
      remaining -= take;
      s = GetLE32(difat + 508);
    }
  }
  if (remaining > 0) return fail();
  return true;
}

bool TOLE::ReadMiniFAT() {
  auto fail = [this] {
    Corrupt = true;
    return false;
  };
  std::vector<uint32_t> chain;
  std::vector<bool> visited(FAT.size(), false);
  uint32_t s = GetLE32(Header.data() + 60);
  while (s != FATSector && s != EndOfChain && s != FreeSector) {
    if (s >= FAT.size() || visited[s]) return fail();
    visited[s] = true;
    chain.push_back(s);
    if (chain.size() > 512) return fail();
    s = FAT[s];
  }
  MiniFATSectorCount = static_cast<uint32_t>(chain.size());
  if (MiniFATSectorCount != GetLE32(Header.data() + 64)) return fail();
  MiniFAT.reserve(chain.size() * 128);
  uint8_t buf[512];
  for (uint32_t sector : chain) {
    if (!ReadSector(sector, buf)) return fail();
    for (int i = 0; i < 128; ++i) MiniFAT.push_back(GetLE32(buf + i * 4));
  }
  return true;
}

void TOLE::ReadDirectory() {
  Entries.clear();
  if (!ReadHeaderAndFAT() || !ReadMiniFAT()) {
    Corrupt = true;
    return;
  }
  bool stop = false;
  bool summaryRead = false;
  std::vector<bool> visited(SectorCount, false);
  uint32_t s = GetLE32(Header.data() + 48);
  while (!stop && s < SectorCount && !visited[s]) {
    visited[s] = true;
    uint8_t sector[512];
    if (!ReadSector(s, sector)) {
      Corrupt = true;
      return;
    }
    for (int i = 0; i < 4; ++i) {
      const uint8_t* raw = sector + i * 128;
      const uint16_t nameLength = GetLE16(raw + 64);
      if (nameLength >= 1 && nameLength <= 64) {
        TEntry e;
        std::memcpy(e.Raw.data(), raw, 128);
        if (e.Raw[0] < 9) e.Raw[0] = '~';
        e.Name = EntryName(raw, nameLength);
        Entries.push_back(e);
        if (e.Name == "~SummaryInformation") {
          if (summaryRead)
            stop = true;
          else
            ReadSummaryInformation(e);
          summaryRead = true;
        }
        if (e.Name == "Root Entry" && !MiniStreamRead) ReadMiniStream(e);
      } else {
        stop = true;
      }
      if (!stop && raw[66] == 2) {
        const uint32_t size = GetLE32(raw + 120);
        if (size >= MiniStreamCutoff)
          ++BigStreamCount;
        else if (size > 0)
          ++MiniStreamCount;
      }
    }
    s = NextSector(s);
  }
  // A chain that comes back to a sector it passed, or leads out of the file, is damaged.
  if (!stop && s != EndOfChain) Corrupt = true;
  if (MiniStreamCount == 0 && BigStreamCount == 0) Corrupt = true;
}

void TOLE::ReadMiniStream(const TEntry& Root) {
  MiniStreamRead = true;
  const uint32_t size = Root.Size();
  uint32_t s = Root.Start();
  if (size == 0 || s == EndOfChain || s == FreeSector) return;
  // Never more sectors than the root's size asks for; a loop ends at the first repeat.
  const uint64_t wanted = (uint64_t{size} + 511) / 512;
  std::vector<bool> visited(SectorCount, false);
  std::vector<uint8_t>& bytes = MiniStream.Bytes();
  uint8_t buf[512];
  uint64_t taken = 0;
  while (s != EndOfChain && s < SectorCount && !visited[s] && taken < wanted) {
    visited[s] = true;
    if (!ReadSector(s, buf)) {
      Corrupt = true;
      break;
    }
    bytes.insert(bytes.end(), buf, buf + 512);
    ++taken;
    s = NextSector(s);
  }
  MiniStream.Seek(0, soBeginning);
}

bool TOLE::ReadStreamData(const TEntry& Entry, TMemoryStream& Target) {
  Target.Clear();
  if (!Stream) return false;
  SectorCount = static_cast<uint32_t>(std::min<int64_t>(Stream->Size() / 512, 0xFFFFFFFF));
  uint32_t remaining = Entry.Size();
  uint32_t s = Entry.Start();
  bool copied = false;
  std::vector<uint8_t>& out = Target.Bytes();
  if (remaining < MiniStreamCutoff) {
    // Small streams live in the mini stream, in 64-byte sectors chained through the mini FAT.
    const uint32_t ms = MiniSectorSize;
    std::vector<bool> visited(MiniFAT.size(), false);
    while (remaining > 0 && s != EndOfChain && s < MiniFAT.size() && !visited[s]) {
      visited[s] = true;
      const uint64_t at = uint64_t{s} * ms;
      const uint32_t take = std::min(ms, remaining);
      if (at + take > MiniStream.Bytes().size()) break;
      out.insert(out.end(), MiniStream.Bytes().begin() + static_cast<int64_t>(at),
                 MiniStream.Bytes().begin() + static_cast<int64_t>(at + take));
      copied = true;
      remaining -= take;
      s = NextMiniSector(s);
    }
  } else {
    std::vector<bool> visited(std::min<size_t>(FAT.size(), SectorCount), false);
    uint8_t buf[512];
    while (remaining > 0 && s < visited.size() && !visited[s]) {
      visited[s] = true;
      const uint32_t take = std::min<uint32_t>(512, remaining);
      const int64_t offset = (static_cast<int64_t>(s) + 1) * 512;
      if (Stream->Seek(offset, soBeginning) != offset || Stream->Read(buf, take) != take) break;
      out.insert(out.end(), buf, buf + take);
      copied = true;
      remaining -= take;
      s = NextSector(s);
    }
  }
  Target.Seek(0, soBeginning);
  return copied;
}

void TOLE::ReadSummaryInformation(const TEntry& Entry) {
  TMemoryStream data;
  if (!ReadStreamData(Entry, data)) {
    Corrupt = true;
    return;
  }
  const uint8_t* p = data.Memory();
  const uint64_t size = static_cast<uint64_t>(data.Size());
  if (size < 48) return;
  const uint64_t o = GetLE32(p + 44);
  if (o >= size) return;
  if (o + 8 > size) {
    Corrupt = true;
    return;
  }
  const uint32_t count = GetLE32(p + o + 4);
  if (count == 0 || count > 19) return;
  if (o + 8 + uint64_t{count} * 8 > size) {
    Corrupt = true;
    return;
  }
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t id = GetLE32(p + o + 8 + k * 8);
    const uint32_t offset = GetLE32(p + o + 12 + k * 8);
    const uint64_t at = o + offset;
    if (offset == 0 || at + 4 > size) {
      Corrupt = true;
      return;
    }
    const uint16_t type = GetLE16(p + at);
    uint64_t v = at + 4;
    // The value, with the bytes that remain in the stream as its limit.
    auto avail = [&](uint64_t need) { return v + need <= size; };
    uint8_t fixed[16] = {};
    std::string text;
    bool isText = false;
    uint64_t width;
    switch (type) {
      case 1: width = 16; break;
      case 2: width = 2; break;
      case 3: width = 4; break;
      case 64: width = 8; break;
      case 30: width = 0; isText = true; break;
      default: width = 4; break;
    }
    if (isText) {
      if (!avail(4)) {
        Corrupt = true;
        return;
      }
      const uint64_t len = GetLE32(p + v);
      v += 4;
      const uint64_t have = std::min<uint64_t>(len, size - v);
      text = TextValue(p + v, static_cast<size_t>(std::min<uint64_t>(have, MaxText)));
      v += have;
    } else {
      if (!avail(width)) {
        Corrupt = true;
        return;
      }
      std::memcpy(fixed, p + v, static_cast<size_t>(width));
      v += width;
    }
    const uint32_t u32 = GetLE32(fixed);
    const int64_t ft = static_cast<int64_t>(GetLE64(fixed));
    switch (id) {
      case 1: CodePage = type == 2 ? GetLE16(fixed) : static_cast<int32_t>(u32); break;
      case 2: Title = text; break;
      case 3: Subject = text; break;
      case 4: Author = text; break;
      case 5: Keywords = text; break;
      case 6: Comments = text; break;
      case 7: Template = text; break;
      case 8: LastSavedBy = text; break;
      case 10: EditTime = ft; break;
      case 11: LastPrinted = ft; break;
      case 12: CreateTime = ft; break;
      case 13: LastSaveTime = ft; break;
      case 14: PageCount = u32; break;
      case 15: WordCount = u32; break;
      case 16: CharCount = u32; break;
      case 17:
        ThumbnailSize = u32;
        if (ThumbnailSize > 0 && ThumbnailSize < 100000) {
          if (v + 5 > size) {
            Corrupt = true;
            return;
          }
          ThumbnailFormat = static_cast<int32_t>(GetLE32(p + v));
          ThumbnailFormatId = p[v + 4];
          ThumbnailOffset = static_cast<int32_t>(v + 5 + 3);
        }
        break;
      case 18: AppName = text; break;
      default: break;
    }
  }
}

bool TOLE::GetStreamByIndex(int32_t Index, TMemoryStream& Target) {
  Target.Clear();
  if (Index < 0 || static_cast<size_t>(Index) >= Entries.size()) return false;
  const TEntry e = Entries[static_cast<size_t>(Index)];
  return ReadStreamData(e, Target);
}

bool TOLE::GetStream(const std::string& Name, TMemoryStream& Target) {
  for (size_t i = 0; i < Entries.size(); ++i)
    if (SameTextNoCase(Entries[i].Name, Name)) return GetStreamByIndex(static_cast<int32_t>(i), Target);
  Target.Clear();
  return false;
}

int64_t TOLE::ComputeUsedSize() const {
  int64_t n = static_cast<int64_t>(FAT.size());
  if (n == 0) return 512;
  while (n > 0 && FAT[static_cast<size_t>(n - 1)] == FreeSector) --n;
  if (n == 0) return 512;
  return (n + 1) * 512;
}

std::vector<int32_t> TOLE::RootChildren() const {
  std::vector<int32_t> out;
  if (Entries.empty() || Entries[0].Type() != 5) return out;
  // Entry ids count records in the directory; the list holds them in the same order while no
  // empty record came before, which is what a sound directory looks like.
  const uint32_t n = static_cast<uint32_t>(Entries.size());
  std::vector<bool> visited(n, false);
  std::vector<uint32_t> stack;
  uint32_t cur = Entries[0].Child();
  while ((cur < n && !visited[cur]) || !stack.empty()) {
    while (cur < n && !visited[cur]) {
      visited[cur] = true;
      stack.push_back(cur);
      cur = Entries[cur].LeftSibling();
    }
    if (stack.empty()) break;
    const uint32_t top = stack.back();
    stack.pop_back();
    out.push_back(static_cast<int32_t>(top));
    cur = Entries[top].RightSibling();
  }
  return out;
}
