#include "volume/fat32.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "platform/bytes.h"
#include "platform/codepage.h"
#include "platform/drives.h"
#include "volume/fatlostfolders.h"
#include "volume/host.h"
#include "volume/utils.h"

namespace {

constexpr uint8_t attrVolume = FatAttrVolume;
constexpr uint8_t attrDirectory = FatAttrDirectory;
constexpr uint8_t attrLongName = FatAttrLongName;
constexpr uint8_t deletedMark = 0xE5;

// The FAT tables are read in pieces of this many sectors: a multiple of 3 and 4 bytes, so that no
// FAT12 pair or FAT16/32 entry ever straddles two pieces.
constexpr uint32_t fatChunkSectors = 1536;

bool IsLongNameSlot(const TFATDirEntry& e) { return e[11] == attrLongName && GetLE16(&e[26]) == 0; }

// Byte 12 of a short entry: the name part (bit 3) or the extension (bit 4) was written in lower
// case and is stored upper-cased (a name such as "archive.zip" needs no long name then).
constexpr uint8_t caseLowerName = 0x08;
constexpr uint8_t caseLowerExtension = 0x10;

// Upper-cases (or with Lower, lower-cases) the single-byte ASCII letters of an 8-bit name; both
// bytes of a double-byte character stay as they are (a trail byte may look like a letter).
void CaseSingleBytes(std::string& s, bool Lower) {
  const char from = Lower ? 'A' : 'a', to = Lower ? 'a' : 'A';
  for (size_t i = 0; i < s.size(); ++i) {
    auto b = static_cast<unsigned char>(s[i]);
    if (IsLeadByte(b) && i + 1 < s.size()) {
      ++i;
      continue;
    }
    if (b >= from && b <= from + 25) s[i] = static_cast<char>(b - from + to);
  }
}

bool IsTrailByte(uint8_t b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

// Lead bytes of s from From on that no trail byte follows (such a byte would take the dot or the
// next character with it when the name is converted); with Mend each becomes '_'.
size_t OrphanedLeads(std::string& s, size_t From, bool Mend) {
  size_t count = 0;
  for (size_t i = From; i < s.size(); ++i) {
    if (!IsLeadByte(static_cast<unsigned char>(s[i]))) continue;
    if (i + 1 < s.size() && IsTrailByte(static_cast<uint8_t>(s[i + 1]))) {
      ++i;
      continue;
    }
    ++count;
    if (Mend) s[i] = '_';
  }
  return count;
}

void TrimSpacesAndNuls(std::string& s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
}

// The longest head of s of at most Max bytes that does not split a double-byte character.
std::string CutAtCharacter(const std::string& s, size_t Max) {
  size_t i = 0;
  while (i < s.size()) {
    size_t n = IsLeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size() ? 2 : 1;
    if (i + n > Max) break;
    i += n;
  }
  return s.substr(0, i);
}

// The extension of an 8-bit file name without its dot (empty when the last '.', '\' or ':' is
// not a dot). '.' and ':' never occur as trail bytes; a '\' trail byte is skipped.
std::string ExtensionOf(const std::string& Name) {
  size_t last = std::string::npos;
  for (size_t i = 0; i < Name.size(); ++i) {
    auto b = static_cast<unsigned char>(Name[i]);
    if (IsLeadByte(b) && i + 1 < Name.size()) {
      ++i;
      continue;
    }
    if (b == '.' || b == '\\' || b == ':') last = i;
  }
  if (last == std::string::npos || Name[last] != '.') return {};
  return Name.substr(last + 1);
}

// Code-page conversions with a short way for plain ASCII, which code page 932 keeps unchanged
// (most names are ASCII, and a folder walk converts every long-name slot).
std::string ToAnsi(const std::u16string& s) {
  std::string out(s.size(), '\0');
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] >= 0x80) return WideToAnsi(s);
    out[i] = static_cast<char>(s[i]);
  }
  return out;
}

std::u16string ToWide(const std::string& s) {
  std::u16string out(s.size(), u'\0');
  for (size_t i = 0; i < s.size(); ++i) {
    if (static_cast<unsigned char>(s[i]) >= 0x80) return AnsiToWide(s);
    out[i] = static_cast<char16_t>(s[i]);
  }
  return out;
}

bool BadDosTime(uint16_t t) {
  return t != 0 && ((t & 0x1F) > 29 || ((t >> 5) & 0x3F) > 59 || (t >> 11) > 23);
}

bool BadDosDate(uint16_t d) {
  if (d == 0) return false;
  unsigned day = d & 0x1F, month = (d >> 5) & 0x0F;
  return day < 1 || day > 31 || month < 1 || month > 12;
}

bool InvalidNameByte(uint8_t b) {
  switch (b) {
    case 0x22: case 0x2A: case 0x2B: case 0x2C: case 0x2F: case 0x3A: case 0x3B: case 0x3C:
    case 0x3D: case 0x3E: case 0x3F: case 0x5B: case 0x5C: case 0x5D: case 0x7C: case 0xFF:
      return true;
    default:
      return b < 0x20;
  }
}

// The first byte of the short name whose checksum is Sum, the other ten being those of Entry: each
// step of the checksum (rotate right, add the next byte) can be undone, so exactly one first byte
// gives it.
uint8_t FirstByteForChecksum(const TFATDirEntry& Entry, uint8_t Sum) {
  uint8_t s = Sum;
  for (int i = 10; i >= 1; --i) {
    s = static_cast<uint8_t>(s - Entry[i]);
    s = static_cast<uint8_t>((s << 1) | (s >> 7));
  }
  return s;
}

// A byte a short name may begin with (0x05 stands for a first byte 0xE5).
bool BeginsShortName(uint8_t b) {
  return b == 0x05 || (b != ' ' && b != '.' && b != deletedMark && !InvalidNameByte(b));
}

// The short extension made of Ext, the part of a long name after its last dot: its first
// characters, Raw of them at most (0: any number), blanks and dots left out, no more than three
// kept, upper-cased, the characters no short name may hold written '_'. Out gets them, the result
// is their count. Open: a character beyond ASCII was met there, which takes one or two bytes in
// the code page the short name was made in.
size_t ShortExtensionOf(std::u16string_view Ext, size_t Raw, char (&Out)[3], bool& Open) {
  size_t n = 0;
  Open = false;
  for (size_t i = 0; i < Ext.size() && (Raw == 0 || i < Raw) && n < 3; ++i) {
    const char16_t c = Ext[i];
    if (c == u' ' || c == u'.') continue;
    if (c >= 0x80) {
      Open = true;
      break;
    }
    if (c >= u'a' && c <= u'z') Out[n++] = static_cast<char>(c - u'a' + 'A');
    else if (c < 0x20 || c == 0x7F || InvalidNameByte(static_cast<uint8_t>(c))) Out[n++] = '_';
    else Out[n++] = static_cast<char>(c);
  }
  return n;
}

