#include "app/flows/preview/wavesound.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The file's bytes as the library's virtual file: reads and seeks stay inside them.
struct TMemoryFile {
  const uint8_t* Data;
  sf_count_t Size;
  sf_count_t Position = 0;
};

sf_count_t FileLength(void* User) { return static_cast<TMemoryFile*>(User)->Size; }

sf_count_t FileSeek(sf_count_t Offset, int Whence, void* User) {
  auto* f = static_cast<TMemoryFile*>(User);
  sf_count_t base = 0;
  if (Whence == SEEK_CUR) base = f->Position;
  else if (Whence == SEEK_END) base = f->Size;
  else if (Whence != SEEK_SET) return -1;
  if (Offset < -base || Offset > f->Size - base) return -1;
  f->Position = base + Offset;
  return f->Position;
}

sf_count_t FileRead(void* Buffer, sf_count_t Count, void* User) {
  auto* f = static_cast<TMemoryFile*>(User);
  const sf_count_t n = std::clamp<sf_count_t>(Count, 0, f->Size - f->Position);
  if (n > 0) std::memcpy(Buffer, f->Data + f->Position, static_cast<size_t>(n));
  f->Position += n;
  return n;
}

sf_count_t FileWrite(const void*, sf_count_t, void*) { return 0; }

sf_count_t FileTell(void* User) { return static_cast<TMemoryFile*>(User)->Position; }

// Decodes at most MaxSamples samples (all channels together) into Sound.
bool Decode(const uint8_t* Data, int64_t Size, int64_t MaxSamples, TWaveSound& Sound,
            std::string* Why) {
  Sound = TWaveSound();
  auto fail = [Why](const std::string& Reason) {
    if (Why) *Why = Reason;
    return false;
  };
  if (!Data || Size <= 0) return fail("no bytes");
  TMemoryFile file{Data, Size};
  SF_VIRTUAL_IO io{FileLength, FileSeek, FileRead, FileWrite, FileTell};
  SF_INFO info{};
  SNDFILE* sound = sf_open_virtual(&io, SFM_READ, &info, &file);
  if (!sound) return fail(sf_strerror(nullptr));
  if (info.channels < 1 || info.channels > 8 || info.samplerate < 1000 || info.samplerate > 384000) {
    sf_close(sound);
    return fail("unplayable channels or sample rate");
  }
  Sound.SampleRate = info.samplerate;
  Sound.Channels = info.channels;
  Sound.Format = TWaveSound::sfInt16;
  // Read in blocks up to the cap: the frame count in the header is the file's word only.
  const int64_t maxFrames = std::max<int64_t>(MaxSamples / info.channels, 1);
  // Every coding is read as floats of -1 to 1 (a 16-bit sample v as v / 32768) and taken back to
  // 16 bits: integer samples come out as they were, float samples are scaled the same way.
  std::vector<float> block(static_cast<size_t>(4096 * info.channels));
  int64_t frames = 0;
  while (frames < maxFrames) {
    const sf_count_t want = std::min<int64_t>(4096, maxFrames - frames);
    const sf_count_t got = sf_readf_float(sound, block.data(), want);
    if (got <= 0) break;
    const size_t bytes = static_cast<size_t>(got * info.channels) * 2;
    const size_t at = Sound.Samples.size();
    Sound.Samples.resize(at + bytes);
    for (size_t i = 0; i < bytes / 2; ++i) {
      const float f = std::isfinite(block[i]) ? block[i] : 0.0f;
      const auto v = static_cast<uint16_t>(
          static_cast<int16_t>(std::clamp<long>(std::lrint(f * 32768.0f), -32768, 32767)));
      Sound.Samples[at + i * 2] = static_cast<uint8_t>(v);
      Sound.Samples[at + i * 2 + 1] = static_cast<uint8_t>(v >> 8);
    }
    frames += got;
  }
  sf_close(sound);
  if (Sound.Samples.empty()) return fail("no samples");
  return true;
}

}  // namespace

bool DecodeWave(const uint8_t* Data, int64_t Size, TWaveSound& Sound, std::string* Why) {
  return Decode(Data, Size, MaxWaveSamples, Sound, Why);
}

bool WaveSoundPlayable(const uint8_t* Data, int64_t Size, std::string* Why) {
  TWaveSound sound;
  return Decode(Data, Size, 4096, sound, Why);
}
