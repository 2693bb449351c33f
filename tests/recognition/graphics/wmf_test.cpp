// The Windows Metafile driver: inkscape's placeable file (its total size counts the placeable
// header), the checksum that marks a file damaged, and plain metafiles.
#include <gtest/gtest.h>

#include <vector>

#include "recognition/graphics/wmf.h"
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

// A standard header and one end-of-file record; TotalWords as given.
std::vector<uint8_t> Plain(uint32_t TotalWords) {
  std::vector<uint8_t> b(24, 0);
  Put16(b, 0, 1);
  Put16(b, 2, 9);
  Put16(b, 4, 0x300);
  Put32(b, 6, TotalWords);
  Put32(b, 18, 3);  // end-of-file record
  return b;
}

// A placeable header (bounds 0,0 - 2000,1000 at 1000 per inch) before a plain metafile.
std::vector<uint8_t> Placeable(uint32_t TotalWords, bool GoodChecksum) {
  std::vector<uint8_t> b(22, 0);
  Put32(b, 0, 0x9AC6CDD7);
  Put16(b, 10, 2000);
  Put16(b, 12, 1000);
  Put16(b, 14, 1000);
  uint16_t sum = 0;
  for (int i = 0; i < 10; ++i) sum ^= static_cast<uint16_t>(b[2 * i] | b[2 * i + 1] << 8);
  Put16(b, 20, GoodChecksum ? sum : static_cast<uint16_t>(sum ^ 1));
  const std::vector<uint8_t> p = Plain(TotalWords);
  b.insert(b.end(), p.begin(), p.end());
  return b;
}

TEST(WMFDriver, Identity) {
  TWMFDriver d;
  EXPECT_EQ(d.Info.Name, "WMF Driver");
  EXPECT_EQ(d.Info.ShortName, "WMF");
  EXPECT_EQ(d.Info.Description, "Windows Metafile");
  EXPECT_EQ(d.Info.MaxSize, 10485760);
  EXPECT_EQ(d.Info.ImageIndex, 26);
}

TEST(WMFDriver, InkscapeFile) {
  std::vector<uint8_t> b = Sample("wmf-inkscape.wmf");
  const int64_t size = static_cast<int64_t>(b.size());
  b.resize(b.size() + 1000, 0);
  TDriverRun<TWMFDriver> r(b);
  ASSERT_TRUE(r.Identify());
  ASSERT_TRUE(r.Analyse());
  EXPECT_EQ(r.Driver.FoundSize, size);
  EXPECT_FALSE(r.Driver.Damaged);
  EXPECT_EQ(r.Detail("Width(in)"), "1.25");
  EXPECT_EQ(r.Detail("Height(in)"), "0.83");
}

TEST(WMFDriver, PlaceableAndPlain) {
  // 12 words of standard metafile behind the placeable header.
  TDriverRun<TWMFDriver> good(Placeable(12, true));
  ASSERT_TRUE(good.Identify());
  ASSERT_TRUE(good.Analyse());
  EXPECT_FALSE(good.Driver.Damaged);
  EXPECT_EQ(good.Driver.FoundSize, 12 * 2 + 22);
  EXPECT_EQ(good.Detail("Width(in)"), "2");
  EXPECT_EQ(good.Detail("Height(in)"), "1");

  TDriverRun<TWMFDriver> bad(Placeable(12, false));
  ASSERT_TRUE(bad.Analyse());
  EXPECT_TRUE(bad.Driver.Damaged);
  EXPECT_EQ(bad.Driver.FoundSize, 12 * 2 + 22);
  EXPECT_EQ(bad.Detail("Width(in)"), "2");

  std::vector<uint8_t> padded = Plain(12);
  padded.resize(64, 0);  // both header reads need 40 bytes
  TDriverRun<TWMFDriver> plain(padded);
  ASSERT_TRUE(plain.Identify());
  ASSERT_TRUE(plain.Analyse());
  EXPECT_EQ(plain.Detail("Version"), "Non-placeable standard metafile");
  EXPECT_EQ(plain.Driver.FoundSize, 24);

  std::vector<uint8_t> params = Plain(12);
  Put16(params, 16, 1);  // a parameter count
  TDriverRun<TWMFDriver> notPlain(params);
  EXPECT_FALSE(notPlain.Identify());
  std::vector<uint8_t> handle = Placeable(12, true);
  Put16(handle, 4, 7);
  TDriverRun<TWMFDriver> withHandle(handle);
  EXPECT_FALSE(withHandle.Identify());
}

}  // namespace
