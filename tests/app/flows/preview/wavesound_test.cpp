// The sound of a WAVE file as the player gets it, from sox's files in every coding (and AIFF)
// and damaged copies. The samples are compared with those of the PCM file that every coding was
// made from: half a second of a 440 Hz tone at 8 kHz.
#include <gtest/gtest.h>

#include <cmath>

#include "app/flows/preview/wavesound.h"
#include "support/fixtures.h"

namespace {

std::vector<int16_t> SamplesOf(const TWaveSound& Sound) {
  std::vector<int16_t> samples(Sound.Samples.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<int16_t>(Sound.Samples[i * 2] | (Sound.Samples[i * 2 + 1] << 8));
  return samples;
}

// The 16-bit samples of sox's PCM file, read straight from its data chunk (at byte 44).
std::vector<int16_t> ToneSamples() {
  const auto bytes = FixtureBytes("multimedia/wave-sox-pcm.wav");
  std::vector<int16_t> samples;
  for (size_t i = 44; i + 1 < bytes.size(); i += 2)
    samples.push_back(static_cast<int16_t>(bytes[i] | (bytes[i + 1] << 8)));
  return samples;
}

// Signal-to-error ratio in decibels of Decoded against Tone over the tone's length.
double SignalToError(const std::vector<int16_t>& Tone, const std::vector<int16_t>& Decoded) {
  double signal = 0, error = 0;
  for (size_t i = 0; i < Tone.size(); ++i) {
    const double d = i < Decoded.size() ? Decoded[i] : 0;
    signal += double(Tone[i]) * Tone[i];
    error += (d - Tone[i]) * (d - Tone[i]);
  }
  return error == 0 ? 200 : 10 * std::log10(signal / error);
}

int ZeroCrossings(const std::vector<int16_t>& Samples, size_t Count) {
  int crossings = 0;
  for (size_t i = 1; i < std::min(Count, Samples.size()); ++i)
    if ((Samples[i - 1] < 0) != (Samples[i] < 0)) ++crossings;
  return crossings;
}

TEST(WaveSound, EveryCodingAndContainerOfSoxDecodesToTheTone) {
  const std::vector<int16_t> tone = ToneSamples();
  ASSERT_EQ(tone.size(), 4000u);
  // The tone's first samples as sox wrote them: a sine that peaks near 22,800 and crosses zero
  // again after 8000 / 880 samples.
  EXPECT_EQ(std::vector<int16_t>(tone.begin(), tone.begin() + 10),
            (std::vector<int16_t>{839, 7690, 14797, 19829, 22737, 22775, 20281, 15241, 8537, 695}));
  // MinRatio: least signal-to-error ratio in dB (200: exact); MaxDifference: largest difference
  // of a sample (-1: not checked, the coding moves samples by more than their own step).
  struct TCase { const char* Name; int Channels; double MinRatio; int MaxDifference; };
  const TCase cases[] = {
      {"wave-sox-pcm.wav", 1, 200, 0},
      {"wave-sox-stereo.wav", 2, 200, 0},
      {"wave-sox-float.wav", 1, 200, 0},
      {"wave-sox-alaw.wav", 1, 35, 1024},
      {"wave-sox-ulaw.wav", 1, 35, 1024},
      {"wave-sox-ima.wav", 1, 27, -1},
      {"wave-sox-msadpcm.wav", 1, 35, -1},
      {"wave-sox-gsm.wav", 1, 12, -1},
      // The same decoder reads the AIFF containers.
      {"aiff-sox.aif", 2, 200, 0},
      {"aiff-sox.aifc", 1, 200, 0},
  };
  for (const auto& c : cases) {
    const auto bytes = FixtureBytes(std::string("multimedia/") + c.Name);
    TWaveSound sound;
    std::string why;
    ASSERT_TRUE(DecodeWave(bytes.data(), static_cast<int64_t>(bytes.size()), sound, &why))
        << c.Name << ": " << why;
    EXPECT_EQ(sound.Format, TWaveSound::sfInt16) << c.Name;
    EXPECT_EQ(sound.Channels, c.Channels) << c.Name;
    EXPECT_EQ(sound.SampleRate, 8000) << c.Name;
    std::vector<int16_t> all = SamplesOf(sound), first;
    for (size_t i = 0; i < all.size(); i += static_cast<size_t>(c.Channels)) first.push_back(all[i]);
    // Block codings end with a whole block: never fewer samples than the tone.
    EXPECT_GE(first.size(), tone.size()) << c.Name;
    EXPECT_LT(first.size(), tone.size() + 1024) << c.Name;
    EXPECT_GE(SignalToError(tone, first), c.MinRatio) << c.Name;
    if (c.MaxDifference >= 0)
      for (size_t i = 0; i < tone.size(); ++i)
        ASSERT_LE(std::abs(first[i] - tone[i]), c.MaxDifference) << c.Name << " sample " << i;
    // 440 Hz for half a second crosses zero about 440 times, in every coding.
    EXPECT_NEAR(ZeroCrossings(first, tone.size()), 440, 12) << c.Name;
  }
}

TEST(WaveSound, ACutFilePlaysWhatItHoldsAndBrokenHeadersAreRefused) {
  auto bytes = FixtureBytes("multimedia/wave-sox-pcm.wav");
  TWaveSound whole, cut;
  ASSERT_TRUE(DecodeWave(bytes.data(), static_cast<int64_t>(bytes.size()), whole));
  ASSERT_TRUE(DecodeWave(bytes.data(), static_cast<int64_t>(bytes.size() / 2), cut));
  EXPECT_LT(cut.Samples.size(), whole.Samples.size());
  EXPECT_TRUE(std::equal(cut.Samples.begin(), cut.Samples.end(), whole.Samples.begin()));
  for (size_t cutAt : {size_t{0}, size_t{11}, size_t{20}, size_t{36}}) {
    TWaveSound none;
    std::string why;
    EXPECT_FALSE(DecodeWave(bytes.data(), static_cast<int64_t>(cutAt), none, &why)) << cutAt;
    EXPECT_FALSE(why.empty()) << cutAt;
  }
  // A format chunk whose length points far past the end, and bytes that are no sound at all.
  auto broken = bytes;
  broken[16] = broken[17] = broken[18] = broken[19] = 0xFF;
  TWaveSound none;
  EXPECT_FALSE(DecodeWave(broken.data(), static_cast<int64_t>(broken.size()), none));
  const std::vector<uint8_t> noise(4096, 0x5A);
  EXPECT_FALSE(DecodeWave(noise.data(), static_cast<int64_t>(noise.size()), none));
}

}  // namespace