// The long name Name (UTF-16, whole) and the three extension bytes of its short entry agree: the
// short extension is made of the long name's after its last dot (none when the dot ends the name
// or only dots and blanks come before it), either of its first characters whatever blanks there
// are (as most systems make it) or of its first three characters without their blanks (as
// mtools does). From a character beyond ASCII on, any bytes (or none) agree.
bool ExtensionsAgree(std::u16string_view Name, const TFATDirEntry& Entry) {
  char shortExt[3];
  size_t length = 0;
  for (int i = 8; i < 11; ++i) {
    const char c = static_cast<char>(Entry[i]);
    shortExt[length++] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  while (length > 0 && (shortExt[length - 1] == ' ' || shortExt[length - 1] == '\0')) --length;
  std::u16string_view ext;
  const size_t dot = Name.rfind(u'.');
  if (dot != std::u16string_view::npos && dot + 1 < Name.size() && Name.find_first_not_of(u". ") < dot)
    ext = Name.substr(dot + 1);
  for (const size_t raw : {size_t(0), size_t(3)}) {
    char made[3];
    bool open = false;
    const size_t n = ShortExtensionOf(ext, raw, made, open);
    if ((open ? length >= n : length == n) && std::equal(made, made + n, shortExt)) return true;
  }
  return false;
}

// The characters of a deleted entry's long-name slots, in the name's order (13 to a slot), make
// one whole name for it: they carry the checksum of its short name with a first byte a short
// name may begin with (the deletion mark took that byte); the name ends in the last slot, its
// terminator followed by padding alone, or fills it; and its extension agrees with the short
// one's.
bool WholeDeletedName(std::u16string_view Chars, uint8_t Sum, const TFATDirEntry& Entry) {
  if (Chars.empty() || !BeginsShortName(FirstByteForChecksum(Entry, Sum))) return false;
  const size_t end = Chars.find_first_of(std::u16string_view(u"\0\xFFFF", 2));
  if (end != std::u16string_view::npos) {
    if (end + 13 < Chars.size()) return false;
    for (size_t i = end; i < Chars.size(); ++i)
      if (Chars[i] != 0 && Chars[i] != 0xFFFF) return false;
  }
  return ExtensionsAgree(Chars.substr(0, end), Entry);
}

int FatBits(uint8_t FileSystemType) {
  switch (FileSystemType) {
    case fsFAT12: return 12;
    case fsFAT16: return 16;
    case fsFAT32: return 32;
    default: return 0;
  }
}

}  // namespace

TFAT32::TFAT32() = default;
TFAT32::~TFAT32() = default;

// ---- allocation tables

bool TFAT32::LoadFATs() {
  TLogicalDisk& d = *Disk;
  FATStarts.assign(d.FATCount, 0);
  for (size_t i = 0; i < FATStarts.size(); ++i)
    FATStarts[i] = static_cast<int64_t>(d.ReservedSectors) +
                   static_cast<int64_t>(i) * static_cast<int64_t>(d.SectorsPerFAT);
  PumpMessages();

  const int bits = FatBits(d.FileSystemType);
  if (bits == 0 || d.FATCount == 0 || d.SectorsPerFAT == 0 || d.TotalSectors <= 0) return false;
  // Every copy must lie inside the volume.
  const uint64_t regionEnd = static_cast<uint64_t>(d.ReservedSectors) +
                             static_cast<uint64_t>(d.FATCount) * d.SectorsPerFAT;
  if (regionEnd > static_cast<uint64_t>(d.TotalSectors)) return false;

  // One entry per cluster 2..TotalClusters, but no more than one copy can describe.
  const uint64_t copyBytes = static_cast<uint64_t>(d.SectorsPerFAT) * 512;
  uint64_t capacity = bits == 12 ? copyBytes * 2 / 3 : copyBytes * 8 / bits;
  capacity = capacity > 2 ? capacity - 2 : 0;
  int64_t epf = d.TotalClusters - 1;
  if (epf <= 0 || capacity == 0) return false;
  if (static_cast<uint64_t>(epf) > capacity) epf = static_cast<int64_t>(capacity);
  const uint64_t perCopy = static_cast<uint64_t>(epf);

  // Byte offset of entry k (cluster k + 2) within a copy and the bytes it needs from there.
  const uint64_t header = bits == 12 ? 3 : bits == 16 ? 4 : 8;
  auto offsetOf = [&](uint64_t k) -> uint64_t {
    return bits == 12 ? header + 3 * (k / 2) : header + k * (bits / 8);
  };
  auto widthOf = [&](uint64_t k) -> uint64_t {
    return bits == 12 ? ((k & 1) ? 3 : 2) : bits / 8;
  };
  const uint64_t bytesNeeded = offsetOf(perCopy - 1) + widthOf(perCopy - 1);
  const uint64_t sectorsNeeded =
      std::min<uint64_t>((bytesNeeded + 511) / 512, d.SectorsPerFAT);

  // The new tables grow only as far as the reads succeed, so a boot sector that promises more
  // than the volume holds cannot make us allocate what was never read.
  std::vector<uint32_t> entries;
  std::vector<uint8_t> chunk;
  // The sectors of each copy (counted from its start) that could not be read.
  std::vector<std::vector<uint64_t>> lost(FATStarts.size());
  for (size_t c = 0; c < FATStarts.size(); ++c) {
    const uint64_t base = c * perCopy;
    uint64_t k = 0;
    for (uint64_t s = 0; s < sectorsNeeded; s += fatChunkSectors) {
      const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(fatChunkSectors, sectorsNeeded - s));
      chunk.resize(static_cast<size_t>(n) * 512);
      const uint64_t at = static_cast<uint64_t>(FATStarts[c]) + s;
      if (!d.ReadSectors(at, n, chunk.data())) {
        // What could be read is used; the sectors that could not be are zeros for now.
        const std::vector<uint64_t> bad = d.UnreadableSectors(at, n);
        if (d.ReadWasStopped() || bad.empty()) return false;
        for (uint64_t b : bad) lost[c].push_back(b - static_cast<uint64_t>(FATStarts[c]));
      }
      PumpMessages();
      const uint64_t first = s * 512, end = first + chunk.size();
      const uint64_t most = std::min<uint64_t>(perCopy, k + chunk.size() * 8 / bits + 2);
      if (entries.size() < base + most) entries.resize(base + most, 0);
      for (; k < perCopy; ++k) {
        const uint64_t off = offsetOf(k);
        if (off + widthOf(k) > end) break;
        const uint8_t* p = chunk.data() + (off - first);
        uint32_t v;
        if (bits == 12)
          v = (k & 1) ? (p[1] >> 4) | (static_cast<uint32_t>(p[2]) << 4)
                      : p[0] | (static_cast<uint32_t>(p[1] & 0x0F) << 8);
        else if (bits == 16)
          v = GetLE16(p);
        else
          v = GetLE32(p);  // kept whole: the top four bits are not masked
        entries[base + k] = v;
      }
    }
    entries.resize(base + perCopy, 0);  // entries the copy could not hold stay 0
  }
  TakeLostEntries(entries, perCopy, lost, bits);
  EntriesPerFAT = epf;
  FATEntries = std::move(entries);
  PumpMessages();
  return true;
}

