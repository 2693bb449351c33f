// The TurboTax driver: the title, the closing bytes that end the file, the sector-scan size.
#include <gtest/gtest.h>

#include "dbsamples.h"
#include "recognition/databases/turbotax.h"

namespace {

TEST(TAXDriver, Sample) {
  TTAXDriver d;
  EXPECT_EQ(d.Info.Name, "TurboTax Driver");
  EXPECT_EQ(d.Info.ImageIndex, 91);
  std::vector<uint8_t> b = DbSample("turbotax.tax");
  TDriverRun<TTAXDriver> r(b);
  ASSERT_TRUE(r.Identify());
  ASSERT_TRUE(r.Analyse());
  EXPECT_EQ(r.Detail("Title"), "2005 Tax Return Kato");
  // The size runs to the first of the closing bytes 00 01 C1 C1.
  EXPECT_EQ(r.Driver.FoundSize, r.Size() - 3);
  EXPECT_EQ(r.Detail("Filesize"), std::to_string(r.Size() - 3));
  TDriverRun<TTAXDriver> quick(b);
  ASSERT_TRUE(quick.Analyse(true));
  EXPECT_EQ(quick.Driver.FoundSize, 1048576);
}

TEST(TAXDriver, HeaderAndEnd) {
  std::vector<uint8_t> b = {0xC0, 0x45, 15, 0, 0, 0, 0, 0, 0, 3, 'a', 'b', 'c', 0, 1, 0xC1, 0xC1};
  TDriverRun<TTAXDriver> r(b);
  ASSERT_TRUE(r.Identify());
  ASSERT_TRUE(r.Analyse());
  EXPECT_EQ(r.Driver.FoundSize, 14);
  // The closing bytes inside the title are not taken.
  std::vector<uint8_t> inTitle = {0xC0, 0x45, 1, 0, 0, 0, 0, 0, 0, 4, 0, 1, 0xC1, 0xC1, 'x'};
  TDriverRun<TTAXDriver> t(inTitle);
  EXPECT_FALSE(t.Analyse());
  EXPECT_TRUE(t.Analyse(true));
  // Identify leaves the last found size alone.
  r.Driver.FoundSize = 77;
  EXPECT_TRUE(r.Identify());
  EXPECT_EQ(r.Driver.FoundSize, 77);
  b[2] = 16;
  TDriverRun<TTAXDriver> version(b);
  EXPECT_FALSE(version.Identify());
  // A title longer than the stream takes what is there.
  std::vector<uint8_t> cut = {0xC0, 0x45, 1, 0, 0, 0, 0, 0, 0, 200, 'A', 'B'};
  TDriverRun<TTAXDriver> c(cut);
  EXPECT_FALSE(c.Analyse());
  EXPECT_EQ(c.Detail("Title"), "AB");
}

}  // namespace
