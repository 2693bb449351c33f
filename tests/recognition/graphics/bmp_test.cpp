// The Windows bitmap driver on files written by ImageMagick and netpbm.
#include <gtest/gtest.h>

#include "recognition/graphics/bmp.h"
#include "../samples.h"

namespace {

TEST(BMPDriver, Identity) {
  TBMPDriver d;
  EXPECT_EQ(d.Info.Name, "BMP Driver");
  EXPECT_EQ(d.Info.ShortName, "Bmp");
  EXPECT_EQ(d.Info.Extension, "bmp");
  EXPECT_EQ(d.Info.MaxSize, 1024);
  EXPECT_EQ(d.Info.ImageIndex, 44);
  EXPECT_EQ(d.Info.PreviewKind, pkPicture);
  EXPECT_FALSE(d.Info.Selected);
  EXPECT_EQ(d.Category, dcGraphics);
  EXPECT_EQ(d.Priority, 1);
}

TEST(BMPDriver, WrittenFiles) {
  struct Case {
    const char* file;
    const char* bits;
    const char* compression;
  } cases[] = {
      {"bmp-im-24.bmp", "24", "None"},  {"bmp-im-8.bmp", "8", "RLE8"},
      {"bmp-im-4.bmp", "4", "None"},    {"bmp-im-1.bmp", "1", "None"},
      {"bmp-netpbm-24.bmp", "24", "None"},
      // Version 5 headers with colour masks (compression 3, shown as "Unknown").
      {"bmp-im-32.bmp", "32", "Unknown"}, {"bmp-im-16.bmp", "16", "Unknown"},
  };
  for (const Case& c : cases) {
    TDriverRun<TBMPDriver> r(Sample(c.file));
    ASSERT_TRUE(r.Identify()) << c.file;
    ASSERT_TRUE(r.Analyse()) << c.file;
    EXPECT_EQ(r.Driver.FoundSize, r.Size()) << c.file;
    EXPECT_EQ(r.Detail("Height"), "48") << c.file;
    EXPECT_EQ(r.Detail("Width"), "64") << c.file;
    EXPECT_EQ(r.Detail("Bits per Pixel"), c.bits) << c.file;
    EXPECT_EQ(r.Detail("Planes"), "1") << c.file;
    EXPECT_EQ(r.Detail("Compression"), c.compression) << c.file;
  }
}

TEST(BMPDriver, HeaderTests) {
  const std::vector<uint8_t> good = Sample("bmp-im-24.bmp");
  struct Case {
    const char* name;
    size_t offset;
    uint8_t value;
  } cases[] = {
      {"not BM", 1, 'N'}, {"reserved word set", 7, 1}, {"bit count 32", 28, 32},
      {"bit count 16", 28, 16},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b = good;
    b[c.offset] = c.value;
    TDriverRun<TBMPDriver> r(b);
    EXPECT_FALSE(r.Identify()) << c.name;
  }
  // 16 and 32 bits need a version 4 or 5 header; an old OS/2 header stays out.
  const std::vector<uint8_t> masked = Sample("bmp-im-32.bmp");
  struct MaskedCase {
    const char* name;
    uint32_t header;
    uint8_t bits;
    uint8_t compression;
    bool accepted;
  } maskedCases[] = {
      {"version 5, 32 bits", 124, 32, 3, true}, {"version 4, 32 bits", 108, 32, 3, true},
      {"version 4, 16 bits", 108, 16, 3, true}, {"version 5, plain pixels", 124, 32, 0, true},
      {"version 5, RLE8", 124, 32, 1, false},   {"OS/2 header", 12, 32, 3, false},
      {"version 5, 15 bits", 124, 15, 3, false},
  };
  for (const MaskedCase& c : maskedCases) {
    std::vector<uint8_t> b = masked;
    for (int i = 0; i < 4; ++i) b[14 + i] = static_cast<uint8_t>(c.header >> (8 * i));
    b[28] = c.bits;
    b[30] = c.compression;
    TDriverRun<TBMPDriver> r(b);
    EXPECT_EQ(r.Identify(), c.accepted) << c.name;
  }
  TDriverRun<TBMPDriver> shortFile(Truncated(good, 49));
  EXPECT_FALSE(shortFile.Identify());
  TDriverRun<TBMPDriver> exact(Truncated(good, 50));
  EXPECT_TRUE(exact.Identify());
}

TEST(BMPDriver, TopDownHeightAndUnknownCompression) {
  std::vector<uint8_t> b = Sample("bmp-im-24.bmp");
  // Height -48 (a top-down bitmap) shows as an unsigned number; compression 3 is unknown.
  const uint32_t minus48 = static_cast<uint32_t>(-48);
  for (int i = 0; i < 4; ++i) b[22 + i] = static_cast<uint8_t>(minus48 >> (8 * i));
  b[30] = 3;
  TDriverRun<TBMPDriver> r(b);
  ASSERT_TRUE(r.Analyse());
  EXPECT_EQ(r.Detail("Height"), "4294967248");
  EXPECT_EQ(r.Detail("Compression"), "Unknown");
}

}  // namespace
