// The compiled FoxPro driver: the size from the header, in 64 bits.
#include <gtest/gtest.h>

#include "dbsamples.h"
#include "recognition/databases/fxp.h"

namespace {

TEST(FOXDriver, Sizes) {
  TFOXDriver d;
  EXPECT_EQ(d.Info.Name, "FOX Driver");
  EXPECT_EQ(d.Info.MaxSize, 1048576);
  EXPECT_EQ(d.Info.ImageIndex, 84);
  TDriverRun<TFOXDriver> r(DbSample("program.fxp"));
  ASSERT_TRUE(r.Identify());
  ASSERT_TRUE(r.Analyse());
  EXPECT_EQ(r.Driver.FoundSize, 1500);
  EXPECT_EQ(r.Detail("Filesize"), "1500");
  // FFFFFFFF + 25 is past 4 GiB, not a wrapped 24 (the sweep bounds it by the volume).
  std::vector<uint8_t> b = {0xFE, 0xF2, 0xFF, 0x20, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  TDriverRun<TFOXDriver> huge(b);
  ASSERT_TRUE(huge.Analyse());
  EXPECT_EQ(huge.Driver.FoundSize, int64_t{0xFFFFFFFF} + 25);
  TDriverRun<TFOXDriver> cut(Truncated(b, 12));
  EXPECT_TRUE(cut.Driver.MayMatch(b.data(), 12) == false);
  EXPECT_FALSE(cut.Identify());
  EXPECT_FALSE(cut.Analyse());
  b[3] = 0x21;
  TDriverRun<TFOXDriver> other(b);
  EXPECT_FALSE(other.Identify());
}

}  // namespace