void TFAT32::TakeLostEntries(std::vector<uint32_t>& Entries, uint64_t PerCopy,
                             const std::vector<std::vector<uint64_t>>& Lost, int Bits) {
  const uint64_t header = Bits == 12 ? 3 : Bits == 16 ? 4 : 8;
  const auto offsetOf = [&](uint64_t k) { return Bits == 12 ? header + 3 * (k / 2) : header + k * (Bits / 8); };
  const auto widthOf = [&](uint64_t k) -> uint64_t { return Bits == 12 ? ((k & 1) ? 3 : 2) : Bits / 8; };
  // The first entry that may lie in a byte: one pair (FAT12) or one entry before it.
  const auto entryNear = [&](uint64_t Byte) -> uint64_t {
    if (Byte <= header) return 0;
    const uint64_t k = Bits == 12 ? 2 * ((Byte - header) / 3) : (Byte - header) / (Bits / 8);
    return k > 2 ? k - 2 : 0;
  };
  const auto lostIn = [&](size_t Copy, uint64_t Sector) {
    return std::binary_search(Lost[Copy].begin(), Lost[Copy].end(), Sector);
  };
  std::vector<uint64_t> fromCopy, unknown;  // sectors of the volume, for the log
  for (size_t c = 0; c < Lost.size(); ++c) {
    for (uint64_t r : Lost[c]) {
      bool anyUnknown = false;
      for (uint64_t k = entryNear(r * 512); k < PerCopy && offsetOf(k) < (r + 1) * 512; ++k) {
        const uint64_t from = offsetOf(k) / 512, to = (offsetOf(k) + widthOf(k) - 1) / 512;
        if (to < r) continue;
        // Another copy that read every sector of this entry.
        size_t donor = Lost.size();
        for (size_t o = 0; o < Lost.size() && donor == Lost.size(); ++o) {
          bool whole = o != c;
          for (uint64_t x = from; x <= to && whole; ++x) whole = !lostIn(o, x);
          if (whole) donor = o;
        }
        // No copy gives it: unknown, which reads as in use and ends a chain.
        Entries[c * PerCopy + k] = donor < Lost.size() ? Entries[donor * PerCopy + k] : 0xFFFFFFFFu;
        anyUnknown = anyUnknown || donor == Lost.size();
      }
      (anyUnknown ? unknown : fromCopy).push_back(static_cast<uint64_t>(FATStarts[c]) + r);
    }
  }
  std::sort(fromCopy.begin(), fromCopy.end());
  std::sort(unknown.begin(), unknown.end());
  // Told once: the sweep loads the tables again.
  std::string told;
  if (!fromCopy.empty())
    told += "FAT sectors " + SectorList(fromCopy) + " of drive " + Disk->Drive +
            " could not be read; their entries were taken from another copy.\n";
  if (!unknown.empty())
    told += "FAT sectors " + SectorList(unknown) + " of drive " + Disk->Drive +
            " could not be read in any copy: the clusters they describe are taken as in use, and a"
            " chain through them ends there.\n";
  if (told == FatLossTold) return;
  FatLossTold = told;
  for (size_t at = 0; at < told.size();) {
    const size_t end = told.find('\n', at);
    Host().Log(1, told.substr(at, end - at));
    at = end + 1;
  }
}

int64_t TFAT32::FATStart(uint32_t Copy) const {
  if (Disk->FATCount == 0 || FATStarts.empty()) return 0;
  if (Copy == 0) Copy = 1;
  if (Copy > FATStarts.size()) Copy = static_cast<uint32_t>(FATStarts.size());
  return FATStarts[Copy - 1];
}

int64_t TFAT32::GetFATEntry(uint32_t Copy, int64_t Cluster) const {
  if (!HasFAT()) return 0xFFFFFFFFLL;
  const uint64_t copies = FATEntries.size() / static_cast<uint64_t>(EntriesPerFAT);
  if (Copy == 0) Copy = 1;
  if (Copy > copies) Copy = static_cast<uint32_t>(copies);
  const int64_t k = ClampCluster(Cluster) - 2;
  if (k < 0 || k >= EntriesPerFAT) return 0;
  uint32_t v = FATEntries[(Copy - 1) * static_cast<uint64_t>(EntriesPerFAT) + k];
  switch (Disk->FileSystemType) {
    case fsFAT12: return v & 0xFFF;
    case fsFAT16: return v & 0xFFFF;
    default: return v;
  }
}

int64_t TFAT32::ClampCluster(int64_t Cluster) const {
  if (Cluster > Disk->TotalClusters) Cluster = Disk->TotalClusters;
  if (Cluster < 2) Cluster = 2;
  return Cluster;
}

bool TFAT32::IsValidCluster(int64_t Cluster) const {
  return Cluster >= 2 && Cluster <= Disk->TotalClusters;
}

// ---- reads

bool TFAT32::ReadCluster(void* Buffer, int64_t Cluster) {
  // An out-of-range cluster is refused: reading another cluster in its place would copy
  // unrelated data into a recovered file.
  if (!IsValidCluster(Cluster) || Disk->SectorsPerCluster == 0) return false;
  const uint64_t sector = Disk->FirstDataSector +
                          static_cast<uint64_t>(Cluster - 2) * Disk->SectorsPerCluster;
  return Disk->ReadSectors(sector, Disk->SectorsPerCluster, Buffer);
}

bool TFAT32::ReadClusterRun(void* Buffer, int64_t First, int32_t Count) {
  // The clusters between two valid ones are valid.
  const uint32_t spc = Disk->SectorsPerCluster;
  if (Count <= 0 || spc == 0 || !IsValidCluster(First) || !IsValidCluster(First + Count - 1) ||
      static_cast<uint64_t>(Count) > UINT32_MAX / spc)
    return false;
  const uint64_t sector = Disk->FirstDataSector + static_cast<uint64_t>(First - 2) * spc;
  return Disk->ReadSectorsDirect(sector, static_cast<uint32_t>(Count) * spc, Buffer);
}

