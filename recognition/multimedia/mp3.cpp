#include "recognition/multimedia/mp3.h"

#include <climits>

#include "platform/bytes.h"

namespace {

constexpr int32_t FramesToAccept = 10;
constexpr int64_t TagSize = 128;

// The end of an ID3v2 tag that starts the 10 bytes of H (its synchsafe size plus the header),
// or 0 when they are no ID3v2 header.
int64_t Id3v2End(const uint8_t* H) {
  if (!BytesAre(H, "ID3", 3) || H[3] >= 5 || (H[5] & 0x0F) != 0) return 0;
  for (int i = 6; i < 10; ++i)
    if (H[i] >= 0x80) return 0;
  return (int64_t{H[6]} << 21) + (int64_t{H[7]} << 14) + (int64_t{H[8]} << 7) + H[9] + 10;
}

// A text field of an ID3v1 tag without trailing blanks and control characters.
std::string TagText(const uint8_t* P, size_t Length) {
  std::string s(reinterpret_cast<const char*>(P), Length);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.pop_back();
  return s;
}

}  // namespace

TMP3Driver::TMP3Driver() {
  Info.Name = "MP3 Driver";
  Info.ShortName = "MP3";
  Info.Description = "MP3 Music file";
  Info.Extension = "mp3";
  Info.ExtensionList = "mp;mp1;mp2;mp3";
  Info.ImageIndex = 28;
  Info.PreviewKind = pkNone;
  Info.MaxSize = 15728640;
  Info.MinSize = 10240;
  Category = dcMultimedia;
  Info.Selected = false;
  SubIndex = 0;
  SkipFound = true;
  Priority = 10;
}

// The first frame may lie anywhere in the first kilobyte, beyond the bytes seen here: only a
// stream too short to hold a frame and its follower is surely not one.
bool TMP3Driver::MayMatch(const uint8_t*, int64_t Length) const { return Length > 5; }

int32_t TMP3Driver::WalkFrames(int64_t& Pos, int32_t Limit, bool& RanOut) {
  RanOut = false;
  int32_t n = 0;
  while (n < Limit) {
    uint8_t w[4];
    if (!ReadAt(Pos, w, 4)) {
      RanOut = true;
      break;
    }
    // A header written one byte early (FF E3 ...) is taken from there.
    if (w[0] == 0xE3) {
      if (!ReadAt(Pos - 1, w, 4)) {
        RanOut = true;
        break;
      }
      --Pos;
    }
    if (!TMPEGAudio::DecodeHeader(GetBE32(w), Header)) break;
    Pos += Header.FrameLength;
    ++n;
  }
  return n;
}

bool TMP3Driver::Identify(bool) {
  HasID3v2 = false;
  FoundSize = 0;
  StartOffset = 0;
  uint8_t h[10];
  if (ReadAt(0, h, 10)) {
    const int64_t end = Id3v2End(h);
    if (end > 0) {
      StartOffset = end;
      HasID3v2 = true;
    }
  }
  // A tag that reaches past the bytes given here (a large cover picture, say) hides the
  // frames: the file is taken on its tag, and Analyse, which sees further, checks the frames.
  if (HasID3v2 && StartOffset + 4 > StreamSize()) return true;
  Audio.SearchLimit = HasID3v2 ? 4096 : 1024;
  if (!Stream) return false;
  Stream->Seek(StartOffset, soBeginning);
  if (Audio.FindFirstFrame(*Stream) != 0) return false;
  int64_t a = Audio.FirstFramePosition;
  StartOffset = a;
  // Ten frames in a row. The frames of a high bit rate do not all fit into a small window (a
  // sector sweep looks at 4,096 bytes): when the bytes run out first, the frames checked so
  // far (the first frame and its follower at least) decide, and Analyse checks all ten.
  bool ranOut = false;
  const int32_t n = WalkFrames(a, FramesToAccept, ranOut);
  return n == FramesToAccept || (ranOut && n >= 2);
}

void TMP3Driver::AddTag(const uint8_t* Tag) {
  Details.AddString("Title", TagText(Tag + 3, 30));
  Details.AddString("Artist", TagText(Tag + 33, 30));
  Details.AddInteger("Track", Tag[126]);
}

bool TMP3Driver::Analyse(bool) {
  ResetResult();
  Audio.SearchLimit = HasID3v2 ? 4096 : 1024;
  if (!Stream) return false;
  Stream->Seek(StartOffset, soBeginning);
  Audio.Reset();
  if (Audio.FindFirstFrame(*Stream) != 0) return false;
  Details.AddFloat("Sample Rate (Hz)", Audio.Header.SampleRate);
  Details.AddString("Version", Audio.VersionName() + "(" + Audio.LayerName() + ")");
  Details.AddString("Mode", Audio.ModeName());

  int64_t n = Audio.FirstFramePosition;
  bool ranOut = false;
  const int32_t frames = WalkFrames(n, INT32_MAX, ranOut);
  // Identify may have seen fewer than ten frames (a small window, a large tag): the walk
  // insists on them.
  if (frames < FramesToAccept) return false;
  FoundSize = n;

  uint8_t tag[TagSize];
  if (ReadAt(n, tag, TagSize) && BytesAre(tag, "TAG", 3)) {
    AddTag(tag);
    FoundSize += TagSize;
  }
  if (n > 129 && ReadAt(n - 129, tag, TagSize) && BytesAre(tag, "TAG", 3)) AddTag(tag);

  if (FoundSize <= Info.MinSize) return false;
  Details.AddFloat("FFilesize", static_cast<double>(FoundSize));
  if (Audio.Header.BitRate > 0)
    Details.AddFloat("Duration (s)",
                     static_cast<double>(FoundSize) * 2 / (static_cast<double>(Audio.Header.BitRate) * 250));
  return true;
}
