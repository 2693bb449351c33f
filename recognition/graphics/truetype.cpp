#include "recognition/graphics/truetype.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/bytes.h"

namespace {

bool IsFontStart(const uint8_t* H) { return H[0] == 0 && H[1] == 1 && H[2] == 0 && H[3] == 0; }

// The longest name text kept as a detail.
constexpr size_t MaxNameLength = 1024;

const char* const Required[8] = {"cmap", "head", "hhea", "hmtx", "maxp", "name", "OS/2", "post"};

const char* NameDetail(uint16_t Id) {
  switch (Id) {
    case 0: return "Copyright";
    case 1: return "FontName";
    case 2: return "SubFontName";
    case 4: return "FullName";
    case 5: return "Version";
    case 8: return "Company";
    case 9: return "Designer";
    case 10: return "Description";
    default: return nullptr;
  }
}

}  // namespace

TTTFDriver::TTTFDriver() {
  Info.Name = "TrueType Font Driver";
  Info.ShortName = "TrueType";
  Info.Description = "TrueType Font file";
  Info.Extension = "ttf";
  Info.ImageIndex = 81;
  Info.PreviewKind = pkNone;
  Category = dcGraphics;
  Info.Selected = false;
  SubIndex = 0;
  SkipFound = false;
  Priority = 5;
  // Fonts for Japanese and Chinese run to 20 MB and more: the table directory sizes them past
  // the analysis window.
  EndWalkLimit = MaxFontWalk;
}

bool TTTFDriver::MayMatch(const uint8_t* Head, int64_t Length) const {
  return Length >= 12 && IsFontStart(Head);
}

bool TTTFDriver::Identify(bool) {
  FoundSize = 0;
  uint8_t h[12];
  return ReadAt(0, h, 12) && IsFontStart(h);
}

bool TTTFDriver::Analyse(bool) {
  ResetResult();
  uint8_t h[12];
  if (!ReadAt(0, h, 12)) return false;
  const int n = GetBE16(h + 4);
  if (n < 1 || n > 99) return false;
  const int64_t streamSize = StreamSize();
  uint32_t maxOffset = 0;
  int64_t nameOffset = 0;
  bool seen[8] = {};
  int read = 0;
  for (; read < n; ++read) {
    uint8_t r[16];
    if (!ReadAt(12 + 16 * int64_t{read}, r, 16)) break;
    const uint32_t offset = GetBE32(r + 8), length = GetBE32(r + 12);
    // A table that does not lie inside the stream ends the walk: no font.
    if (int64_t{offset} + length > streamSize) break;
    if (offset > maxOffset) {
      maxOffset = offset;
      FoundSize = int64_t{offset} + length;
    }
    for (int t = 0; t < 8; ++t)
      if (std::memcmp(r, Required[t], 4) == 0) {
        seen[t] = true;
        if (t == 5) nameOffset = offset;
      }
  }
  if (read < n) return false;
  for (bool s : seen)
    if (!s) return false;
  FoundSize = (FoundSize + 3) / 4 * 4;
  Details.AddFloat("Filesize", static_cast<double>(FoundSize));

  uint8_t nh[6];
  if (!ReadAt(nameOffset, nh, 6)) return false;
  const int64_t storage = nameOffset + GetBE16(nh + 4);
  const int count = GetBE16(nh + 2);
  Details.AddInteger("# strings", count);
  // Only the names the details show are kept: the first record of each, at most
  // MaxNameLength bytes of it. A table of thousands of long records stays a few details.
  bool taken[11] = {};
  int left = 8;
  for (int i = 0; i < count && left > 0; ++i) {
    uint8_t r[12];
    // Every later record lies further on: a short read ends the list.
    if (!ReadAt(nameOffset + 6 + 12 * int64_t{i}, r, 12)) return false;
    const uint16_t id = GetBE16(r + 6);
    const char* detail = NameDetail(id);
    if (GetBE16(r) != 1 || !detail || taken[id]) continue;
    taken[id] = true;
    --left;
    std::string text(std::min<size_t>(GetBE16(r + 8), MaxNameLength), '\0');
    const int64_t got = Stream->ReadAt(storage + GetBE16(r + 10), text.data(),
                                       static_cast<int64_t>(text.size()));
    text.resize(static_cast<size_t>(got > 0 ? got : 0));
    Details.AddString(detail, text);
  }
  return true;
}
