// The GIF driver: files from ImageMagick and netpbm sized by walking their blocks, and the
// fall-back to the first 00 3B pair when the walk fails.
#include <gtest/gtest.h>

#include <vector>

#include "recognition/graphics/gif.h"
#include "../samples.h"

namespace {

// Offset of the first 00 3B pair, or -1.
int64_t FirstPair(const std::vector<uint8_t>& B) {
  for (size_t i = 0; i + 1 < B.size(); ++i)
    if (B[i] == 0x00 && B[i + 1] == 0x3B) return static_cast<int64_t>(i);
  return -1;
}

TEST(GIFDriver, Identity) {
  TGIFDriver d;
  EXPECT_EQ(d.Info.Name, "GIF Driver");
  EXPECT_EQ(d.Info.ShortName, "Gif");
  EXPECT_EQ(d.Info.MaxSize, 524288);
  EXPECT_EQ(d.Info.ImageIndex, 42);
  EXPECT_FALSE(d.Info.Selected);
}

TEST(GIFDriver, WrittenFiles) {
  struct Case {
    const char* file;
    const char* height;
    const char* width;
  } cases[] = {
      {"gif-im-89a.gif", "48", "64"},
      {"gif-im-anim.gif", "48", "64"},
      {"gif-im-plasma.gif", "80", "100"},
      {"gif-netpbm-87a.gif", "48", "64"},
  };
  for (const Case& c : cases) {
    TDriverRun<TGIFDriver> r(Sample(c.file));
    ASSERT_TRUE(r.Identify()) << c.file;
    ASSERT_TRUE(r.Analyse()) << c.file;
    EXPECT_EQ(r.Driver.FoundSize, r.Size()) << c.file;
    EXPECT_EQ(r.Detail("Height"), c.height) << c.file;
    EXPECT_EQ(r.Detail("Width"), c.width) << c.file;
    EXPECT_FALSE(r.Detail("Bits per Color").empty()) << c.file;
    EXPECT_FALSE(r.Detail("Depth").empty()) << c.file;
  }
}

// The plasma picture holds a 00 3B pair inside its picture data: taking the size there cut the
// file short. The block walk reaches the real trailer.
TEST(GIFDriver, PairInsidePictureDataDoesNotEndTheFile) {
  const std::vector<uint8_t> b = Sample("gif-im-plasma.gif");
  const int64_t pair = FirstPair(b);
  ASSERT_GE(pair, 0);
  ASSERT_LT(pair + 2, static_cast<int64_t>(b.size()));
  TDriverRun<TGIFDriver> r(b);
  ASSERT_TRUE(r.Analyse());
  EXPECT_EQ(r.Driver.FoundSize, static_cast<int64_t>(b.size()));
  EXPECT_EQ(r.Driver.WalkBlocks(), static_cast<int64_t>(b.size()));
}

TEST(GIFDriver, WalkFailsBackToThePair) {
  // A block that is no GIF block: the first 00 3B pair decides, one byte beyond the trailer.
  std::vector<uint8_t> b = Sample("gif-im-plasma.gif");
  const int64_t pair = FirstPair(b);
  // The first block behind header and global colour table.
  const size_t first = 13 + ((b[10] & 0x80) ? 3u * (2u << (b[10] & 7)) : 0u);
  b[first] = 0x99;
  TDriverRun<TGIFDriver> r(b);
  EXPECT_EQ(r.Driver.WalkBlocks(), -1);
  ASSERT_TRUE(r.Analyse());
  EXPECT_EQ(r.Driver.FoundSize, pair + 3);

  // The pair at offsets 100..101 gives 103.
  std::vector<uint8_t> h = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0};
  h.resize(100, 0x55);
  h.insert(h.end(), {0x00, 0x3B, 0x55, 0x55});
  TDriverRun<TGIFDriver> p(h);
  ASSERT_TRUE(p.Analyse());
  EXPECT_EQ(p.Driver.FoundSize, 103);
}

// Without trailer and without pair the driver answers True with size 0, which the sweep
// refuses (tested there).
TEST(GIFDriver, NoTrailerNoPair) {
  std::vector<uint8_t> h = {'G', 'I', 'F', '8', '7', 'a', 10, 0, 20, 0, 0xF7, 0, 0};
  h.resize(400, 0x11);
  TDriverRun<TGIFDriver> r(h);
  EXPECT_TRUE(r.Identify());
  EXPECT_TRUE(r.Analyse());
  EXPECT_EQ(r.Driver.FoundSize, 0);
  EXPECT_EQ(r.Detail("Width"), "10");
  EXPECT_EQ(r.Detail("Height"), "20");
  EXPECT_EQ(r.Detail("Bits per Color"), "8");
  EXPECT_EQ(r.Detail("Depth"), "256");
}

TEST(GIFDriver, IdentifyTests) {
  const std::vector<uint8_t> good = Sample("gif-im-89a.gif");
  struct Case {
    const char* name;
    size_t offset;
    uint8_t value;
  } cases[] = {{"88a", 4, '8'}, {"aspect ratio set", 12, 49}, {"gif in lower case", 0, 'g'}};
  for (const Case& c : cases) {
    std::vector<uint8_t> b = good;
    b[c.offset] = c.value;
    TDriverRun<TGIFDriver> r(b);
    EXPECT_FALSE(r.Identify()) << c.name;
  }
  TDriverRun<TGIFDriver> twelve(Truncated(good, 12));
  EXPECT_FALSE(twelve.Identify());
}

TEST(GIFDriver, TruncatedFilesNeverReadOutside) {
  const std::vector<uint8_t> full = Sample("gif-im-anim.gif");
  for (size_t len = 0; len < full.size(); ++len) {
    TDriverRun<TGIFDriver> r(Truncated(full, len));
    r.Analyse();
    EXPECT_LE(r.Driver.FoundSize, static_cast<int64_t>(len)) << len;
  }
}

}  // namespace
