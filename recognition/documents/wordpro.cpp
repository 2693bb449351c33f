#include "recognition/documents/wordpro.h"

#include <cstring>

#include "platform/bytes.h"

namespace {

constexpr int64_t SignatureSize = 11;
constexpr uint8_t Signature[SignatureSize] = {'W', 'o', 'r', 'd', 'P', 'r', 'o', 0, 0, 0, 0};
constexpr int64_t TrailerSize = 24;

bool IsSignature(const uint8_t* H) { return std::memcmp(H, Signature, SignatureSize) == 0; }

}  // namespace

TLWPDriver::TLWPDriver() {
  Info.Name = "Lotus WordPro Driver";
  Info.ShortName = "WordPro";
  Info.Description = "Lotus WordPro file";
  Info.Extension = "lwp";
  Info.ImageIndex = 37;
  Info.PreviewKind = pkNone;
  Info.MaxSize = 1024;
  Category = dcDocuments;
  Info.Selected = false;
  SkipFound = false;
}

bool TLWPDriver::MayMatch(const uint8_t* Head, int64_t Length) const {
  return Length >= SignatureSize && IsSignature(Head);
}

bool TLWPDriver::Identify(bool) {
  FoundSize = 0;
  uint8_t h[SignatureSize];
  return ReadAt(0, h, SignatureSize) && IsSignature(h);
}

bool TLWPDriver::Analyse(bool Quick) {
  ResetResult();
  if (!Stream) return false;
  // The trailer's tag, searched behind the signature.
  Stream->Seek(SignatureSize, soBeginning);
  const int64_t found = FindBytes({0xA4, 0x43, 0x4D, 0xA5, 0x48, 0x64, 0x72, 0xD7});
  if (Quick) {
    FoundSize = Info.MaxSize;
    return true;
  }
  if (found < 0) return false;
  const int64_t at = found - 1;
  uint8_t t[TrailerSize];
  ReadAt(at, t, TrailerSize);
  // The two lengths of the trailer add up, with the trailer, to the size of the file; in a
  // sound file they put the trailer at its own offset.
  FoundSize = static_cast<int64_t>(GetLE32(t + 16)) + GetLE32(t + 20) + TrailerSize;
  const int64_t after = Stream->Position();
  if (after != FoundSize) {
    Damaged = true;
    Details.AddString("Corrupt", "Yes");
  }
  Details.AddFloat("Filesize", static_cast<double>(FoundSize));
  return true;
}
