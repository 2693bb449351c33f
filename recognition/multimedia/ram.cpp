#include "recognition/multimedia/ram.h"

#include "platform/bytes.h"

namespace {

constexpr uint8_t RealMediaId[4] = {0x2E, 0x52, 0x4D, 0x46};  // ".RMF"
constexpr uint8_t RealAudioId[4] = {0x2E, 0x72, 0x61, 0xFD};  // ".ra" FD

bool IdIs(const uint8_t* P, const uint8_t (&Id)[4]) {
  return P[0] == Id[0] && P[1] == Id[1] && P[2] == Id[2] && P[3] == Id[3];
}

bool IsRealHead(const uint8_t* H) { return IdIs(H, RealMediaId) || IdIs(H, RealAudioId); }

bool IsKnownChunk(const uint8_t* Id) {
  return IdIs(Id, RealMediaId) || BytesAre(Id, "PROP", 4) || BytesAre(Id, "MDPR", 4) ||
         BytesAre(Id, "INDX", 4) || BytesAre(Id, "DATA", 4) || BytesAre(Id, "CONT", 4);
}

constexpr int64_t ChunkHeadSize = 8;

}  // namespace

TRAMDriver::TRAMDriver() {
  Info.Name = "RealAudio Driver";
  Info.ShortName = "RealAudio";
  Info.Description = "RealAudio file";
  Info.Extension = "ra";
  Info.ExtensionList = "ra;ram;rm";
  Info.ImageIndex = 89;
  Info.PreviewKind = pkNone;
  Category = dcMultimedia;
  Info.Selected = false;
  SubIndex = 0;
  SkipFound = false;
}

bool TRAMDriver::MayMatch(const uint8_t* Head, int64_t Length) const {
  return Length >= 4 && IsRealHead(Head);
}

bool TRAMDriver::Identify(bool) {
  FoundSize = 0;
  uint8_t h[4];
  return ReadAt(0, h, 4) && IsRealHead(h);
}

bool TRAMDriver::Analyse(bool Quick) {
  ResetResult();
  uint8_t h[4];
  ReadAt(0, h, 4);
  bool found = false;
  if (IdIs(h, RealMediaId)) {
    // Chunks one after the other. A size below the chunk head itself cannot be right and
    // would not move the walk forward: it ends the walk.
    int64_t p = 0;
    bool sawData = false;
    for (;;) {
      uint8_t c[ChunkHeadSize];
      if (!ReadAt(p, c, ChunkHeadSize) || !IsKnownChunk(c)) break;
      uint32_t size = GetBE32(c + 4);
      if (size < ChunkHeadSize) break;
      if (BytesAre(c, "DATA", 4)) sawData = true;
      if (BytesAre(c, "INDX", 4) && size == 20) {
        // An index header without entries: the offset of the next index header tells how far
        // the chunk really reaches.
        uint8_t next[4];
        ReadAt(p + 16, next, 4);
        const uint32_t offset = GetBE32(next);
        if (offset != 0) {
          const uint32_t span = offset - static_cast<uint32_t>(p);
          if (span > size && span < 1024) size = span;
        }
      }
      p += size;
    }
    if (p > 12 && sawData) {
      FoundSize = p;
      found = true;
    }
  } else {
    uint8_t v[8];
    if (ReadAt(8, v, 8) && BytesAre(v, ".ra4", 4)) {
      FoundSize = int64_t{GetBE32(v + 4)} + 40;
      found = true;
    }
  }
  if (found) Details.AddFloat("Filesize", static_cast<double>(FoundSize));
  // In the sector scan a file whose walk settled nothing is still kept, at the largest size
  // of the type, rather than as a find of no bytes.
  if (!found && Quick) FoundSize = Info.MaxSize;
  return found || Quick;
}
