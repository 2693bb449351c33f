// A WAVE file's sound as the player wants it: the sample format of its "fmt " chunk and the
// samples of its "data" chunk. PCM (8, 16, 24 and 32 bits), IEEE float and the A-law and mu-law
// codes are understood (the two logarithmic codes and 24-bit samples are widened to 16 and 32
// bits); compressed codes are not.
#pragma once

#include <cstdint>
#include <vector>

struct TWaveSound {
  enum TSampleFormat : uint8_t { sfUInt8, sfInt16, sfInt32, sfFloat };
  int32_t SampleRate = 0;
  int32_t Channels = 0;
  TSampleFormat Format = sfInt16;
  std::vector<uint8_t> Samples;  // interleaved, little-endian
};

// False when Data holds no playable WAVE sound. The chunk walk stays inside Data.
bool DecodeWave(const uint8_t* Data, int64_t Size, TWaveSound& Sound);