bool TFAT32::UnreadableFolderData(int64_t Cluster) {
  const int64_t at = ClusterSector(Cluster);
  if (Disk->ReadWasStopped() || at < 0) return false;
  const std::vector<uint64_t> lost = Disk->UnreadableSectors(static_cast<uint64_t>(at), Disk->SectorsPerCluster);
  if (lost.empty()) return false;
  if (ToldFolderClusters.insert(Cluster).second)
    Host().Log(1, "Sectors " + SectorList(lost) + " of drive " + Disk->Drive + " (folder data in cluster " +
                      std::to_string(Cluster) + ") could not be read; the entries they held are lost.");
  return true;
}

void TFAT32::OpenStartsAfterLostSectors(int64_t Cluster, size_t Pos, std::vector<uint32_t>* OpenStarts) {
  const int64_t at = ClusterSector(Cluster);
  if (!OpenStarts || at < 0) return;
  for (uint64_t s : Disk->UnreadableSectors(static_cast<uint64_t>(at), Disk->SectorsPerCluster)) {
    const auto next = static_cast<uint32_t>((Pos + (s - static_cast<uint64_t>(at) + 1) * 512) / 32);
    if (OpenStarts->empty() || OpenStarts->back() < next) OpenStarts->push_back(next);
  }
}

int64_t TFAT32::ClusterSector(int64_t Cluster) const {
  if (!IsValidCluster(Cluster) || Disk->SectorsPerCluster == 0) return -1;
  return static_cast<int64_t>(Disk->FirstDataSector) + (Cluster - 2) * Disk->SectorsPerCluster;
}

bool TFAT32::ReadSector(void* Buffer, int64_t Sector) {
  if (Sector < 0 || Sector > Disk->TotalSectors) return false;
  return Disk->ReadSectors(static_cast<uint64_t>(Sector), 1, Buffer);
}

bool TFAT32::ReadClusterChain(std::vector<uint8_t>& Buffer, uint32_t& Size, int64_t Cluster,
                              std::unordered_set<int64_t>* Claimed, std::vector<uint32_t>* OpenStarts) {
  Buffer.clear();
  Size = 0;
  if (!HasFAT()) return false;
  const uint64_t unit = static_cast<uint64_t>(Disk->SectorsPerCluster) * 512;
  if (unit == 0) return false;
  int64_t c = ClampCluster(Cluster);
  bool result = false;
  std::vector<uint8_t> out;
  std::unordered_set<int64_t> visited;
  while (IsValidCluster(c)) {
    if (Claimed && !Claimed->insert(c).second) break;  // already read as folder data
    const size_t pos = out.size();
    out.resize(pos + unit);
    if (!ReadCluster(out.data() + pos, c)) {
      if (!UnreadableFolderData(c)) {
        // Stopped, or not to be read at all: the chain ends with what came before.
        out.resize(pos);
        break;
      }
      OpenStartsAfterLostSectors(c, pos, OpenStarts);
    }
    result = true;
    visited.insert(c);
    c = GetFATEntry(1, c);
    if (visited.count(c)) break;
    if (out.size() >= MaxDirectoryBytes + unit) break;
  }
  if (!result) return false;
  Buffer = std::move(out);
  Size = static_cast<uint32_t>(Buffer.size());
  return true;
}

bool TFAT32::ReadDirectory(bool IsRoot, std::vector<uint8_t>& Buffer, uint32_t& Size,
                           int64_t Cluster, std::unordered_set<int64_t>* Claimed,
                           std::vector<uint32_t>* OpenStarts) {
  Buffer.clear();
  Size = 0;
  if (OpenStarts) OpenStarts->clear();
  if (!IsRoot || (Disk->FileSystemType == fsFAT32 && Cluster == Disk->RootCluster)) {
    const auto found = FoundClusters.find(Cluster);
    if (IsLostFolder(Cluster) && found == FoundClusters.end()) return false;
    if (!IsLostFolder(Cluster) && !ReadClusterChain(Buffer, Size, Cluster, Claimed, OpenStarts)) return false;
    if (found == FoundClusters.end()) return true;
    // The clusters found for it among the free ones.
    AppendFolderClusters(Buffer, found->second, IsLostFolder(Cluster), Claimed, OpenStarts);
    Size = static_cast<uint32_t>(Buffer.size());
    return Size > 0;
  }
  // The fixed root directory of FAT12/16.
  const uint32_t sectors = (static_cast<uint32_t>(Disk->RootEntryCount) * 32 + 511) / 512;
  if (sectors == 0) return false;
  Buffer.resize(static_cast<size_t>(sectors) * 512);
  if (!Disk->ReadSectors(Disk->RootSector, sectors, Buffer.data())) {
    // Its sectors that could be read hold entries still.
    const std::vector<uint64_t> lost = Disk->UnreadableSectors(Disk->RootSector, sectors);
    if (Disk->ReadWasStopped() || lost.empty()) {
      Buffer.clear();
      return false;
    }
    if (ToldFolderClusters.insert(1).second)
      Host().Log(1, "Sectors " + SectorList(lost) + " of the root folder of drive " + Disk->Drive +
                        " could not be read; the entries they held are lost.");
    // A name whose slots begin after a lost sector may go on in it.
    if (OpenStarts)
      for (uint64_t s : lost) {
        const auto next = static_cast<uint32_t>((s - Disk->RootSector + 1) * 512 / 32);
        if (OpenStarts->empty() || OpenStarts->back() < next) OpenStarts->push_back(next);
      }
  }
  Size = static_cast<uint32_t>(Buffer.size());
  return true;
}

void TFAT32::AppendFolderClusters(std::vector<uint8_t>& Dir, const std::vector<int64_t>& Clusters, bool Lost,
                                  std::unordered_set<int64_t>* Claimed, std::vector<uint32_t>* OpenStarts) {
  const uint64_t unit = static_cast<uint64_t>(Disk->SectorsPerCluster) * 512;
  if (unit == 0) return;
  // Whether the next cluster follows on from Dir's end, and the cluster that ends it.
  bool follows = !Lost && !Dir.empty();
  int64_t last = -1;
  for (int64_t c : Clusters) {
    if (Dir.size() >= MaxDirectoryBytes + unit) break;
    if (Claimed && !Claimed->insert(c).second) {
      follows = false;
      continue;
    }
    const size_t pos = Dir.size();
    Dir.resize(pos + unit);
    const bool whole = ReadCluster(Dir.data() + pos, c);
    if (!whole && !UnreadableFolderData(c)) {
      Dir.resize(pos);
      follows = false;
      continue;
    }
    if (Lost) follows = follows && c == last + 1;
    if (!follows && OpenStarts) OpenStarts->push_back(static_cast<uint32_t>(pos / 32));
    if (!whole) OpenStartsAfterLostSectors(c, pos, OpenStarts);
    follows = true;
    last = c;
  }
}

