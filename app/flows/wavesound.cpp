#include "app/flows/wavesound.h"

#include <algorithm>
#include <cstring>

#include "platform/bytes.h"

namespace {

int16_t FromALaw(uint8_t Code) {
  Code ^= 0x55;
  int t = (Code & 0x0F) << 4;
  const int segment = (Code & 0x70) >> 4;
  if (segment == 0) t += 8;
  else if (segment == 1) t += 0x108;
  else t = (t + 0x108) << (segment - 1);
  return static_cast<int16_t>((Code & 0x80) ? t : -t);
}

int16_t FromMuLaw(uint8_t Code) {
  Code = static_cast<uint8_t>(~Code);
  int t = ((Code & 0x0F) << 3) + 0x84;
  t <<= (Code & 0x70) >> 4;
  return static_cast<int16_t>((Code & 0x80) ? 0x84 - t : t - 0x84);
}

}  // namespace

bool DecodeWave(const uint8_t* Data, int64_t Size, TWaveSound& Sound) {
  Sound = TWaveSound();
  if (!Data || Size < 12 || std::memcmp(Data, "RIFF", 4) != 0 || std::memcmp(Data + 8, "WAVE", 4) != 0)
    return false;
  bool haveFormat = false;
  uint16_t tag = 0, bits = 0;
  const uint8_t* samples = nullptr;
  int64_t sampleBytes = 0;
  int64_t pos = 12;
  while (pos + 8 <= Size) {
    const uint8_t* chunk = Data + pos;
    const int64_t length = GetLE32(chunk + 4);
    const int64_t body = pos + 8;
    const int64_t available = std::min<int64_t>(length, Size - body);
    if (std::memcmp(chunk, "fmt ", 4) == 0 && available >= 16) {
      tag = GetLE16(chunk + 8);
      Sound.Channels = GetLE16(chunk + 10);
      Sound.SampleRate = static_cast<int32_t>(GetLE32(chunk + 12));
      bits = GetLE16(chunk + 22);
      // WAVE_FORMAT_EXTENSIBLE names the real code in its sub-format.
      if (tag == 0xFFFE && available >= 26) tag = GetLE16(chunk + 32);
      haveFormat = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      samples = Data + body;
      sampleBytes = available;  // a cut file plays what it holds
      break;
    }
    pos = body + length + (length & 1);
  }
  if (!haveFormat || !samples || Sound.Channels < 1 || Sound.Channels > 8 ||
      Sound.SampleRate < 1000 || Sound.SampleRate > 384000)
    return false;
  if (tag == 1 && bits == 8) {
    Sound.Format = TWaveSound::sfUInt8;
    Sound.Samples.assign(samples, samples + sampleBytes);
  } else if (tag == 1 && bits == 16) {
    Sound.Format = TWaveSound::sfInt16;
    Sound.Samples.assign(samples, samples + sampleBytes / 2 * 2);
  } else if (tag == 1 && bits == 24) {
    Sound.Format = TWaveSound::sfInt32;
    const int64_t count = sampleBytes / 3;
    Sound.Samples.resize(static_cast<size_t>(count * 4));
    for (int64_t i = 0; i < count; ++i) {
      Sound.Samples[i * 4] = 0;
      std::memcpy(&Sound.Samples[i * 4 + 1], samples + i * 3, 3);
    }
  } else if (tag == 1 && bits == 32) {
    Sound.Format = TWaveSound::sfInt32;
    Sound.Samples.assign(samples, samples + sampleBytes / 4 * 4);
  } else if (tag == 3 && bits == 32) {
    Sound.Format = TWaveSound::sfFloat;
    Sound.Samples.assign(samples, samples + sampleBytes / 4 * 4);
  } else if ((tag == 6 || tag == 7) && bits == 8) {
    Sound.Format = TWaveSound::sfInt16;
    Sound.Samples.resize(static_cast<size_t>(sampleBytes * 2));
    for (int64_t i = 0; i < sampleBytes; ++i) {
      const int16_t v = tag == 6 ? FromALaw(samples[i]) : FromMuLaw(samples[i]);
      Sound.Samples[i * 2] = static_cast<uint8_t>(v);
      Sound.Samples[i * 2 + 1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
    }
  } else {
    return false;
  }
  return !Sound.Samples.empty();
}
