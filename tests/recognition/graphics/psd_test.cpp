// The Photoshop driver: ImageMagick's RLE and raw files, the section checks that mark a file
// damaged, and sizes of large legal pictures in 64 bits.
#include <gtest/gtest.h>

#include <limits>

#include <vector>

#include "recognition/graphics/psd.h"
#include "../samples.h"

namespace {

void Put32(std::vector<uint8_t>& B, size_t At, uint32_t V) {
  for (int i = 0; i < 4; ++i) B[At + i] = static_cast<uint8_t>(V >> (24 - 8 * i));
}
void Append32(std::vector<uint8_t>& B, uint32_t V) {
  B.resize(B.size() + 4);
  Put32(B, B.size() - 4, V);
}
void Append16(std::vector<uint8_t>& B, uint16_t V) {
  B.push_back(static_cast<uint8_t>(V >> 8));
  B.push_back(static_cast<uint8_t>(V));
}

// A header and the three section lengths (no section contents).
std::vector<uint8_t> Psd(uint16_t Channels, uint32_t Height, uint32_t Width, uint16_t Depth,
                         uint16_t Mode, uint32_t ColourLength) {
  std::vector<uint8_t> b = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0};
  Append16(b, Channels);
  Append32(b, Height);
  Append32(b, Width);
  Append16(b, Depth);
  Append16(b, Mode);
  Append32(b, ColourLength);
  b.resize(b.size() + ColourLength, 0);
  Append32(b, 0);
  Append32(b, 0);
  return b;
}

TEST(psdDriver, Identity) {
  TpsdDriver d;
  EXPECT_EQ(d.Info.Name, "PSD Driver");
  EXPECT_EQ(d.Info.ShortName, "Photoshop");
  EXPECT_EQ(d.Info.Description, "Adobe Photoshop");
  EXPECT_EQ(d.Info.MaxSize, 41943040);
  EXPECT_EQ(d.Info.ImageIndex, 61);
}

TEST(psdDriver, WrittenFiles) {
  struct Case {
    const char* file;
    const char* compression;
  } cases[] = {{"psd-im-rle.psd", "RLE"}, {"psd-im-raw.psd", "None"}};
  for (const Case& c : cases) {
    TDriverRun<TpsdDriver> r(Sample(c.file));
    ASSERT_TRUE(r.Identify()) << c.file;
    ASSERT_TRUE(r.Analyse()) << c.file;
    EXPECT_EQ(r.Driver.FoundSize, r.Size()) << c.file;
    EXPECT_FALSE(r.Driver.Damaged) << c.file;
    EXPECT_EQ(r.Detail("Height"), "24") << c.file;
    EXPECT_EQ(r.Detail("Width"), "32") << c.file;
    EXPECT_EQ(r.Detail("Depth"), "8") << c.file;
    EXPECT_EQ(r.Detail("Channels"), "3") << c.file;
    EXPECT_EQ(r.Detail("Color"), "RGB") << c.file;
    EXPECT_EQ(r.Detail("Compression"), c.compression) << c.file;
    EXPECT_EQ(r.Detail("Filesize"), std::to_string(r.Size())) << c.file;
    EXPECT_EQ(r.Detail("Corrupted"), "") << c.file;
  }
}

TEST(psdDriver, IndexedWithShortPaletteIsDamaged) {
  std::vector<uint8_t> b = Psd(1, 10, 10, 8, 2, 767);
  Append16(b, 0);
  const int64_t behindCompression = static_cast<int64_t>(b.size());
  b.resize(b.size() + 100, 0);
  TDriverRun<TpsdDriver> r(b);
  ASSERT_TRUE(r.Analyse());
  EXPECT_TRUE(r.Driver.Damaged);
  EXPECT_EQ(r.Detail("Corrupted"), "Yes");
  EXPECT_EQ(r.Detail("Color"), "Indexed");
  EXPECT_EQ(r.Driver.FoundSize, behindCompression);
}

TEST(psdDriver, SectionRules) {
  struct Case {
    const char* name;
    uint16_t mode;
    uint32_t colourLength;
    uint16_t compression;
    bool damaged;
  } cases[] = {
      {"indexed 768", 2, 768, 0, false}, {"duotone any", 8, 33, 0, false},
      {"RGB with palette", 3, 12, 0, true}, {"unknown compression", 3, 0, 2, true},
      {"grayscale", 1, 0, 0, false},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b = Psd(1, 2, 2, 8, c.mode, c.colourLength);
    Append16(b, c.compression);
    b.resize(b.size() + 4, 0);
    TDriverRun<TpsdDriver> r(b);
    ASSERT_TRUE(r.Analyse()) << c.name;
    EXPECT_EQ(r.Driver.Damaged, c.damaged) << c.name;
    if (!c.damaged) {
      EXPECT_EQ(r.Driver.FoundSize, r.Size()) << c.name;
    }
  }
}

