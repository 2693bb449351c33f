// MPEG audio frame headers and the first-frame search on crafted frame streams.
#include "recognition/multimedia/mpgtools.h"

#include <gtest/gtest.h>

#include "media.h"

namespace {

// Frame headers used below (big-endian values of the four header bytes).
constexpr uint32_t L3v1_128_44k = 0xFFFB9000;     // 417 bytes
constexpr uint32_t L3v1_128_44k_pad = 0xFFFB9200; // 418
constexpr uint32_t L3v2_64_22k = 0xFFF38000;      // 208
constexpr uint32_t L3v25_64_8k = 0xFFE38800;      // 576
constexpr uint32_t L2v25_160_8k = 0xFFE5E800;     // 2880

// Frames with the given header, each filled with a byte that never starts a header.
void AddFrames(std::vector<uint8_t>& B, uint32_t Header, int Count) {
  TMPEGHeader h;
  ASSERT_TRUE(TMPEGAudio::DecodeHeader(Header, h));
  for (int i = 0; i < Count; ++i) {
    const size_t at = B.size();
    B.resize(at + h.FrameLength, 0x11);
    PutBE32(B, at, Header);
  }
}

int32_t Find(const std::vector<uint8_t>& B, int32_t Limit, TMPEGAudio& A, int64_t From = 0) {
  TMemoryStream s(B);
  s.SetPosition(From);
  A.SearchLimit = Limit;
  return A.FindFirstFrame(s);
}

TEST(MPEGAudio, DecodeHeader) {
  struct TCase {
    const char* What;
    uint32_t Value;
    bool Valid;
    uint8_t Version, Layer;
    uint32_t Rate;
    int32_t BitRate;
    uint16_t Length;
  };
  const TCase cases[] = {
      {"MPEG-1 III 128k 44.1k", L3v1_128_44k, true, 1, 3, 44100, 128, 417},
      {"with padding", L3v1_128_44k_pad, true, 1, 3, 44100, 128, 418},
      {"MPEG-1 I 384k 48k", 0xFFFFC400, true, 1, 1, 48000, 384, 384},
      {"layer I padded", 0xFFFFC600, true, 1, 1, 48000, 384, 388},
      {"MPEG-1 II 192k 48k", 0xFFFDA400, true, 1, 2, 48000, 192, 576},
      // Layer III of the lower sampling rates holds 576 samples a frame: 72,000 per kbit/s.
      {"MPEG-2 III 64k 22.05k", L3v2_64_22k, true, 2, 3, 22050, 64, 208},
      {"MPEG-2.5 III 64k 8k", L3v25_64_8k, true, 3, 3, 8000, 64, 576},
      {"MPEG-2 II 160k 16k", 0xFFF5E800, true, 2, 2, 16000, 160, 1440},
      {"MPEG-2.5 II 160k 8k", L2v25_160_8k, true, 3, 2, 8000, 160, 2880},
      {"free format", 0xFFFB0000, false, 1, 3, 44100, 0, 0},
      {"bad bit rate", 0xFFFBF000, false, 1, 3, 44100, 0, 0},
      {"reserved rate", 0xFFFB9C00, false, 1, 3, 0, 128, 0},
      {"reserved version", 0xFFEB9000, false, 0, 3, 0, 0, 0},
      {"reserved layer", 0xFFF99000, false, 1, 0, 0, 0, 0},
      {"no sync", 0xFF7B9000, false, 0, 0, 0, 0, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TMPEGHeader h;
    h.FileLength = 1234;
    EXPECT_EQ(TMPEGAudio::DecodeHeader(c.Value, h), c.Valid);
    EXPECT_EQ(h.Version, c.Version);
    EXPECT_EQ(h.Layer, c.Layer);
    EXPECT_EQ(h.SampleRate, c.Rate);
    EXPECT_EQ(h.BitRate, c.BitRate);
    EXPECT_EQ(h.FrameLength, c.Length);
    EXPECT_EQ(h.FileLength, 1234);
  }
  TMPEGAudio a;
  ASSERT_TRUE(TMPEGAudio::DecodeHeader(L3v25_64_8k | 0xC0, a.Header));
  EXPECT_EQ(a.VersionName(), "2.5");
  EXPECT_EQ(a.LayerName(), "III");
  EXPECT_EQ(a.ModeName(), "Single-Channel");
  a.Reset();
  EXPECT_EQ(a.VersionName(), "Unknown");
  EXPECT_EQ(a.LayerName(), "Unknown");
  EXPECT_EQ(a.ModeName(), "Stereo");
}

TEST(MPEGAudio, FirstFrame) {
  TMPEGAudio a;
  std::vector<uint8_t> b;
  AddFrames(b, L3v1_128_44k_pad, 3);
  ASSERT_EQ(Find(b, 1024, a), 0);
  EXPECT_EQ(a.FirstFramePosition, 0);
  EXPECT_TRUE(a.Header.Padding);
  EXPECT_EQ(a.Header.FileLength, static_cast<int64_t>(b.size()));

  // Where the search may start a frame: before the limit, not after it.
  for (size_t at : {1000u, 1020u, 1021u, 1100u}) {
    std::vector<uint8_t> c(at, 0x22);
    AddFrames(c, L3v1_128_44k, 3);
    EXPECT_EQ(Find(c, 1024, a), at <= 1020 ? 0 : -1) << at;
    EXPECT_EQ(Find(c, 0, a), 0) << at;  // no limit
    EXPECT_EQ(a.FirstFramePosition, static_cast<int32_t>(at));
  }
  // The first position is tested even when it lies at the limit.
  std::vector<uint8_t> late(1100, 0x22);
  AddFrames(late, L3v1_128_44k, 3);
  EXPECT_EQ(Find(late, 1024, a, 1100), 0);

  // Too short a stream holds nothing.
  EXPECT_EQ(Find(Truncated(b, 5), 1024, a), -1);
}

TEST(MPEGAudio, FalseStarts) {
  TMPEGAudio a;
  // A header whose follower is not a header is passed over; the search goes on behind it.
  std::vector<uint8_t> b;
  PutBE32(b, 0, L3v1_128_44k);
  b.resize(7, 0x33);
  AddFrames(b, L3v1_128_44k, 3);
  ASSERT_EQ(Find(b, 1024, a), 0);
  EXPECT_EQ(a.FirstFramePosition, 7);

  // A header whose frame runs past the end of the stream does not spoil the candidates after
  // it: the real frames behind it are found.
  std::vector<uint8_t> c;
  PutBE32(c, 0, L2v25_160_8k);
  c.resize(16, 0x33);
  AddFrames(c, L3v1_128_44k, 5);
  ASSERT_LT(c.size(), 2880u);
  ASSERT_EQ(Find(c, 1024, a), 0);
  EXPECT_EQ(a.FirstFramePosition, 16);
  EXPECT_EQ(a.Header.FileLength, static_cast<int64_t>(c.size()));
}

TEST(MPEGAudio, FollowerOneByteEarly) {
  // An MPEG-2.5 layer III stream whose second header starts one byte before the computed
  // place: its second byte E3 lies where the header should be.
  TMPEGAudio a;
  std::vector<uint8_t> b;
  AddFrames(b, L3v25_64_8k, 1);
  b.pop_back();
  AddFrames(b, L3v25_64_8k, 2);
  ASSERT_EQ(b[576], 0xE3);
  ASSERT_EQ(Find(b, 1024, a), 0);
  EXPECT_EQ(a.FirstFramePosition, 0);
  EXPECT_EQ(a.Header.Version, 3);
}

TEST(MPEGAudio, XingHeader) {
  std::vector<uint8_t> b;
  AddFrames(b, L3v1_128_44k, 3);
  PutText(b, 36, "Xing");
  PutBE32(b, 40, 0x0F);
  PutBE32(b, 44, 100);
  TMPEGAudio a;
  ASSERT_EQ(Find(b, 1024, a), 0);
  EXPECT_EQ(a.Header.BitRate, -1);
  // Without a frame count the search fails.
  PutBE32(b, 40, 0x0E);
  EXPECT_EQ(Find(b, 1024, a), -1);
  PutBE32(b, 40, 0x0F);
  PutBE32(b, 44, 0);
  EXPECT_EQ(Find(b, 1024, a), -1);
  // Mono frames keep it at 21 bytes.
  std::vector<uint8_t> m;
  AddFrames(m, L3v1_128_44k | 0xC0, 3);
  PutText(m, 21, "Xing");
  PutBE32(m, 25, 1);
  PutBE32(m, 29, 100);
  ASSERT_EQ(Find(m, 1024, a), 0);
  EXPECT_EQ(a.Header.BitRate, -1);
}

}  // namespace
