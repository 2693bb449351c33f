// The WAVE driver on files from sox and on crafted format chunks.
#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "recognition/multimedia/wave.h"
#include "media.h"

namespace {

TEST(WAVEDriver, Identity) {
  TWAVEDriver d;
  EXPECT_EQ(d.Info.Name, "WAVE Driver");
  EXPECT_EQ(d.Info.ShortName, "Wave");
  EXPECT_EQ(d.Info.PreviewKind, pkWave);
  EXPECT_EQ(d.Info.ImageIndex, 35);
}

TEST(WAVEDriver, SoxFiles) {
  struct TCase {
    const char* File;
    const char* Compression;
    const char* Mode;
    const char* Bits;
    const char* Duration;
  };
  const TCase cases[] = {
      {"wave-sox-pcm.wav", "PCM/uncompressed", "Mono", "16", "0.5"},
      {"wave-sox-stereo.wav", "PCM/uncompressed", "Stereo", "16", "0.5"},
      {"wave-sox-alaw.wav", "ITU G.711 a-law", "Mono", "8", "0.5"},
      {"wave-sox-ulaw.wav", "ITU G.711 \xCE\xBC-law", "Mono", "8", "0.5"},
      {"wave-sox-ima.wav", "IMA ADPCM", "Mono", "4", "0.51"},
      {"wave-sox-msadpcm.wav", "Microsoft ADPCM", "Mono", "4", "0.51"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File);
    const std::vector<uint8_t> b = Media(c.File);
    TDriverRun<TWAVEDriver> r(b);
    ASSERT_TRUE(r.Identify());
    ExpectMayMatchAgrees<TWAVEDriver>(b, c.File);
    ASSERT_TRUE(r.Analyse());
    EXPECT_EQ(r.Driver.FoundSize, r.Size());
    // Details are in the program's code page; the micro sign shows as a Greek mu.
    EXPECT_EQ(AnsiToUtf8(r.Detail("Compression")), c.Compression);
    EXPECT_EQ(r.Detail("Channel Mode"), c.Mode);
    EXPECT_EQ(r.Detail("Sample Rate (Hz)"), "8000");
    EXPECT_EQ(r.Detail("Sample Size (bits)"), c.Bits);
    EXPECT_EQ(r.Detail("Duration (s)"), c.Duration);
  }
}

TEST(WAVEDriver, FormatFields) {
  const std::vector<uint8_t> pcm = Media("wave-sox-pcm.wav");
  ASSERT_GE(pcm.size(), 44u);
  auto withTag = [&](uint16_t Tag, uint16_t Channels, uint32_t Rate) {
    std::vector<uint8_t> b = pcm;
    b[20] = static_cast<uint8_t>(Tag);
    b[21] = static_cast<uint8_t>(Tag >> 8);
    b[22] = static_cast<uint8_t>(Channels);
    PutLE32(b, 28, Rate);
    return b;
  };
  TDriverRun<TWAVEDriver> mp3(withTag(85, 1, 16000));
  ASSERT_TRUE(mp3.Analyse());
  EXPECT_EQ(mp3.Detail("Compression"), "Unknown");
  TDriverRun<TWAVEDriver> quad(withTag(1, 4, 64000));
  ASSERT_TRUE(quad.Analyse());
  EXPECT_EQ(quad.Driver.Details.ValueOf("Channel Mode"), "");
  EXPECT_EQ(quad.Driver.Details.Count(), 4);
  TDriverRun<TWAVEDriver> none(withTag(65535, 0, 0));
  ASSERT_TRUE(none.Analyse());
  EXPECT_EQ(none.Detail("Compression"), "Experimental");
  EXPECT_EQ(none.Detail("Channel Mode"), "Unknown");
  EXPECT_EQ(none.Detail("Duration (s)"), "0");
  TDriverRun<TWAVEDriver> shortHead(Truncated(pcm, 43));
  EXPECT_FALSE(shortHead.Identify());
}

}  // namespace
