#include "recognition/multimedia/asf.h"

#include <cstring>

#include "platform/bytes.h"
#include "recognition/multimedia/mediatime.h"

namespace {

// Object GUIDs in the byte order the file stores them.
constexpr uint8_t HeaderObject[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                      0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr uint8_t DataObject[16] = {0x36, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                    0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr uint8_t SimpleIndexObject[16] = {0x90, 0x08, 0x00, 0x33, 0xB1, 0xE5, 0xCF, 0x11,
                                           0x89, 0xF4, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xCB};
constexpr uint8_t FilePropertiesObject[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                              0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};

constexpr int64_t ObjectHeadSize = 24;
// The sweep's record of the object chains walked.
constexpr uint64_t ChainKey = 0x4153462D57414C4Bull;  // "ASF-WALK"

bool GuidIs(const uint8_t* P, const uint8_t (&Guid)[16]) { return std::memcmp(P, Guid, 16) == 0; }

}  // namespace

TASFDriver::TASFDriver() {
  Info.Name = "WMV Driver";
  Info.ShortName = "ASF-WMV-WMA";
  Info.Description = "ASF,WMA,WMV Multimedia file";
  Info.Extension = "wmv";
  Info.ExtensionList = "asf;wma;wmv;asx";
  Info.ImageIndex = 27;
  Info.PreviewKind = pkNone;
  Category = dcMultimedia;
  Info.Selected = false;
  SubIndex = 0;
  SkipFound = false;
}

bool TASFDriver::MayMatch(const uint8_t* Head, int64_t Length) const {
  return Length >= ObjectHeadSize && GuidIs(Head, HeaderObject);
}

bool TASFDriver::Identify(bool) {
  FoundSize = 0;
  uint8_t h[ObjectHeadSize];
  return ReadAt(0, h, ObjectHeadSize) && GuidIs(h, HeaderObject);
}

bool TASFDriver::Analyse(bool) {
  ResetResult();
  // A candidate inside the objects an earlier candidate's walk went over is part of that file.
  if (InsideWalkedChain(ChainKey)) return false;
  int64_t p = 0;
  bool sawHeader = false, sawData = false;
  uint64_t fileSize = 0;
  // Top-level objects; the low 32 bits of each size are used. A size below the object head
  // itself cannot be right and would not move the walk forward: it ends the walk. The details
  // come from the first header object.
  int64_t last = 0;
  for (;;) {
    uint8_t h[ObjectHeadSize];
    if (!ReadAt(p, h, ObjectHeadSize)) break;
    const uint32_t size = GetLE32(h + 16);
    const bool header = GuidIs(h, HeaderObject);
    if (!header && !GuidIs(h, DataObject) && !GuidIs(h, SimpleIndexObject)) break;
    if (size < ObjectHeadSize) break;
    if (header) {
      // Behind the head: the sub-object count and two reserved bytes, then the first
      // sub-object, normally the file properties.
      uint8_t f[84];
      if (!sawHeader && ReadAt(p + ObjectHeadSize + 6, f, 84) && GuidIs(f, FilePropertiesObject)) {
        fileSize = GetLE64(f + 40);
        Details.AddFloat("Duration (s)", static_cast<double>(GetLE64(f + 72)) * 1e-7);
        Details.AddString("Creation Time", FormatSecondsAfter(1601, GetLE64(f + 48) / 10000000));
      }
      sawHeader = true;
    } else if (GuidIs(h, DataObject)) {
      sawData = true;
    }
    last = p;
    p += size;
  }
  MarkWalkedChain(ChainKey, last);
  FoundSize = p;
  Damaged = !(sawHeader && sawData);
  if (static_cast<uint64_t>(FoundSize) != fileSize)
    Details.AddString("Error", "Filesizes do not match by:" +
                                   std::to_string(static_cast<int64_t>(fileSize - static_cast<uint64_t>(FoundSize))));
  return true;
}
