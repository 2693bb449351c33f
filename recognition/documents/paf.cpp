#include "recognition/documents/paf.h"

#include <cstring>

#include "platform/bytes.h"

namespace {

constexpr int64_t HeadSize = 12;
constexpr uint8_t Head[HeadSize] = {'5', '0', '0', 0, '5', '0', '0', 0, 'P', 'A', 'F', 0};

bool IsHead(const uint8_t* H) { return std::memcmp(H, Head, HeadSize) == 0; }

}  // namespace

TPAFDriver::TPAFDriver() {
  Info.Name = "FamilySearch Driver";
  Info.ShortName = "FamilySearch";
  Info.Description = "FamilySearch file";
  Info.Extension = "paf";
  Info.ImageIndex = 90;
  Info.PreviewKind = pkNone;
  Info.MaxSize = 1024;
  Category = dcDocuments;
  Info.Selected = false;
  SkipFound = false;
}

bool TPAFDriver::MayMatch(const uint8_t* H, int64_t Length) const {
  return Length >= HeadSize && IsHead(H);
}

bool TPAFDriver::Identify(bool) {
  uint8_t h[HeadSize];
  return ReadAt(0, h, HeadSize) && IsHead(h);
}

bool TPAFDriver::Analyse(bool) {
  ResetResult();
  const struct {
    int64_t Offset;
    const char* Name;
  } counts[] = {{22, "Individuals"}, {130, "Marriages"}, {170, "Citations"}, {190, "Sources"},
                {150, "Notes"}};
  for (const auto& c : counts) {
    uint8_t b[4];
    if (ReadAt(c.Offset, b, 4)) Details.AddFloat(c.Name, GetLE32(b));
  }
  FoundSize = 2097152;
  return true;
}
