// The sound of a WAVE file as the player gets it, from sox's files and damaged copies.
#include <gtest/gtest.h>

#include "app/flows/wavesound.h"
#include "support/fixtures.h"

namespace {

TEST(WaveSound, SoxFilesDecodeToSamplesOrAreRefused) {
  struct TCase { const char* Name; bool Plays; TWaveSound::TSampleFormat Format; int Channels; };
  const TCase cases[] = {
      {"wave-sox-pcm.wav", true, TWaveSound::sfInt16, 1},
      {"wave-sox-stereo.wav", true, TWaveSound::sfInt16, 2},
      {"wave-sox-alaw.wav", true, TWaveSound::sfInt16, 1},
      {"wave-sox-ulaw.wav", true, TWaveSound::sfInt16, 1},
      {"wave-sox-ima.wav", false, TWaveSound::sfInt16, 0},
      {"wave-sox-msadpcm.wav", false, TWaveSound::sfInt16, 0},
  };
  for (const auto& c : cases) {
    const auto bytes = FixtureBytes(std::string("multimedia/") + c.Name);
    TWaveSound sound;
    ASSERT_EQ(DecodeWave(bytes.data(), static_cast<int64_t>(bytes.size()), sound), c.Plays) << c.Name;
    if (!c.Plays) continue;
    EXPECT_EQ(sound.Format, c.Format) << c.Name;
    EXPECT_EQ(sound.Channels, c.Channels) << c.Name;
    EXPECT_GE(sound.SampleRate, 8000) << c.Name;
    EXPECT_GT(sound.Samples.size(), 100u) << c.Name;
  }
}

TEST(WaveSound, ACutFilePlaysWhatItHoldsAndBrokenHeadersAreRefused) {
  auto bytes = FixtureBytes("multimedia/wave-sox-pcm.wav");
  TWaveSound whole, cut;
  ASSERT_TRUE(DecodeWave(bytes.data(), static_cast<int64_t>(bytes.size()), whole));
  ASSERT_TRUE(DecodeWave(bytes.data(), static_cast<int64_t>(bytes.size() / 2), cut));
  EXPECT_LT(cut.Samples.size(), whole.Samples.size());
  for (size_t cutAt : {size_t{0}, size_t{11}, size_t{20}, size_t{36}}) {
    TWaveSound none;
    EXPECT_FALSE(DecodeWave(bytes.data(), static_cast<int64_t>(cutAt), none)) << cutAt;
  }
  // A chunk length that points far past the end ends the walk.
  auto broken = bytes;
  broken[16] = broken[17] = broken[18] = broken[19] = 0xFF;
  TWaveSound none;
  EXPECT_FALSE(DecodeWave(broken.data(), static_cast<int64_t>(broken.size()), none));
}

}  // namespace
