#include "recognition/multimedia/midi.h"

#include <algorithm>

#include "platform/bytes.h"

namespace {

constexpr int64_t HeadSize = 14;
// The sweep's record of the chunk chains walked.
constexpr uint64_t ChainKey = 0x4D49442D57414C4Bull;  // "MID-WALK"

bool IsMidiHead(const uint8_t* H) {
  return BytesAre(H, "MThd", 4) && H[4] == 0 && H[5] == 0 && H[6] == 0 && H[7] == 6;
}

}  // namespace

TMIDIDriver::TMIDIDriver() {
  Info.Name = "MIDI Driver";
  Info.ShortName = "MIDI";
  Info.Description = "Musical Instrument Digital Interface file";
  Info.Extension = "mid";
  Info.ExtensionList = "mid;midi";
  Info.ImageIndex = 34;
  Info.PreviewKind = pkNone;
  Category = dcMultimedia;
  Info.Selected = false;
  SubIndex = 0;
  SkipFound = false;
}

bool TMIDIDriver::MayMatch(const uint8_t* Head, int64_t Length) const {
  return Length >= HeadSize && IsMidiHead(Head);
}

bool TMIDIDriver::Identify(bool) {
  FoundSize = 0;
  uint8_t h[HeadSize];
  return ReadAt(0, h, HeadSize) && IsMidiHead(h);
}

bool TMIDIDriver::Analyse(bool) {
  ResetResult();
  // A candidate inside the chunks an earlier candidate's walk went over is part of that file.
  if (InsideWalkedChain(ChainKey)) return false;
  uint8_t h[HeadSize];
  if (!ReadAt(0, h, HeadSize)) return false;
  switch (GetBE16(h + 8)) {
    case 0: Details.AddString("Format", "Single-track"); break;
    case 1: Details.AddString("Format", "Multiple tracks, synchronous"); break;
    case 2: Details.AddString("Format", "Multiple tracks, asynchronous"); break;
    default: break;
  }
  const uint16_t declared = GetBE16(h + 10);
  Details.AddInteger("Tracks", declared);
  // Track chunks one after the other. The position is 64-bit and a length is added as an
  // unsigned number, so every step moves forward by at least the 8-byte head. The file ends
  // behind its last track chunk: a following head that is not a track's, or a few bytes that
  // are not a whole head, belong to something else.
  int64_t pos = HeadSize, last = 0;
  int64_t tracks = 0;
  for (;;) {
    uint8_t c[8];
    if (!ReadAt(pos, c, 8) || !BytesAre(c, "MTrk", 4)) break;
    ++tracks;
    last = pos;
    pos += 8 + int64_t{GetBE32(c + 4)};
  }
  MarkWalkedChain(ChainKey, last);
  FoundSize = pos;
  Damaged = tracks != declared;
  return true;
}