bool TFAT32::ReadFirstSector(std::vector<uint8_t>& Buffer, uint32_t& Size, int64_t Cluster) {
  Size = 512;
  Buffer.resize(Size);
  const uint64_t sector = Disk->FirstDataSector +
                          static_cast<uint64_t>(ClampCluster(Cluster) - 2) * Disk->SectorsPerCluster;
  if (Disk->SectorsPerCluster == 0 || !Disk->ReadSectors(sector, 1, Buffer.data())) {
    Buffer.clear();
    Size = 0;
    return false;
  }
  return true;
}

// ---- allocation state

bool TFAT32::IsClusterUsed(int64_t Cluster) { return GetFATEntry(1, Cluster) != 0; }

bool TFAT32::IsClusterFree(int64_t Cluster) { return !IsClusterUsed(Cluster); }

bool TFAT32::IsSectorFree(int64_t Sector) {
  if (Disk->SectorsPerCluster == 0) return IsClusterFree(Disk->TotalClusters);
  // A sector before the data area or past its end answers with the state of the first or the
  // last cluster (the number is taken as an unsigned 32-bit value, then limited).
  const int64_t offset =
      static_cast<int64_t>(static_cast<uint64_t>(Sector) - Disk->FirstDataSector);  // no overflow
  const int64_t q = offset / static_cast<int64_t>(Disk->SectorsPerCluster);
  const uint32_t cluster = static_cast<uint32_t>(q + 2);
  return IsClusterFree(cluster);
}

// ---- directory entries

bool TFAT32::GetEntry(const uint8_t* Buffer, uint32_t Size, TFATDirEntry& Entry, uint32_t Index) {
  if (!Buffer || static_cast<uint64_t>(Size) < (static_cast<uint64_t>(Index) + 1) * 32) return false;
  std::copy_n(Buffer + static_cast<size_t>(Index) * 32, 32, Entry.begin());
  return true;
}

bool TFAT32::GetNextEntry(const uint8_t* Buffer, uint32_t Size, TFATDirEntry& Entry,
                          uint32_t& Index) {
  bool ok = GetEntry(Buffer, Size, Entry, Index);
  ++Index;
  return ok;
}

bool TFAT32::IsValidEntry(const TFATDirEntry& e) const {
  if (IsLongNameSlot(e)) {
    const uint16_t c = GetLE16(&e[1]);
    return c != 0 && c != 0xFFFF;
  }
  // The 8 + 3 name bytes. The second byte of a double-byte character (code page 932) may take
  // any trail value, '\', '[', ']' and '|' among them, so it is not tested as a character.
  for (int field = 0; field < 2; ++field) {
    const int from = field == 0 ? 0 : 8, to = field == 0 ? 8 : 11;
    for (int i = from; i < to; ++i) {
      uint8_t b = e[i];
      if (i == 0 && b == 0x05) b = deletedMark;  // stands for a first byte 0xE5
      else if (InvalidNameByte(b)) return false;
      // A first byte 0xE5 is the deletion mark: what it replaced is unknown.
      const bool deletionMark = i == 0 && e[0] == deletedMark;
      if (!deletionMark && IsLeadByte(b) && i + 1 < to && IsTrailByte(e[i + 1])) ++i;
    }
  }
  const uint32_t first = (static_cast<uint32_t>(GetLE16(&e[20])) << 16) | GetLE16(&e[26]);
  if (e[11] & attrVolume) {
    if (first != 0) return false;
  } else if (first == 1 || static_cast<int64_t>(first) > Disk->TotalClusters + 1) {
    return false;
  }
  if (e[11] & 0xC0) return false;
  if (static_cast<int64_t>(GetLE32(&e[28]) / 512) > Disk->TotalSectors) return false;
  if (BadDosTime(GetLE16(&e[22])) || BadDosTime(GetLE16(&e[14]))) return false;
  if (BadDosDate(GetLE16(&e[24])) || BadDosDate(GetLE16(&e[16])) || BadDosDate(GetLE16(&e[18])))
    return false;
  return true;
}

uint8_t TFAT32::ShortNameChecksum(const TFATDirEntry& Entry) {
  uint8_t sum = 0;
  for (int i = 0; i < 11; ++i)
    sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + Entry[i]);
  return sum;
}

std::string TFAT32::FormatShortName(const TFATDirEntry& Entry) {
  std::string name, ext;
  for (int i = 0; i < 8; ++i)
    if (Entry[i] != ' ') name.push_back(static_cast<char>(Entry[i]));
  for (int i = 8; i < 11; ++i)
    if (Entry[i] != ' ') ext.push_back(static_cast<char>(Entry[i]));
  return ext.empty() ? name : name + "." + ext;
}

bool TFAT32::IsDirectoryCluster(const uint8_t* Buffer, uint32_t Size, int64_t& DotCluster) {
  TFATDirEntry dot, dotdot;
  if (!GetEntry(Buffer, Size, dot, 0) || !GetEntry(Buffer, Size, dotdot, 1)) return false;
  if (!(dot[11] & attrDirectory) || FormatShortName(dot) != ".") return false;
  if (!(dotdot[11] & attrDirectory) || FormatShortName(dotdot) != "..") return false;
  DotCluster = (static_cast<int64_t>(GetLE16(&dot[20])) << 16) | GetLE16(&dot[26]);
  return true;
}

std::u16string TFAT32::LongNamePart(const TFATDirEntry& Slot) {
  static constexpr int groups[3][2] = {{1, 5}, {14, 6}, {28, 2}};
  std::string joined;
  for (const auto& g : groups) {
    const uint16_t c0 = GetLE16(&Slot[g[0]]);
    if (c0 == 0 || c0 == 0xFFFF) continue;
    std::u16string part;
    for (int i = 0; i < g[1]; ++i) {
      const uint16_t c = GetLE16(&Slot[g[0] + 2 * i]);
      if (c == 0) break;
      part.push_back(static_cast<char16_t>(c));
    }
    joined += ToAnsi(part);
  }
  return ToWide(joined);
}

std::string TFAT32::ShortName(const TFATDirEntry& e) {
  const bool deleted = e[0] == deletedMark;
  std::string name(reinterpret_cast<const char*>(&e[0]), 8);
  std::string ext(reinterpret_cast<const char*>(&e[8]), 3);
  if (!deleted && e[0] == 0x05) name[0] = static_cast<char>(deletedMark);
  TrimSpacesAndNuls(name);
  TrimSpacesAndNuls(ext);
  if (deleted && !name.empty()) {
    name[0] = '_';  // the first character is lost
    // When it was the lead byte of a double-byte character, the next byte is its orphaned
    // trail byte: read from there on, the bytes end inside a character, read from the byte
    // after they do not.
    if (name.size() > 1 && IsTrailByte(static_cast<uint8_t>(name[1])) &&
        OrphanedLeads(name, 1, false) > 0 && OrphanedLeads(name, 2, false) == 0)
      name[1] = '_';
  }
  // Name and extension are split on the bytes: each ends on a whole character.
  OrphanedLeads(name, 0, true);
  OrphanedLeads(ext, 0, true);
  // In the case the entry's flags give: as the name was written and every system shows it.
  CaseSingleBytes(name, e[12] & caseLowerName);
  CaseSingleBytes(ext, e[12] & caseLowerExtension);
  const bool dots = name == "." || name == "..";
  std::string s = name;
  if (!name.empty() && !dots && !(e[11] & attrVolume)) s += '.';
  if (!s.empty() && s != "." && s != "..") {
    if (!ext.empty()) s += ext;
    else if (s.back() == '.') s.pop_back();
  }
  return CutAtCharacter(s, 255);
}

