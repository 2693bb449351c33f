#include "recognition/multimedia/flp.h"

#include <algorithm>
#include <array>

#include "platform/bytes.h"

namespace {

constexpr int64_t HeadSize = 24;
// Event ids of the project's text events.
constexpr uint8_t TitleEvent = 0xC2;
constexpr uint8_t CommentRtfEvent = 0xC6;
constexpr uint8_t VersionEvent = 0xC7;

bool IsFlpHead(const uint8_t* H) { return BytesAre(H, "FLhd", 4) && GetLE32(H + 4) == 6; }

// Serves the stream byte after byte from a block buffer.
class TByteReader {
public:
  TByteReader(TStream* S, int64_t Pos) : S(S), Pos(Pos) {}
  bool Next(uint8_t& B) {
    if (Index == Count) {
      if (!S || Pos < 0) return false;
      S->Seek(Pos, soBeginning);
      Count = std::max<int64_t>(S->Read(Buf.data(), static_cast<int64_t>(Buf.size())), 0);
      Index = 0;
      if (Count == 0) return false;
    }
    B = Buf[static_cast<size_t>(Index++)];
    ++Pos;
    return true;
  }

private:
  TStream* S;
  int64_t Pos;
  int64_t Index = 0, Count = 0;
  std::array<uint8_t, 4096> Buf{};
};

}  // namespace

TFLPDriver::TFLPDriver() {
  Info.Name = "FLP Draw Driver";
  Info.ShortName = "Fruity Loops";
  Info.Description = "Fruity Loops file";
  Info.Extension = "flp";
  Info.ImageIndex = 87;
  Info.PreviewKind = pkDetailsRTF;
  Info.MaxSize = 1048576;
  Category = dcMultimedia;
  Info.Selected = false;
  SubIndex = 0;
  SkipFound = false;
}

bool TFLPDriver::MayMatch(const uint8_t* Head, int64_t Length) const {
  return Length >= HeadSize && IsFlpHead(Head);
}

// The found size of an earlier file is left as it was.
bool TFLPDriver::Identify(bool) {
  uint8_t h[HeadSize];
  return ReadAt(0, h, HeadSize) && IsFlpHead(h);
}

bool TFLPDriver::Analyse(bool Quick) {
  ResetResult();
  // The "FLhd" chunk, the data chunk head and the first event's id and length byte.
  uint8_t h[HeadSize];
  ReadAt(0, h, HeadSize);
  FoundSize = int64_t{GetLE32(h + 18)} + 22;
  TByteReader r(Stream, HeadSize);
  uint8_t b = 0;
  if (h[22] == VersionEvent) {
    std::string version;
    for (int i = 0; i < h[23] && r.Next(b); ++i)
      if (b != 0) version += static_cast<char>(b);
    Details.AddString("Version", version);
  }
  if (Quick) return true;

  bool found = false;
  while (!found && r.Next(b)) found = b == TitleEvent;
  if (!found) return true;
  uint8_t length = 0;
  if (r.Next(length)) {
    std::string title;
    for (int i = 0; i < length && r.Next(b); ++i)
      if (b != 0) title += static_cast<char>(b);
    Details.AddString("Title", title);
  }
  if (!r.Next(b) || b != CommentRtfEvent) return true;
  found = false;
  while (!found && r.Next(b)) found = b == '{';
  if (!found) return true;
  // The comment is RTF text up to its terminating zero; no more than the largest file of the
  // type is kept.
  std::string rtf = "{";
  while (static_cast<int64_t>(rtf.size()) < Info.MaxSize && r.Next(b) && b != 0)
    rtf += static_cast<char>(b);
  Details.AddContent(rtf);
  return true;
}
