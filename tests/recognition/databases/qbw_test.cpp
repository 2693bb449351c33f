// The QuickBooks driver: the header test and the fixed size.
#include <gtest/gtest.h>

#include "dbsamples.h"
#include "recognition/databases/qbw.h"

namespace {

TEST(QBWDriver, SampleAndHeader) {
  TQBWDriver d;
  EXPECT_EQ(d.Info.Name, "Quickbooks QBW Driver");
  EXPECT_EQ(d.Info.ImageIndex, 64);
  EXPECT_EQ(d.Info.MaxSize, 1024);
  std::vector<uint8_t> b = DbSample("quickbooks.qbw");
  TDriverRun<TQBWDriver> r(b);
  ASSERT_TRUE(r.Identify());
  ASSERT_TRUE(r.Analyse());
  EXPECT_EQ(r.Driver.FoundSize, 10485760);
  EXPECT_TRUE(r.Driver.Details.Count() == 0);
  for (size_t at : {4, 8, 96, 99}) {
    SCOPED_TRACE(at);
    std::vector<uint8_t> c = b;
    c[at] ^= 2;
    TDriverRun<TQBWDriver> other(c);
    EXPECT_FALSE(other.Identify());
  }
  TDriverRun<TQBWDriver> cut(Truncated(b, 99));
  EXPECT_FALSE(cut.Identify());
}

}  // namespace
