// The Paint Shop Pro driver on hand-built files (no Debian tool writes the format) of the three
// file versions, with and without a layer.
#include <gtest/gtest.h>

#include <vector>

#include "recognition/graphics/psp.h"
#include "../samples.h"

namespace {

TEST(PSPDriver, Identity) {
  TPSPDriver d;
  EXPECT_EQ(d.Info.Name, "PSP Driver");
  EXPECT_EQ(d.Info.ShortName, "PaintShop Pro");
  EXPECT_EQ(d.Info.MaxSize, 31457280);
  EXPECT_EQ(d.Info.ImageIndex, 59);
}

TEST(PSPDriver, Versions) {
  struct Case {
    const char* file;
    const char* version;
  } cases[] = {{"psp-v5.psp", "5"}, {"psp-v6.psp", "6"}, {"psp-v7.psp", "7"}};
  for (const Case& c : cases) {
    for (bool quick : {false, true}) {
      TDriverRun<TPSPDriver> r(Sample(c.file));
      ASSERT_TRUE(r.Identify()) << c.file;
      ASSERT_TRUE(r.Analyse(quick)) << c.file;
      EXPECT_FALSE(r.Driver.Damaged) << c.file;
      EXPECT_EQ(r.Driver.FoundSize, r.Size()) << c.file;
      EXPECT_EQ(r.Detail("Version"), c.version) << c.file;
      EXPECT_EQ(r.Detail("Width"), "64") << c.file;
      EXPECT_EQ(r.Detail("Height"), "48") << c.file;
      EXPECT_EQ(r.Detail("Depth"), "24") << c.file;
      EXPECT_EQ(r.Detail("Compression"), "RLE") << c.file;
      EXPECT_EQ(r.Detail("Corrupt"), "") << c.file;
    }
  }
}

TEST(PSPDriver, WithoutLayerOnlyQuickAccepts) {
  for (bool quick : {false, true}) {
    TDriverRun<TPSPDriver> r(Sample("psp-nolayer.psp"));
    ASSERT_TRUE(r.Identify());
    EXPECT_EQ(r.Analyse(quick), quick);
    EXPECT_TRUE(r.Driver.Damaged);
    EXPECT_EQ(r.Detail("Corrupt"), "Yes");
    EXPECT_EQ(r.Detail("Compression"), "None");
    EXPECT_EQ(r.Driver.FoundSize, r.Size());
  }
}

TEST(PSPDriver, IdentifyTests) {
  const std::vector<uint8_t> good = Sample("psp-v7.psp");
  struct Case {
    const char* name;
    size_t offset;
    uint8_t value;
  } cases[] = {{"major 2", 32, 2}, {"major 6", 32, 6}, {"minor 1", 34, 1},
               {"signature", 5, 's'}, {"padding", 31, 1}};
  for (const Case& c : cases) {
    std::vector<uint8_t> b = good;
    b[c.offset] = c.value;
    TDriverRun<TPSPDriver> r(b);
    EXPECT_FALSE(r.Identify()) << c.name;
  }
  TDriverRun<TPSPDriver> shortFile(Truncated(good, 35));
  EXPECT_FALSE(shortFile.Identify());
}

TEST(PSPDriver, TruncatedFilesEndTheWalk) {
  for (const char* file : {"psp-v5.psp", "psp-v7.psp"}) {
    const std::vector<uint8_t> full = Sample(file);
    for (size_t len = 36; len < full.size(); ++len) {
      TDriverRun<TPSPDriver> r(Truncated(full, len));
      r.Analyse(false);
      EXPECT_GE(r.Driver.FoundSize, 36) << file << " " << len;
    }
  }
}

}  // namespace