std::string TFAT32::LongName(const uint8_t* Buffer, uint32_t Size, uint32_t Index,
                             const TFATDirEntry& Entry, const std::vector<uint32_t>* OpenStarts) {
  static constexpr int charAt[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
  // A long name has at most 255 characters: 20 slots.
  static constexpr size_t maxSlots = 20;
  const uint8_t sum = ShortNameChecksum(Entry);
  const bool deleted = Entry[0] == deletedMark;
  // The slots lie after the nearest open start at or before the entry: what precedes it in the
  // buffer is no part of the same stretch of the folder, and its slots, which a deleted entry
  // cannot tell by their checksum, are never taken.
  uint32_t floor = 0;
  if (OpenStarts) {
    const auto at = std::upper_bound(OpenStarts->begin(), OpenStarts->end(), Index);
    if (at != OpenStarts->begin()) floor = *(at - 1);
  }
  std::string name;
  bool cut = false;
  // A deleted entry's slots as they lie, for the test that they make its whole name; more than a
  // name can have are no name.
  std::array<char16_t, maxSlots * 13> chars;
  size_t taken = 0;
  bool tooMany = false;
  int firstSum = -1;
  // The last slot taken: where it lies, and whether it shows that the name ends in it.
  uint32_t lastAt = Index;
  bool lastEnds = false;
  TFATDirEntry slot;
  for (uint32_t i = Index; i-- > floor;) {
    if (!GetEntry(Buffer, Size, slot, i) || !IsLongNameSlot(slot)) break;
    // A deleted entry's own first byte is 0xE5, so its checksum no longer matches: its deleted
    // slots are taken by their mark instead.
    if (slot[13] != sum && !(slot[0] == deletedMark && deleted)) break;
    if (firstSum < 0) firstSum = slot[13];
    else if (slot[13] != firstSum) break;
    if (!cut) {
      std::string joined = name + ToAnsi(LongNamePart(slot));
      if (joined.size() > 255) {
        name = CutAtCharacter(joined, 255);  // nothing later can be added after a cut
        cut = true;
      } else {
        name = std::move(joined);
      }
    }
    bool ends = slot[0] != deletedMark && (slot[0] & 0x40);
    for (int k = 0; k < 13; ++k) {
      const char16_t c = static_cast<char16_t>(GetLE16(&slot[charAt[k]]));
      if (deleted && taken < maxSlots) chars[taken * 13 + k] = c;
      ends = ends || c == 0 || c == 0xFFFF;
    }
    lastAt = i;
    lastEnds = ends;
    if (!deleted) {
      if (cut) break;
      continue;
    }
    if (taken == maxSlots) {
      tooMany = true;
      break;
    }
    ++taken;
    // The slot that ends the name: the slots before it belong to another.
    if (ends) break;
  }
  // Slots that reach back to an open start without showing the name's end there may be the
  // name's beginning only: the rest lay in a cluster not read with this one.
  if (!name.empty() && !lastEnds && OpenStarts &&
      std::binary_search(OpenStarts->begin(), OpenStarts->end(), lastAt))
    return {};
  // Deleted, the slots cannot tell by their order that they are all there (those at the end of
  // the name may lie in a cluster that is not read with this one, or have been taken by a later
  // entry): a name not shown whole gives way to the short one.
  if (deleted && !name.empty() &&
      (tooMany || !WholeDeletedName(std::u16string_view(chars.data(), taken * 13),
                                    static_cast<uint8_t>(firstSum), Entry)))
    return {};
  return name;
}

int64_t TFAT32::FirstClusterOf(const TFATDirEntry& e) const {
  if (Disk->FileSystemType == fsFAT32)
    return (static_cast<int64_t>(GetLE16(&e[20])) << 16) | GetLE16(&e[26]);
  return GetLE16(&e[26]);
}

bool TFAT32::ReadDirectoryEntry(const uint8_t* Buffer, uint32_t Size, uint32_t Index,
                                TFileEntry& Entry, bool IsRoot, const std::vector<uint32_t>* OpenStarts) {
  Entry.Reset();
  TFATDirEntry e;
  if (!GetEntry(Buffer, Size, e, Index) || !IsValidEntry(e) || IsLongNameSlot(e)) return false;
  try {
    const bool deleted = e[0] == deletedMark;
    const uint8_t attr = e[11];
    if (attr & (attrDirectory | attrVolume)) return false;
    const std::string shortName = ShortName(e);
    if (shortName.empty() || shortName == "." || shortName == "..") return false;
    const std::string longName = LongName(Buffer, Size, Index, e, OpenStarts);
    const std::string& name = longName.empty() ? shortName : longName;

    Entry.Name = ToWide(name);
    Entry.FileSystem = this;
    Entry.Folder = SharedFolderPath(Entry.ParentId);
    Entry.Extension = ToWide(ExtensionOf(name));
    Entry.Attributes = attr;
    const uint32_t size = GetLE32(&e[28]);  // unsigned: files of 2 to 4 GiB stay positive
    Entry.Size = size;
    Entry.Kind = deleted ? fkDeleted : fkAllocated;
    const uint64_t unit = static_cast<uint64_t>(Disk->SectorsPerCluster) * 512;
    const int64_t count = unit ? static_cast<int64_t>((size + unit - 1) / unit) : 0;
    Entry.Runs.Add(FirstClusterOf(e), count);
    Entry.AccessTime = DosDateTimeToFileTime64(GetLE16(&e[18]), 0);
    Entry.WriteTime = DosDateTimeToFileTime64(GetLE16(&e[24]), GetLE16(&e[22]));
    Entry.ChangeTime = Entry.WriteTime;
    Entry.CreationTime = DosDateTimeToFileTime64(GetLE16(&e[16]), GetLE16(&e[14]));
  } catch (...) {
    return false;
  }
  return true;
}

// ---- folder tree

bool TFAT32::HasDirectory(int64_t Id) { return FindDirectory(Id) != nullptr; }

std::string TFAT32::GetFolderPath(int64_t FolderId) { return ToAnsi(SharedFolderPath(FolderId).str()); }

void TFAT32::ForgetFolderPaths() {
  FolderNodes.clear();
  ElisionNodes.clear();
  NodesMade = false;
}

TSharedPath TFAT32::SharedFolderPath(int64_t FolderId) {
  if (!NodesMade || NodesCount != Directories.size() || NodesData != Directories.data() ||
      NodesDrive != Disk->Drive) {
    ForgetFolderPaths();
    NodesCount = Directories.size();
    NodesData = Directories.data();
    NodesDrive = Disk->Drive;
    const std::u16string drive = ToWide(Disk->Drive);
    DriveNode = TSharedPath(drive);
    RootNode = TSharedPath(drive + u"\\");
    NodesMade = true;
  }
  // Only the root's own id (or an id below 2) is the root: on FAT12/16 the root is 1 and a
  // folder may well start at cluster 2.
  if (FolderId < 2 || FolderId == static_cast<int64_t>(Disk->RootCluster)) return RootNode;
  TFolderNode node = FolderNode(FolderId);
  return node.Path.empty() ? RootNode : node.Path;
}

TFAT32::TFolderNode TFAT32::FolderNode(int64_t FolderId) {
  // A folder with no named folder on its way up; its base is the drive (id 0 is no folder).
  constexpr int64_t driveBase = 0;
  // Room left for "\…" (three bytes) and a name of at most 255 characters (up to 510 bytes in
  // the code page) with its backslash.
  constexpr size_t room = MaxFolderPathBytes - 3 - 511;
  const auto known = FolderNodes.find(FolderId);
  if (known != FolderNodes.end()) return known->second;
  // Up the parent links to a folder whose path is made, to the top, or to a folder met before on
  // the way (a loop: the walk ends there, so no folder is named twice).
  std::vector<const TDirectoryEntry*> way;  // the innermost first
  std::unordered_set<int64_t> met;
  TFolderNode above{TSharedPath(), driveBase, false};
  for (int64_t id = FolderId;;) {
    const auto made = FolderNodes.find(id);
    if (made != FolderNodes.end()) {
      above = made->second;
      break;
    }
    const TDirectoryEntry* d = FindDirectory(id);
    if (!d || !met.insert(id).second) break;
    way.push_back(d);
    if (d->ParentId == id) break;
    id = d->ParentId;
  }
  for (auto it = way.rbegin(); it != way.rend(); ++it) {
    const TDirectoryEntry& d = **it;
    TFolderNode node = above;  // an empty name adds nothing
    if (!d.Name.empty()) {
      const size_t weight = d.Name.size() + 1;
      const TSharedPath& parent = above.Path.empty() ? DriveNode : above.Path;
      std::u16string piece = u"\\" + ToWide(d.Name);
      if (!above.Elided && parent.Weight() + weight <= MaxFolderPathBytes) {
        node.Path = TSharedPath::Then(parent, std::move(piece), weight);
        node.Base = node.Path.Weight() <= room ? d.Id : above.Base;
      } else {
        // Deeper than any real path: "\…" below the base stands for the folders left out.
        auto dots = ElisionNodes.find(above.Base);
        if (dots == ElisionNodes.end()) {
          const auto base = FolderNodes.find(above.Base);
          const TSharedPath& at = base == FolderNodes.end() || base->second.Path.empty() ? DriveNode : base->second.Path;
          dots = ElisionNodes.emplace(above.Base, TSharedPath::Then(at, u"\\\u2026", 3)).first;
        }
        node.Path = TSharedPath::Then(dots->second, std::move(piece), weight);
        node.Elided = true;
      }
    }
    FolderNodes.emplace(d.Id, node);
    above = node;
  }
  return above;
}

void TFAT32::ReadFolderStructure() {
  ForgetFolderPaths();
  FoundClusters.clear();
  Nameless.clear();
  TreeClaimed.clear();
  DeletedFileData.clear();
  ForgetWalkedFolders();
  AddDirectory("", false, Disk->RootCluster, 0);
  ReadDirectoryTree(true, Disk->RootCluster);
  FindLostDirectoryClusters();
  std::vector<std::pair<int64_t, int64_t>>().swap(DeletedFileData);  // needed by the pass only
  SortDirectories();
  ForgetFolderPaths();
}

bool TFAT32::SubFolderEntry(const uint8_t* Dir, uint32_t Size, uint32_t Index,
                            std::vector<uint8_t>& Sector, std::string& Name, int64_t& First,
                            bool& Deleted, const std::vector<uint32_t>* OpenStarts) {
  TFATDirEntry e;
  if (!GetEntry(Dir, Size, e, Index) || !IsValidEntry(e) || !(e[11] & attrDirectory)) return false;
  std::string shortName = ShortName(e);
  if (shortName == "." || shortName == "..") return false;
  First = FirstClusterOf(e);
  uint32_t sectorSize = 0;
  int64_t dot = 0;
  if (ReadFirstSector(Sector, sectorSize, First)) {
    if (!IsDirectoryCluster(Sector.data(), sectorSize, dot) || dot != First) return false;
  } else {
    // A first sector that cannot be read cannot tell: the entry alone says it is a folder, and
    // what of it can be read is walked.
    const int64_t at = ClusterSector(First);
    if (Disk->ReadWasStopped() || at < 0 || Disk->UnreadableCount(static_cast<uint64_t>(at), 1) == 0) return false;
  }
  std::string longName = LongName(Dir, Size, Index, e, OpenStarts);
  Name = longName.empty() ? std::move(shortName) : std::move(longName);
  Deleted = e[0] == deletedMark;
  return true;
}

void TFAT32::ReadDirectoryTree(bool IsRoot, int64_t Cluster) { ReadDirectoryTrees(IsRoot, {Cluster}); }

void TFAT32::ReadDirectoryTrees(bool IsRoot, const std::vector<int64_t>& Clusters) {
  // Depth first, in the order of the entries, as a recursive walk would go; but each folder on
  // the way down keeps only the short list of its sub-folders, not its whole directory, and the
  // walk keeps its own stack.
  struct TSubFolder {
    std::string Name;
    bool Deleted;
    int64_t Id;
  };
  struct TFrame {
    int64_t Id;
    std::vector<TSubFolder> Subs;
    size_t Next = 0;
  };
  std::unordered_set<int64_t> known;
  for (const auto& d : Directories) known.insert(d.Id);
  // Clusters read as one folder's data are not read again as another's: folders whose chains
  // run on through a shared chain would each read it again.
  std::unordered_set<int64_t>& claimed = TreeClaimed;
  std::vector<TFrame> stack;
  size_t pending = 0;
  std::vector<uint8_t> dir, sector;
  std::vector<uint32_t> openStarts;

  // Reads a directory and lists its sub-folders: entries with the directory bit whose first
  // cluster still holds their own "." entry.
  auto open = [&](bool root, int64_t id) {
    if (SearchAborted) return;
    uint32_t size = 0;
    if (!ReadDirectory(root, dir, size, id, &claimed, &openStarts)) return;
    // Kept for a search stopped before it lists the folder's files.
    if (WalkedBytes + size <= MaxWalkedBytes &&
        WalkedFolders.emplace(id, TWalkedFolder{std::vector<uint8_t>(dir.begin(), dir.begin() + size), openStarts}).second)
      WalkedBytes += size;
    NoteDeletedFileData(dir.data(), size / 32);
    TFrame frame{id, {}, 0};
    std::string name;
    int64_t first = 0;
    bool deleted = false;
    for (uint32_t i = 0; i < size / 32; ++i) {
      PumpMessages();
      if (SearchAborted) break;
      if (!SubFolderEntry(dir.data(), size, i, sector, name, first, deleted, &openStarts)) continue;
      if (pending >= MaxPendingFolders) break;
      frame.Subs.push_back({std::move(name), deleted, first});
      ++pending;
    }
    stack.push_back(std::move(frame));
  };

  for (auto it = Clusters.rbegin(); it != Clusters.rend(); ++it) open(IsRoot, *it);  // the first on top
  while (!stack.empty() && !SearchAborted) {
    TFrame& top = stack.back();
    if (top.Next >= top.Subs.size()) {
      stack.pop_back();
      continue;
    }
    TSubFolder sub = std::move(top.Subs[top.Next++]);
    --pending;
    const int64_t parent = top.Id;
    if (!known.insert(sub.Id).second) {  // already in the tree; a folder of unknown name is named
      NameFolder(sub.Id, sub.Name, sub.Deleted, parent);
      continue;
    }
    AddDirectory(sub.Name, sub.Deleted, sub.Id, parent);
    open(false, sub.Id);
  }
}

// ---- directory clusters among the free ones

void TFAT32::NoteDeletedFileData(const uint8_t* Slots, uint32_t Count) {
  const uint64_t unit = static_cast<uint64_t>(Disk->SectorsPerCluster) * 512;
  if (unit == 0) return;
  TFATDirEntry e;
  for (uint32_t k = 0; k < Count; ++k) {
    std::copy_n(Slots + static_cast<size_t>(k) * 32, 32, e.begin());
    if (e[0] == 0) break;
    if (e[0] != deletedMark || !IsValidEntry(e) || IsLongNameSlot(e) || (e[11] & (attrDirectory | attrVolume)))
      continue;
    const int64_t first = FirstClusterOf(e);
    const uint64_t bytes = GetLE32(&e[28]);
    if (IsValidCluster(first) && bytes > 0)
      DeletedFileData.emplace_back(first, static_cast<int64_t>((bytes + unit - 1) / unit));
  }
}

int64_t TFAT32::DeletedFilesInSlots(const uint8_t* Slots, uint32_t Count, bool& Full, int64_t Cluster) const {
  Full = true;
  // A folder's first cluster: its ".." entry may name anything (cluster 1, a cluster past the
  // volume, a mark) and is no file's entry; the folder is a folder whatever its parent.
  int64_t dot = 0;
  const bool ownHead = Cluster > 0 && Count >= 2 && IsDirectoryCluster(Slots, Count * 32, dot) && dot == Cluster;
  int64_t deleted = 0;
  TFATDirEntry e;
  for (uint32_t k = 0; k < Count; ++k) {
    if (k == 1 && ownHead) continue;
    std::copy_n(Slots + static_cast<size_t>(k) * 32, 32, e.begin());
    if (e[0] == 0) {
      if (k == 0) return -1;
      Full = false;
      break;
    }
    if (!IsValidEntry(e)) return -1;
    if (e[0] == deletedMark && !IsLongNameSlot(e) && !(e[11] & (attrDirectory | attrVolume))) ++deleted;
  }
  return deleted;
}

int64_t TFAT32::AllocationEnd(bool* Hinted) {
  if (Hinted) *Hinted = false;
  const int64_t last = std::min<int64_t>(Disk->TotalClusters, EntriesPerFAT + 1);
  const uint32_t bad = Disk->FileSystemType == fsFAT12   ? 0xFF7
                       : Disk->FileSystemType == fsFAT16 ? 0xFFF7
                                                         : 0x0FFFFFF7;
  int64_t top = 1;
  // The first copy's entries, from the last cluster down (entry k describes cluster k + 2; FAT12
  // and FAT16 entries hold no more bits than their type has).
  for (int64_t k = std::min<int64_t>(last - 2, EntriesPerFAT - 1); k >= 0; --k) {
    const uint32_t v = FATEntries[static_cast<size_t>(k)];
    if (v != 0 && (v & 0x0FFFFFFF) != bad) {
      top = k + 2;
      break;
    }
  }
  if (Disk->FileSystemType == fsFAT32) {
    // The FSInfo sector: its number (in the volume's own sectors) at byte 48 of the boot sector,
    // its signatures at bytes 0 and 484, the hint at byte 492 (all ones when not known).
    uint8_t sector[512];
    const uint64_t scale = std::max<uint32_t>(1, Disk->NativeBytesPerSector / 512);
    if (Disk->ReadSectors(0, 1, sector)) {
      const uint64_t at = GetLE16(sector + 48) * scale;
      if (at > 0 && at < Disk->ReservedSectors && Disk->ReadSectors(at, 1, sector) &&
          GetLE32(sector) == 0x41615252 && GetLE32(sector + 484) == 0x61417272) {
        const int64_t hint = GetLE32(sector + 492);
        if (hint >= 2 && hint <= last) {
          if (Hinted) *Hinted = hint >= top;  // not wrapped round past clusters in use
          top = std::max(top, hint);
        }
      }
    }
  }
  return top + 1;
}

std::string TFAT32::NamelessFolderName(int64_t Cluster) {
  return Utf8ToAnsi("名前不明のフォルダ (クラスタ " + std::to_string(Cluster) + ")");
}

bool TFAT32::NameFolder(int64_t Id, const std::string& Name, bool Deleted, int64_t ParentId) {
  const auto it = Nameless.find(Id);
  if (it == Nameless.end()) return false;
  TDirectoryEntry& d = Directories[it->second];
  d.Name = Name;
  d.Deleted = Deleted;
  if (ParentId >= 0) d.ParentId = ParentId;
  Nameless.erase(it);
  ForgetFolderPaths();
  return true;
}

void TFAT32::FindLostDirectoryClusters() { TFatLostFolders(*this).Run(); }

void TFAT32::ForgetWalkedFolders() {
  WalkedFolders.clear();
  WalkedBytes = 0;
}
