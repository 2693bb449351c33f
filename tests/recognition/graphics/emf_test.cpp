// The Enhanced Metafile driver: inkscape's file, bounds a little below 0, and descriptions
// that are long, or whose offset and length run past the stream.
#include <gtest/gtest.h>

#include <vector>

#include "recognition/graphics/emf.h"
#include "../samples.h"

namespace {

void Put32(std::vector<uint8_t>& B, size_t At, uint32_t V) {
  for (int i = 0; i < 4; ++i) B[At + i] = static_cast<uint8_t>(V >> (8 * i));
}

std::vector<uint8_t> Emf(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
  std::vector<uint8_t> b(88, 0);
  Put32(b, 0, 1);
  Put32(b, 8, static_cast<uint32_t>(Left));
  Put32(b, 12, static_cast<uint32_t>(Top));
  Put32(b, 16, static_cast<uint32_t>(Right));
  Put32(b, 20, static_cast<uint32_t>(Bottom));
  b[40] = ' ', b[41] = 'E', b[42] = 'M', b[43] = 'F';
  Put32(b, 48, 88);
  return b;
}

TEST(EMFDriver, Identity) {
  TEMFDriver d;
  EXPECT_EQ(d.Info.Name, "EMF Driver");
  EXPECT_EQ(d.Info.ShortName, "EMF");
  EXPECT_EQ(d.Info.Description, "Enhanced Metafile");
  EXPECT_EQ(d.Info.MaxSize, 1048576);
  EXPECT_EQ(d.Info.PreviewKind, pkPicture);
  EXPECT_EQ(d.Info.ImageIndex, 26);
}

TEST(EMFDriver, InkscapeFile) {
  std::vector<uint8_t> b = Sample("emf-inkscape.emf");
  const int64_t size = static_cast<int64_t>(b.size());
  b.resize(b.size() + 1000, 0x55);
  TDriverRun<TEMFDriver> r(b);
  ASSERT_TRUE(r.Identify());
  ASSERT_TRUE(r.Analyse());
  EXPECT_EQ(r.Driver.FoundSize, size);
  EXPECT_EQ(r.Detail("Width"), "1511");
  EXPECT_EQ(r.Detail("Height"), "1038");
  EXPECT_EQ(r.Detail("Description"), "Inkscape 1.2.2 (b0a8486541, 2022-12-01) ");
}

TEST(EMFDriver, BoundsAndDescriptions) {
  TDriverRun<TEMFDriver> r(Emf(-1, -1, 99, 49));
  ASSERT_TRUE(r.Identify());
  ASSERT_TRUE(r.Analyse());
  EXPECT_EQ(r.Detail("Width"), "99");
  EXPECT_EQ(r.Detail("Height"), "49");
  EXPECT_EQ(r.Driver.FoundSize, 88);

  struct Case {
    const char* What;
    uint32_t Count, Offset;
    size_t Letters;  // letters 'a' written at 88
    const char* Description;
  } cases[] = {
      {"fits", 3, 88, 3, "aaa"},
      // Only the first 256 characters are kept of a longer text.
      {"long", 300, 88, 300, nullptr},
      // Offset + 2 x Count wraps in 32 bits: nothing is read.
      {"wraps", 0x80000000u, 88, 4, ""},
      {"past the end", 10, 88, 3, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    std::vector<uint8_t> b = Emf(0, 0, 10, 10);
    Put32(b, 60, c.Count);
    Put32(b, 64, c.Offset);
    for (size_t i = 0; i < c.Letters; ++i) b.insert(b.end(), {'a', 0});
    b.insert(b.end(), {0, 0});
    TDriverRun<TEMFDriver> e(b);
    ASSERT_TRUE(e.Analyse());
    EXPECT_EQ(e.Detail("Description"), c.Description ? c.Description : std::string(256, 'a'));
  }
}

TEST(EMFDriver, ForeignHeaders) {
  std::vector<uint8_t> b = Emf(0, 0, 1, 1);
  b[58] = 1;  // reserved field set
  TDriverRun<TEMFDriver> reserved(b);
  EXPECT_FALSE(reserved.Identify());
  TDriverRun<TEMFDriver> shortHeader(Truncated(Emf(0, 0, 1, 1), 87));
  EXPECT_FALSE(shortHeader.Identify());
}

}  // namespace
