// The Access and Money drivers: Jet 3 and Jet 4 page sizes, the page walk, Money's walk from
// 61,440 and its damaged mark.
#include <gtest/gtest.h>

#include <cstring>

#include "dbsamples.h"
#include "recognition/databases/access.h"
#include "recognition/databases/money.h"

namespace {

std::vector<uint8_t> Jet(const char* Engine, uint8_t Version, int64_t Length) {
  std::vector<uint8_t> b(static_cast<size_t>(Length), 0x77);
  const uint8_t start[4] = {0, 1, 0, 0};
  std::memcpy(b.data(), start, 4);
  std::memcpy(b.data() + 4, Engine, 15);
  b[20] = Version;
  return b;
}

TEST(JetDrivers, Identity) {
  TACCESSDriver a;
  EXPECT_EQ(a.Info.Name, "Access Driver");
  EXPECT_EQ(a.Info.Extension, "mdb");
  EXPECT_EQ(a.Info.MaxSize, 10485760);
  EXPECT_EQ(a.Info.ImageIndex, 36);
  EXPECT_TRUE(a.SkipFound);
  TMoneyDriver m;
  EXPECT_EQ(m.Info.Name, "MS-Money Driver");
  EXPECT_EQ(m.Info.Description, "Microsoft Money");
  EXPECT_EQ(m.Info.Extension, "mny");
  EXPECT_EQ(m.Info.ImageIndex, 58);
  EXPECT_FALSE(m.SkipFound);
}

TEST(JetDrivers, Samples) {
  struct Case {
    const char* file;
    int64_t size;
  } cases[] = {{"jet3.mdb", 12288}, {"jet4.mdb", 20480}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TDriverRun<TACCESSDriver> r(DbSample(c.file));
    ASSERT_TRUE(r.Identify());
    ASSERT_TRUE(r.Analyse());
    EXPECT_EQ(r.Driver.FoundSize, c.size);
    TDriverRun<TMoneyDriver> other(DbSample(c.file));
    EXPECT_FALSE(other.Identify());
  }
  TDriverRun<TMoneyDriver> m(DbSample("money.mny"));
  ASSERT_TRUE(m.Identify());
  ASSERT_TRUE(m.Analyse());
  EXPECT_EQ(m.Driver.FoundSize, 73728);
  EXPECT_FALSE(m.Driver.Damaged);
  TDriverRun<TACCESSDriver> access(DbSample("money.mny"));
  EXPECT_FALSE(access.Identify());
}

TEST(JetDrivers, HeaderTest) {
  std::vector<uint8_t> b = Jet("Standard Jet DB", 1, 64);
  TDriverRun<TACCESSDriver> ok(b);
  EXPECT_TRUE(ok.Identify());
  for (size_t at : {0, 1, 3, 4, 18, 20}) {
    SCOPED_TRACE(at);
    std::vector<uint8_t> c = b;
    c[at] = 2;
    TDriverRun<TACCESSDriver> r(c);
    EXPECT_FALSE(r.Identify());
    EXPECT_FALSE(r.Driver.MayMatch(c.data(), 64));
  }
}

TEST(JetDrivers, PageWalk) {
  // One page alone is no database; two are.
  std::vector<uint8_t> b = Jet("Standard Jet DB", 0, 2048);
  TDriverRun<TACCESSDriver> one(b);
  EXPECT_FALSE(one.Analyse());
  EXPECT_EQ(one.Driver.FoundSize, 2048);
  b.resize(3 * 2048 + 100, 0x77);
  b[2048] = 0;
  b[2049] = 0;   // an unused page counts
  b[4096] = 9;
  b[4097] = 1;   // page type 9
  b[6144] = 1;   // a page cut short: its two bytes arrive and count
  b[6145] = 1;
  TDriverRun<TACCESSDriver> r(b);
  EXPECT_TRUE(r.Analyse());
  EXPECT_EQ(r.Driver.FoundSize, 4 * 2048);
  b[4096] = 6;   // type 6 is none
  TDriverRun<TACCESSDriver> stop(b);
  EXPECT_TRUE(stop.Analyse());
  EXPECT_EQ(stop.Driver.FoundSize, 2 * 2048);
}

TEST(JetDrivers, MoneyWithoutValidPage) {
  std::vector<uint8_t> b = Jet("MSISAM Database", 0, 70000);
  TDriverRun<TMoneyDriver> r(b);
  ASSERT_TRUE(r.Identify());
  EXPECT_TRUE(r.Analyse());
  EXPECT_EQ(r.Driver.FoundSize, 61440);
  EXPECT_TRUE(r.Driver.Damaged);
  EXPECT_EQ(r.Detail("Corrupted"), "Yes");
  TDriverRun<TMoneyDriver> shortFile(Jet("MSISAM Database", 0, 100));
  EXPECT_TRUE(shortFile.Analyse());
  EXPECT_EQ(shortFile.Driver.FoundSize, 61440);
}

}  // namespace
