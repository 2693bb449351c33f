#include "recognition/archives/rar.h"

#include <string>

#include "platform/bytes.h"
#include "recognition/contentrow.h"

namespace {

bool IsRarMarker(const uint8_t* H) {
  return H[0] == 0x52 && H[1] == 0x61 && H[2] == 0x72 && H[3] == 0x21 && H[4] == 0x1A && H[5] == 0x07;
}

}  // namespace

TRARDriver::TRARDriver() {
  Info.Name = "RAR Driver";
  Info.ShortName = "Rar";
  Info.Description = "RAR compression file";
  Info.Extension = "rar";
  Info.ImageIndex = 31;
  Info.PreviewKind = pkArchiveList;
  Info.MaxSize = 20971520;
  Category = dcArchives;
  Info.Selected = false;
  SubIndex = 0;
  SkipFound = false;
}

bool TRARDriver::MayMatch(const uint8_t* Head, int64_t Length) const {
  return Length >= 7 && IsRarMarker(Head);
}

bool TRARDriver::Identify(bool) {
  FoundSize = 0;
  uint8_t h[7];
  return ReadAt(0, h, 7) && IsRarMarker(h);
}

bool TRARDriver::Analyse(bool) {
  ResetResult();
  int64_t count = 0, pos = 0;
  uint8_t marker[7], archive[13];
  ReadAt(0, marker, 7);
  if (ReadAt(7, archive, 13)) {
    pos = 20;
    for (;;) {
      uint8_t b[7];
      const int64_t start = pos;
      if (!ReadAt(pos, b, 7)) break;
      pos += 7;
      const uint8_t type = b[2];
      const int64_t headSize = GetLE16(b + 5);
      if (type == 0x72 || type == 0x73 || (type >= 0x75 && type <= 0x78)) {
        if (headSize == 0) break;
        pos = start + headSize;
      } else if (type == 0x74) {
        uint8_t f[25];
        // A file header cut short has no trustworthy sizes: the walk ends.
        if (!ReadAt(pos, f, 25)) break;
        const uint32_t packed = GetLE32(f), size = GetLE32(f + 4);
        const uint16_t time = GetLE16(f + 13), date = GetLE16(f + 15);
        const uint16_t nameSize = GetLE16(f + 19);
        if (headSize + int64_t{packed} == 0) break;
        pos = start + headSize + packed;
        if (nameSize > 0) {
          std::string name(nameSize, '\0');
          ReadAt(start + 7 + 25, name.data(), nameSize);
          Details.Contents.push_back(
              ContentRow({name, DosDateColumn(date, time), SizeColumn(size), SizeColumn(packed)}));
        }
        ++count;
      } else {
        break;
      }
    }
  }
  FoundSize = pos;
  Details.AddInteger("Files", count);
  return true;
}
