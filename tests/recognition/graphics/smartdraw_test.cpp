// The SmartDraw driver: the closing sequence ends the file; quick analysis takes 1 MiB.
#include <gtest/gtest.h>

#include <vector>

#include "recognition/graphics/smartdraw.h"
#include "../samples.h"

namespace {

TEST(SDDriver, Identity) {
  TSDDriver d;
  EXPECT_EQ(d.Info.Name, "SmartDraw Driver");
  EXPECT_EQ(d.Info.ShortName, "SmartDraw");
  EXPECT_EQ(d.Info.ExtensionList, "sdr;sdt");
  EXPECT_EQ(d.Info.ImageIndex, 57);
}

TEST(SDDriver, EndSequence) {
  std::vector<uint8_t> b = Sample("sdr-smartdraw.sdr");
  const int64_t size = static_cast<int64_t>(b.size());
  b.resize(b.size() + 300, 0x40);
  TDriverRun<TSDDriver> r(b);
  ASSERT_TRUE(r.Identify());
  ASSERT_TRUE(r.Analyse());
  EXPECT_EQ(r.Driver.FoundSize, size);
  EXPECT_EQ(r.Detail("Version"), "6");

  TDriverRun<TSDDriver> quick(b);
  ASSERT_TRUE(quick.Analyse(true));
  EXPECT_EQ(quick.Driver.FoundSize, 1048576);

  TDriverRun<TSDDriver> cut(Truncated(Sample("sdr-smartdraw.sdr"), static_cast<size_t>(size - 1)));
  ASSERT_TRUE(cut.Identify());
  EXPECT_FALSE(cut.Analyse());
}

}  // namespace
