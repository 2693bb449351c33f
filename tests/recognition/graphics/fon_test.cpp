// The bitmap font driver: the executable classes and the "FONTRES" marker in the first 128 KiB.
#include <gtest/gtest.h>

#include <vector>

#include "recognition/graphics/fon.h"
#include "../samples.h"

namespace {

void Put16(std::vector<uint8_t>& B, size_t At, uint16_t V) {
  B[At] = static_cast<uint8_t>(V);
  B[At + 1] = static_cast<uint8_t>(V >> 8);
}
void Put32(std::vector<uint8_t>& B, size_t At, uint32_t V) {
  Put16(B, At, static_cast<uint16_t>(V));
  Put16(B, At + 2, static_cast<uint16_t>(V >> 16));
}

// A DOS header of one 128-byte page whose new header at 128 has the given signature.
std::vector<uint8_t> Exe(const char* Signature, size_t Size) {
  std::vector<uint8_t> b(Size, 0);
  b[0] = 'M', b[1] = 'Z';
  Put16(b, 2, 128);
  Put16(b, 4, 1);
  Put16(b, 24, 64);
  Put32(b, 60, 128);
  b[128] = static_cast<uint8_t>(Signature[0]);
  b[129] = static_cast<uint8_t>(Signature[1]);
  return b;
}

void PutMarker(std::vector<uint8_t>& B, size_t At) {
  const char m[] = "FONTRES";
  std::copy(m, m + 7, B.begin() + static_cast<long>(At));
}

TEST(FONDriver, Identity) {
  TFONDriver d;
  EXPECT_EQ(d.Info.Name, "Font Driver");
  EXPECT_EQ(d.Info.ShortName, "Font");
  EXPECT_EQ(d.Info.MaxSize, 131072);
  EXPECT_EQ(d.Info.ImageIndex, 82);
}

TEST(FONDriver, BuiltFontLibrary) {
  std::vector<uint8_t> b = Sample("fon-ne.fon");
  b.resize(131072, 0);
  TDriverRun<TFONDriver> r(b);
  ASSERT_TRUE(r.Identify());
  ASSERT_TRUE(r.Analyse());
  EXPECT_EQ(r.Driver.FoundSize, 131072);
  EXPECT_EQ(r.Driver.Details.Count(), 0);
}

TEST(FONDriver, Classes) {
  struct Case {
    const char* What;
    std::vector<uint8_t> Bytes;
    int Class;
    bool Font;
  };
  std::vector<Case> cases;
  {
    std::vector<uint8_t> b = Exe("NE", 4096);
    b[128 + 13] = 0x80;
    PutMarker(b, 200);
    cases.push_back({"NE library", b, 6, true});
    b[128 + 13] = 0;
    cases.push_back({"NE program", b, 4, false});
  }
  {
    std::vector<uint8_t> b = Exe("PE", 150000);
    Put16(b, 128 + 4 + 18, 0x2000);
    PutMarker(b, 140000);
    cases.push_back({"PE library, marker too far", b, 5, false});
    PutMarker(b, 1000);
    cases.push_back({"PE library", b, 5, true});
    Put16(b, 128 + 4 + 18, 0);
    cases.push_back({"PE program", b, 3, false});
  }
  cases.push_back({"linear executable", Exe("LE", 4096), 7, false});
  cases.push_back({"DOS program", Exe("XX", 4096), 2, false});
  {
    std::vector<uint8_t> b = Exe("NE", 4096);
    Put16(b, 4, 100);  // an image larger than the stream
    cases.push_back({"image too large", b, 0, false});
  }
  cases.push_back({"too short", Truncated(Exe("NE", 4096), 63), 0, false});
  for (Case& c : cases) {
    SCOPED_TRACE(c.What);
    TDriverRun<TFONDriver> r(c.Bytes);
    EXPECT_EQ(r.Driver.ClassifyExecutable(), c.Class);
    EXPECT_EQ(r.Analyse(), c.Font);
    EXPECT_EQ(r.Driver.FoundSize, c.Font ? 131072 : 0);
  }
}

}  // namespace
