// The PNG driver on files from ImageMagick and netpbm.
#include <gtest/gtest.h>

#include <vector>

#include "recognition/graphics/png.h"
#include "../samples.h"

namespace {

TEST(PNGDriver, Identity) {
  TPNGDriver d;
  EXPECT_EQ(d.Info.Name, "PNG Driver");
  EXPECT_EQ(d.Info.ShortName, "Png");
  EXPECT_EQ(d.Info.MaxSize, 1048576);
  EXPECT_EQ(d.Info.ImageIndex, 26);
  EXPECT_TRUE(d.Info.Selected);
}

TEST(PNGDriver, WrittenFiles) {
  for (const char* file : {"png-im.png", "png-netpbm.png"}) {
    TDriverRun<TPNGDriver> r(Sample(file));
    ASSERT_TRUE(r.Identify()) << file;
    ASSERT_TRUE(r.Analyse()) << file;
    EXPECT_EQ(r.Driver.FoundSize, r.Size()) << file;
    EXPECT_EQ(r.Detail("Height"), "48") << file;
    EXPECT_EQ(r.Detail("Width"), "64") << file;
    EXPECT_EQ(r.Detail("Color"), "2") << file;  // truecolour
    EXPECT_EQ(r.Detail("Depth"), "8") << file;
  }
}

TEST(PNGDriver, QuickTakesHalfAMegabyte) {
  TDriverRun<TPNGDriver> r(Sample("png-im.png"));
  ASSERT_TRUE(r.Analyse(true));
  EXPECT_EQ(r.Driver.FoundSize, 524288);
}

TEST(PNGDriver, WithoutEndChunk) {
  const std::vector<uint8_t> full = Sample("png-netpbm.png");
  // Cut inside the IEND chunk's type: no end, no file.
  TDriverRun<TPNGDriver> r(Truncated(full, full.size() - 6));
  EXPECT_TRUE(r.Identify());
  EXPECT_FALSE(r.Analyse());
  // Cut inside its CRC: the type is there, the size says where the file ends.
  TDriverRun<TPNGDriver> c(Truncated(full, full.size() - 2));
  EXPECT_TRUE(c.Analyse());
  EXPECT_EQ(c.Driver.FoundSize, static_cast<int64_t>(full.size()));
  for (size_t len = 0; len < 40; ++len) {
    TDriverRun<TPNGDriver> t(Truncated(full, len));
    EXPECT_EQ(t.Identify(), len >= 29) << len;
    EXPECT_FALSE(t.Analyse()) << len;
  }
}

TEST(PNGDriver, IdentifyTests) {
  const std::vector<uint8_t> good = Sample("png-im.png");
  for (size_t offset : {0u, 1u, 4u, 7u, 15u}) {
    std::vector<uint8_t> b = good;
    b[offset] ^= 0x20;
    TDriverRun<TPNGDriver> r(b);
    EXPECT_FALSE(r.Identify()) << offset;
  }
}

}  // namespace
