#include "recognition/multimedia/mpgtools.h"

#include <algorithm>
#include <cstring>

#include "platform/bytes.h"
#include "volume/host.h"

namespace {

// Sampling rates by version (MPEG-1, MPEG-2, MPEG-2.5) and index.
constexpr uint32_t SampleRates[3][4] = {
    {44100, 48000, 32000, 0}, {22050, 24000, 16000, 0}, {11025, 12000, 8000, 0}};

// Bit rates in kbit/s: MPEG-1 layers I, II, III; the lower sampling frequencies (MPEG-2 and
// MPEG-2.5) layer I, layers II and III.
constexpr int32_t BitRatesV1[3][16] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}};
constexpr int32_t BitRatesV2[2][16] = {
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}};

const char* const VersionNames[] = {"Unknown", "1.0", "2.0", "2.5"};
const char* const LayerNames[] = {"Unknown", "I", "II", "III"};
const char* const ModeNames[] = {"Stereo", "Joint-Stereo", "Dual-Channel", "Single-Channel"};

// Where a Xing header follows the side information of the first frame.
int64_t XingOffset(const TMPEGHeader& H) {
  const bool mono = H.Mode == 3;
  if (H.Version == 1) return mono ? 21 : 36;
  return mono ? 13 : 21;
}

}  // namespace

void TMPEGAudio::Reset() { Header = TMPEGHeader{}; }

bool TMPEGAudio::DecodeHeader(uint32_t Value, TMPEGHeader& H) {
  const int64_t length = H.FileLength;
  H = TMPEGHeader{};
  H.FileLength = length;
  if ((Value & 0xFFE00000u) != 0xFFE00000u) return false;
  static constexpr uint8_t Versions[4] = {3, 0, 2, 1};
  H.Version = Versions[(Value >> 19) & 3];
  const uint32_t layerBits = (Value >> 17) & 3;
  H.Layer = layerBits == 0 ? 0 : static_cast<uint8_t>(4 - layerBits);
  if (H.Version == 0 || H.Layer == 0) return false;
  H.SampleRate = SampleRates[H.Version - 1][(Value >> 10) & 3];
  H.Protection = static_cast<uint8_t>((Value >> 16) & 1);
  H.Mode = static_cast<uint8_t>((Value >> 6) & 3);
  H.Padding = ((Value >> 9) & 1) != 0;
  const uint32_t rateIndex = (Value >> 12) & 15;
  H.BitRate = H.Version == 1 ? BitRatesV1[H.Layer - 1][rateIndex]
                             : BitRatesV2[H.Layer == 1 ? 0 : 1][rateIndex];
  if (H.SampleRate > 0) {
    const uint32_t pad = H.Padding ? 1 : 0;
    const uint32_t rate = static_cast<uint32_t>(H.BitRate);
    if (H.Layer == 1) {
      H.FrameLength = static_cast<uint16_t>(4 * (12000 * rate / H.SampleRate + pad));
    } else {
      // A layer III frame of MPEG-2 and MPEG-2.5 holds 576 samples, half of the 1,152 of the
      // other layer II and III frames: half the bytes per kbit/s.
      const uint32_t factor = (H.Layer == 3 && H.Version != 1) ? 72000 : 144000;
      H.FrameLength = static_cast<uint16_t>(factor * rate / H.SampleRate + pad);
    }
  }
  return H.BitRate > 0 && H.SampleRate != 0;
}

bool TMPEGAudio::Bytes(TStream& S, int64_t Pos, uint8_t* Out, int64_t Count) {
  if (Pos < 0) return false;
  if (Pos < BufStart || Pos + Count > BufStart + BufLength) {
    // Read what the search is expected to need (up to the search limit), at least the bytes
    // asked for, at most one buffer.
    const int64_t want = std::clamp<int64_t>(std::max(BufWant, Count), Count,
                                             static_cast<int64_t>(Buf.size()));
    S.Seek(Pos, soBeginning);
    BufStart = Pos;
    BufLength = std::max<int64_t>(S.Read(Buf.data(), want), 0);
    BufWant = static_cast<int64_t>(Buf.size());
    if (BufLength < Count) return false;
  }
  std::memcpy(Out, Buf.data() + (Pos - BufStart), static_cast<size_t>(Count));
  return true;
}

