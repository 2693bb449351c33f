// A sound file's samples as the player wants them, decoded by libsndfile from memory: WAVE in
// PCM, float, A-law, mu-law, IMA and Microsoft ADPCM and GSM 6.10 coding, AIFF and the other
// containers the library reads. Every coding comes out as interleaved 16-bit samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TWaveSound {
  enum TSampleFormat : uint8_t { sfUInt8, sfInt16, sfInt32, sfFloat };
  int32_t SampleRate = 0;
  int32_t Channels = 0;
  TSampleFormat Format = sfInt16;
  std::vector<uint8_t> Samples;  // interleaved, little-endian
};

// Most samples (all channels together) decoded for one preview: about six minutes of stereo
// sound at 44.1 kHz; a longer sound plays its beginning.
constexpr int64_t MaxWaveSamples = int64_t{32} << 20;

// False when Data holds no sound the library can decode; Why then tells the reason. A cut file
// plays what it holds. Nothing is read outside Data.
bool DecodeWave(const uint8_t* Data, int64_t Size, TWaveSound& Sound, std::string* Why = nullptr);

// Would DecodeWave give a sound? Opens the sound and decodes its first samples only.
bool WaveSoundPlayable(const uint8_t* Data, int64_t Size, std::string* Why = nullptr);
