// The Paint Shop Pro driver on hand-built files (no Debian tool writes the format) of the three
// file versions, with and without a layer.
#include <gtest/gtest.h>

#include <cstring>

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

// A file cut anywhere: the walk ends at the first block whose 10-byte header is not all there,
// and the size is where that block starts (the blocks of the whole file, read from their own
// headers: "~BK\0", the type, the length at 6 and, in version 3 files, the total at 10).
TEST(PSPDriver, TruncatedFilesEndTheWalkAtTheFirstMissingBlock) {
  for (const char* file : {"psp-v5.psp", "psp-v6.psp", "psp-v7.psp"}) {
    const std::vector<uint8_t> full = Sample(file);
    const uint16_t major = static_cast<uint16_t>(full[32] | full[33] << 8);
    std::vector<int64_t> starts;
    for (int64_t pos = 36; pos + 10 <= static_cast<int64_t>(full.size()) &&
                           std::memcmp(&full[static_cast<size_t>(pos)], "~BK", 4) == 0;) {
      starts.push_back(pos);
      const uint8_t* h = &full[static_cast<size_t>(pos)];
      pos += major == 3 ? int64_t{h[10] | h[11] << 8 | h[12] << 16 | uint32_t{h[13]} << 24} + 14
                        : int64_t{h[6] | h[7] << 8 | h[8] << 16 | uint32_t{h[9]} << 24} + 10;
      if (pos >= static_cast<int64_t>(full.size())) starts.push_back(pos);
    }
    ASSERT_GE(starts.size(), 3u) << file;
    for (size_t len = 36; len < full.size(); ++len) {
      const int64_t n = static_cast<int64_t>(len);
      int64_t want = starts.back();
      for (int64_t b : starts) {
        if (b + 10 > n) {
          want = b;
          break;
        }
        // Version 3: the block's total length cut off is read as 0, and the walk stops.
        if (major == 3 && b + 14 > n) {
          want = b + 14;
          break;
        }
      }
      TDriverRun<TPSPDriver> r(Truncated(full, len));
      r.Analyse(false);
      ASSERT_EQ(r.Driver.FoundSize, want) << file << " cut at " << len;
    }
  }
}

}  // namespace