bool TMPEGAudio::Peek(TStream& S, int64_t Pos, uint8_t* Out, int64_t Count) {
  // Inside the buffer, or a small read of its own that leaves the buffer for the scan.
  if (Pos >= BufStart && Pos + Count <= BufStart + BufLength) {
    std::memcpy(Out, Buf.data() + (Pos - BufStart), static_cast<size_t>(Count));
    return true;
  }
  return S.ReadAt(Pos, Out, Count) == Count;
}

int32_t TMPEGAudio::FindFirstFrame(TStream& S) {
  Reset();
  const int64_t size = S.Size();
  if (size <= 5) return -1;
  Header.FileLength = size;
  int64_t q = S.Position();
  if (q < 0) return -1;
  const int64_t limit = SearchLimit;
  // The buffer holds nothing of this stream yet; the first read takes no more than the
  // search can look at.
  BufStart = BufLength = 0;
  BufWant = limit > 0 ? std::max<int64_t>(limit - q + 4, 4) : static_cast<int64_t>(Buf.size());
  // The last position the scan moves on to: a whole header must fit before the stream end
  // and before the search limit.
  const int64_t lastScan = limit > 0 ? std::min(size - 4, int64_t{limit} - 4) : size - 4;
  int64_t pumpAt = q + 65536;

  for (;;) {
    // Scan for a header. The first position is always tested; the scan moves on only while
    // the next window stays inside the stream and the search limit.
    uint8_t w[4];
    if (!Bytes(S, q, w, 4)) return -1;
    if (!DecodeHeader(GetBE32(w), Header)) {
      for (;;) {
        if (q + 1 > lastScan) return -1;
        // Only a byte FF can start a header: jump to the next one inside the buffer.
        ++q;
        if (q >= BufStart && q < BufStart + BufLength) {
          const int64_t stop = std::min(BufStart + BufLength, lastScan + 1);
          const void* hit = stop > q ? std::memchr(Buf.data() + (q - BufStart), 0xFF,
                                                   static_cast<size_t>(stop - q))
                                     : nullptr;
          if (!hit) {
            q = stop - 1;
            continue;
          }
          q = BufStart + (static_cast<const uint8_t*>(hit) - Buf.data());
        }
        if (q >= pumpAt) {
          PumpMessages();
          pumpAt = q + 65536;
        }
        if (!Bytes(S, q, w, 4)) return -1;
        if (DecodeHeader(GetBE32(w), Header)) break;
      }
    }
    const int64_t p = q;
    FirstFramePosition = static_cast<int32_t>(p);

    // The frame must end inside the stream. One that does not is passed over like any other
    // false start; the stream length stays as it is for the candidates after it.
    bool follows = size - p - Header.FrameLength + 2 * Header.Protection > 0;
    if (follows) {
      // The follower one frame length on; a header written one byte early (FF E3 ..., an
      // MPEG-2.5 layer III header) is taken too.
      int64_t f = p + Header.FrameLength;
      uint8_t n[4];
      if (!Peek(S, f, n, 4)) std::memset(n, 0, 4);
      if (n[0] == 0xE3) {
        --f;
        if (!Peek(S, f, n, 4)) std::memset(n, 0, 4);
      }
      follows = DecodeHeader(GetBE32(n), Header);
    }
    if (follows) {
      uint8_t x[4];
      const int64_t at = p + XingOffset(Header);
      if (Peek(S, at, x, 4) && BytesAre(x, "Xing", 4)) {
        Header.BitRate = -1;
        // The flags word, then (with bit 0) the frame count.
        uint8_t info[8];
        if (!Peek(S, at + 4, info, 8)) return -1;
        const uint32_t flags = GetBE32(info);
        if ((flags & 1) == 0 || GetBE32(info + 4) == 0) return -1;
      }
      return 0;
    }
    // A false start: the search goes on one byte behind it.
    Reset();
    Header.FileLength = size;
    FirstFramePosition = 0;
    q = p + 1;
    if (limit > 0 && q > limit) return -1;
  }
}

std::string TMPEGAudio::VersionName() const { return VersionNames[Header.Version & 3]; }
std::string TMPEGAudio::LayerName() const { return LayerNames[Header.Layer & 3]; }
std::string TMPEGAudio::ModeName() const { return ModeNames[Header.Mode & 3]; }
