#include "recognition/multimedia/aiff.h"

#include "platform/bytes.h"

namespace {

constexpr int64_t HeadSize = 12;

bool IsAiffHead(const uint8_t* H) {
  return BytesAre(H, "FORM", 4) && (BytesAre(H + 8, "AIFF", 4) || BytesAre(H + 8, "AIFC", 4));
}

bool IsKnownChunk(const uint8_t* Id) {
  static const char* const Ids[] = {"COMM", "SSND", "MARK", "INST", "MIDI", "AESD", "APPL",
                                    "COMT", "NAME", "(c) ", "AUTH", "ANNO", "FVER"};
  for (const char* id : Ids)
    if (BytesAre(Id, id, 4)) return true;
  return false;
}

}  // namespace

TAIFFDriver::TAIFFDriver() {
  Info.Name = "AIFF Driver";
  Info.ShortName = "AIFF";
  Info.Description = "Audio Interchange file";
  Info.Extension = "aif";
  Info.ExtensionList = "aif;aiff";
  Info.ImageIndex = 38;
  Info.PreviewKind = pkNone;
  Category = dcMultimedia;
  Info.Selected = false;
  SubIndex = 0;
  SkipFound = false;
}

bool TAIFFDriver::MayMatch(const uint8_t* Head, int64_t Length) const {
  return Length >= HeadSize && IsAiffHead(Head);
}

bool TAIFFDriver::Identify(bool) {
  FoundSize = 0;
  uint8_t h[HeadSize];
  return ReadAt(0, h, HeadSize) && IsAiffHead(h);
}

bool TAIFFDriver::Analyse(bool) {
  ResetResult();
  uint8_t h[HeadSize];
  if (!ReadAt(0, h, HeadSize)) return false;
  FoundSize = int64_t{GetBE32(h + 4)} + 8;
  // The chunk walk only looks for the channel count. Positions are 64-bit and every step adds
  // at least the 8 bytes of a chunk head, so the walk always moves forward and ends at the
  // end of the stream. Chunk sizes are taken as stored: an odd size is not padded.
  int64_t pos = HeadSize;
  for (;;) {
    uint8_t c[8];
    if (!ReadAt(pos, c, 8)) break;
    if (BytesAre(c, "COMM", 4)) {
      uint8_t comm[18];
      if (ReadNext(comm, 18)) {
        const uint8_t channels = comm[1];
        if (channels == 1)
          Details.AddString("Channels", "Mono");
        else if (channels == 2)
          Details.AddString("Channels", "Stereo");
        else
          Details.AddInteger("Channels", channels);
      }
    }
    if (!IsKnownChunk(c)) break;
    pos += int64_t{GetBE32(c + 4)} + 8;
  }
  return true;
}
