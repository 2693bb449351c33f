#include "recognition/multimedia/wave.h"

#include "platform/bytes.h"

namespace {

constexpr int64_t HeadSize = 44;

bool IsWaveHead(const uint8_t* H) {
  return BytesAre(H, "RIFF", 4) && BytesAre(H + 8, "WAVE", 4) && BytesAre(H + 12, "fmt ", 4);
}

std::string CompressionText(uint16_t Tag) {
  switch (Tag) {
    case 1: return "PCM/uncompressed";
    case 2: return "Microsoft ADPCM";
    case 6: return "ITU G.711 a-law";
    // The micro sign has no code in the program's code page; the Greek small mu (83 CA)
    // stands for it.
    case 7: return "ITU G.711 \x83\xCA-law";
    case 17: return "IMA ADPCM";
    case 20: return "ITU G.723 ADPCM (Yamaha)";
    case 49: return "GSM 6.10";
    case 64: return "ITU G.721 ADPCM";
    case 80: return "MPEG";
    case 65535: return "Experimental";
    default: return "Unknown";
  }
}

}  // namespace

TWAVEDriver::TWAVEDriver() {
  Info.Name = "WAVE Driver";
  Info.ShortName = "Wave";
  Info.Description = "WAVE Multimedia file";
  Info.Extension = "wav";
  Info.ImageIndex = 35;
  Info.PreviewKind = pkWave;
  Category = dcMultimedia;
  Info.Selected = false;
  SubIndex = 0;
  SkipFound = false;
}

bool TWAVEDriver::MayMatch(const uint8_t* Head, int64_t Length) const {
  return Length >= HeadSize && IsWaveHead(Head);
}

bool TWAVEDriver::Identify(bool) {
  FoundSize = 0;
  uint8_t h[HeadSize];
  return ReadAt(0, h, HeadSize) && IsWaveHead(h);
}

bool TWAVEDriver::Analyse(bool) {
  ResetResult();
  uint8_t h[HeadSize];
  ReadAt(0, h, HeadSize);
  const uint16_t tag = GetLE16(h + 20);
  const uint16_t channels = GetLE16(h + 22);
  const uint32_t rate = GetLE32(h + 24);
  const uint32_t bytesPerSecond = GetLE32(h + 28);
  const uint16_t bits = GetLE16(h + 34);
  FoundSize = int64_t{GetLE32(h + 4)} + 8;
  Details.AddString("Compression", CompressionText(tag));
  if (channels < 3) {
    static const char* const Modes[] = {"Unknown", "Mono", "Stereo"};
    Details.AddString("Channel Mode", Modes[channels]);
  }
  Details.AddFloat("Sample Rate (Hz)", rate);
  Details.AddInteger("Sample Size (bits)", bits);
  Details.AddFloat("Duration (s)", bytesPerSecond == 0
                                       ? 0.0
                                       : static_cast<double>(FoundSize - 44) / bytesPerSecond);
  return true;
}
