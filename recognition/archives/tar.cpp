#include "recognition/archives/tar.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "recognition/contentrow.h"
#include "volume/utils.h"

namespace {

constexpr int64_t HeadSize = 345;
constexpr int64_t Block = 512;
// GNU tar writes records of 20 blocks: the archive is padded with zero blocks to a whole record.
constexpr int64_t Record = 20 * Block;

bool HasTarMagic(const uint8_t* H) {
  const char* m = reinterpret_cast<const char*>(H + 257);
  return std::memcmp(m, "ustar  \0", 8) == 0 || std::memcmp(m, "GNUtar \0", 8) == 0 ||
         std::memcmp(m, "ustar\0" "00", 8) == 0;
}

}  // namespace

// Octal size field of 12 bytes: digits, blanks and 0 bytes only; the 12th byte never counts.
bool ParseTarOctalSize(const uint8_t* Field, uint64_t& Value) {
  bool valid = true;
  Value = 0;
  for (int i = 0; i < 12; ++i) {
    const uint8_t c = Field[i];
    if (c != 0 && c != ' ' && (c < '0' || c > '7')) {
      valid = false;
      continue;
    }
    if (i <= 10 && c >= '0' && c <= '7') Value += uint64_t(c - '0') << (3 * (10 - i));
  }
  return valid;
}

// Octal number of 12 bytes up to its first 0 byte, trimmed, up to the first blank; 32 bits.
uint32_t ParseTarOctal(const uint8_t* Field) {
  std::string s(reinterpret_cast<const char*>(Field), strnlen(reinterpret_cast<const char*>(Field), 12));
  const size_t first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return 0;
  s = s.substr(first);
  uint32_t value = 0;
  for (char c : s) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') break;
    value = (value << 3) | static_cast<uint32_t>(static_cast<uint8_t>(c) - '0');
  }
  return value;
}

TTARDriver::TTARDriver() {
  Info.Name = "TAR Driver";
  Info.ShortName = "TAR";
  Info.Description = "TAR archive file";
  Info.Extension = "tar";
  Info.ImageIndex = 24;
  Info.PreviewKind = pkArchiveList;
  Info.MaxSize = 10485760;
  Category = dcArchives;
  Info.Selected = false;
  SubIndex = 0;
  SkipFound = false;
}

bool TTARDriver::MayMatch(const uint8_t*, int64_t) const {
  // The magic stands at offset 257, beyond the first 64 bytes.
  return true;
}

bool TTARDriver::Identify(bool) {
  FoundSize = 0;
  uint8_t h[HeadSize];
  return ReadAt(0, h, HeadSize) && HasTarMagic(h);
}

bool TTARDriver::Analyse(bool) {
  ResetResult();
  int64_t pos = 0, count = 0;
  bool found = false;
  uint8_t h[HeadSize];
  const TDateTime epoch = EncodeDateTime(1970, 1, 1, 0, 0, 0, 0);
  for (;;) {
    if (!ReadAt(pos, h, HeadSize) || !HasTarMagic(h)) break;
    uint64_t size;
    if (!ParseTarOctalSize(h + 124, size)) break;
    found = true;
    const int64_t blocks = 1 + static_cast<int64_t>((size + Block - 1) / Block);
    FoundSize += blocks * Block;
    std::string name(reinterpret_cast<const char*>(h), strnlen(reinterpret_cast<const char*>(h), 100));
    const auto blankOrControl = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    while (!name.empty() && blankOrControl(name.back())) name.pop_back();
    size_t lead = 0;
    while (lead < name.size() && blankOrControl(name[lead])) ++lead;
    name.erase(0, lead);
    std::string date = FormatDriverDate(epoch + ParseTarOctal(h + 136) / 86400.0);
    if (date.empty()) date = FormatDriverDate(epoch);
    const std::string space = std::to_string(blocks * Block);
    Details.Contents.push_back(ContentRow({name, date, space, space}));
    pos = FoundSize;
    ++count;
  }
  if (found) {
    // The end-of-archive marker (two zero blocks) and the padding of the last record belong to
    // the archive: zero blocks are taken up to the whole record that holds the marker, which
    // may begin in one record and end in the next.
    uint8_t b[Block];
    int64_t end = FoundSize;
    const int64_t limit = (FoundSize + 2 * Block + Record - 1) / Record * Record;
    while (end < limit && ReadAt(end, b, Block) &&
           std::all_of(b, b + Block, [](uint8_t x) { return x == 0; }))
      end += Block;
    // Fewer than the two blocks of the marker: no marker, nothing taken.
    if (end - FoundSize >= 2 * Block) FoundSize = end;
    Details.AddInteger("Files", count);
  }
  return found;
}