// 30000 x 30000 pixels, 4 channels of 16 bits: 7.2 GB of picture data. Photoshop allows it; in
// 32 bits the product wrapped around to a wrong size.
TEST(psdDriver, LargePicturesAreSizedIn64Bits) {
  std::vector<uint8_t> b = Psd(4, 30000, 30000, 16, 3, 0);
  Append16(b, 0);
  const int64_t header = static_cast<int64_t>(b.size());
  TDriverRun<TpsdDriver> r(b);
  ASSERT_TRUE(r.Analyse());
  EXPECT_FALSE(r.Driver.Damaged);
  EXPECT_EQ(r.Driver.FoundSize, header + int64_t{30000} * 30000 * 4 * 2);
  EXPECT_EQ(r.Detail("Filesize"), std::to_string(header + int64_t{30000} * 30000 * 4 * 2));

  // Hostile numbers saturate rather than overflow: the size is the largest one there is, never
  // a wrapped small or negative one.
  std::vector<uint8_t> h = Psd(65535, 0xFFFFFFFF, 0xFFFFFFFF, 65535, 3, 0);
  Append16(h, 0);
  TDriverRun<TpsdDriver> x(h);
  ASSERT_TRUE(x.Analyse());
  EXPECT_EQ(x.Driver.FoundSize, std::numeric_limits<int64_t>::max());
  // Just below the top of 64-bit sizes: (2^32 - 1) x (2^31 - 1) x 1 channel x 1 byte fits, and
  // is exact.
  std::vector<uint8_t> e = Psd(1, 0xFFFFFFFF, 0x7FFFFFFF, 8, 3, 0);
  Append16(e, 0);
  TDriverRun<TpsdDriver> y(e);
  ASSERT_TRUE(y.Analyse());
  EXPECT_EQ(static_cast<uint64_t>(y.Driver.FoundSize), e.size() + uint64_t{0xFFFFFFFF} * 0x7FFFFFFF);
}

TEST(psdDriver, RleRowTable) {
  // 2 channels x 3 rows, row lengths 1..6: 21 bytes of data.
  std::vector<uint8_t> b = Psd(2, 3, 5, 8, 3, 0);
  Append16(b, 1);
  for (uint16_t i = 1; i <= 6; ++i) Append16(b, i);
  const int64_t size = static_cast<int64_t>(b.size()) + 21;
  TDriverRun<TpsdDriver> r(b);
  ASSERT_TRUE(r.Analyse());
  EXPECT_FALSE(r.Driver.Damaged);
  EXPECT_EQ(r.Driver.FoundSize, size);

  // A row table cut short: damaged, the rows read so far counted.
  std::vector<uint8_t> cut = Truncated(b, b.size() - 3);
  TDriverRun<TpsdDriver> c(cut);
  ASSERT_TRUE(c.Analyse());
  EXPECT_TRUE(c.Driver.Damaged);
  EXPECT_EQ(c.Driver.FoundSize, static_cast<int64_t>(cut.size()) + 1 + 2 + 3 + 4);

  // A huge row count on a short file reads only what is there.
  std::vector<uint8_t> h = Psd(56, 0xFFFFFFFF, 5, 8, 3, 0);
  Append16(h, 1);
  h.resize(h.size() + 1000, 0);
  TDriverRun<TpsdDriver> x(h);
  ASSERT_TRUE(x.Analyse());
  EXPECT_TRUE(x.Driver.Damaged);
  EXPECT_EQ(x.Driver.FoundSize, x.Size());

  // No rows at all.
  std::vector<uint8_t> z = Psd(0, 10, 10, 8, 3, 0);
  Append16(z, 1);
  TDriverRun<TpsdDriver> n(z);
  ASSERT_TRUE(n.Analyse());
  EXPECT_TRUE(n.Driver.Damaged);
}

TEST(psdDriver, TruncatedFiles) {
  const std::vector<uint8_t> full = Sample("psd-im-rle.psd");
  for (size_t len = 0; len < full.size(); len += 7) {
    TDriverRun<TpsdDriver> r(Truncated(full, len));
    EXPECT_EQ(r.Identify(), len >= 26) << len;
    if (len < 26) continue;
    ASSERT_TRUE(r.Analyse()) << len;
    // Cut inside the sections: damaged; cut inside the picture data: sized by the header.
    EXPECT_TRUE(r.Driver.Damaged || r.Driver.FoundSize == static_cast<int64_t>(full.size())) << len;
  }
}

}  // namespace
