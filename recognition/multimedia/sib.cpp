#include "recognition/multimedia/sib.h"

#include "platform/bytes.h"

namespace {

constexpr int64_t HeadSize = 10;

bool IsSibHead(const uint8_t* H) { return H[0] == 0x0F && BytesAre(H + 1, "SIBELIUS\0", 9); }

}  // namespace

TSIBDriver::TSIBDriver() {
  Info.Name = "SIB Driver";
  Info.ShortName = "Sibelius";
  Info.Description = "Sibelius Music file";
  Info.Extension = "sib";
  Info.ExtensionList = "sib;lib";
  Info.ImageIndex = 51;
  Info.PreviewKind = pkNone;
  Info.MaxSize = 1024;
  Category = dcMultimedia;
  Info.Selected = false;
  SubIndex = 0;
  SkipFound = false;
}

bool TSIBDriver::MayMatch(const uint8_t* Head, int64_t Length) const {
  return Length >= HeadSize && IsSibHead(Head);
}

bool TSIBDriver::Identify(bool) {
  FoundSize = 0;
  uint8_t h[HeadSize];
  return ReadAt(0, h, HeadSize) && IsSibHead(h);
}

// A score does not say how long it is: the size is a fixed guess.
bool TSIBDriver::Analyse(bool) {
  ResetResult();
  FoundSize = 262144;
  return true;
}
