// The SQL Server driver: the page walk over header, free-space, empty and data pages, and two
// data files stored back to back measured one by one.
#include <gtest/gtest.h>

#include "dbsamples.h"
#include "recognition/databases/mssql.h"

namespace {

std::vector<uint8_t> Page(uint8_t Type) {
  std::vector<uint8_t> p(8192, 0x55);
  std::fill(p.begin(), p.begin() + 96, 0);
  p[0] = 1;
  p[1] = Type;
  p[24] = 9;
  p[36] = 1;
  return p;
}

std::vector<uint8_t> File(std::initializer_list<int> Types) {
  std::vector<uint8_t> b;
  for (int t : Types) {
    std::vector<uint8_t> p = t < 0 ? std::vector<uint8_t>(8192, 0) : Page(static_cast<uint8_t>(t));
    b.insert(b.end(), p.begin(), p.end());
  }
  return b;
}

TEST(SQLDriver, Identity) {
  TSQLDriver d;
  EXPECT_EQ(d.Info.Name, "MS-SQL Server Driver");
  EXPECT_EQ(d.Info.ShortName, "MS-SQL");
  EXPECT_EQ(d.Info.MaxSize, 20971520);
  EXPECT_EQ(d.Info.ImageIndex, 37);
  EXPECT_TRUE(d.SkipFound);
}

TEST(SQLDriver, Sample) {
  TDriverRun<TSQLDriver> r(DbSample("sqlserver.mdf"));
  ASSERT_TRUE(r.Identify());
  ASSERT_TRUE(r.Analyse());
  EXPECT_EQ(r.Driver.FoundSize, 73728);
  EXPECT_EQ(r.Detail("Filesize"), "73728");
}

TEST(SQLDriver, Walk) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int64_t size;
    bool result;
  } cases[] = {
      {"nine pages", File({15, 11, 8, 9, 1, 1, 1, 1, 1}), 9 * 8192, true},
      {"eight pages are not enough", File({15, 1, 1, 1, 1, 1, 1, 1}), 8 * 8192, false},
      {"empty pages passed over", File({15, -1, -1, 1, 1, 1, 1, 1, 1}), 9 * 8192, true},
      {"second file header", File({15, 1, 1, 1, 1, 1, 1, 1, 1, 15, 1, 1}), 9 * 8192, true},
      {"type 19 ends", File({15, 1, 1, 1, 1, 1, 1, 1, 1, 19, 1}), 9 * 8192, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TDriverRun<TSQLDriver> r(c.bytes);
    ASSERT_TRUE(r.Identify());
    EXPECT_EQ(r.Analyse(), c.result);
    EXPECT_EQ(r.Driver.FoundSize, c.size);
  }
  // A free-space page cut short counts and ends the walk.
  std::vector<uint8_t> b = File({15, 1, 1, 1, 1, 1, 1, 1, 1, 11, 1});
  b.resize(9 * 8192 + 4000);
  TDriverRun<TSQLDriver> cut(b);
  EXPECT_TRUE(cut.Analyse());
  EXPECT_EQ(cut.Driver.FoundSize, 10 * 8192);
}

TEST(SQLDriver, HeaderTest) {
  for (size_t at : {7, 10, 11, 13, 18, 19, 21}) {
    SCOPED_TRACE(at);
    std::vector<uint8_t> b = Page(15);
    b[at] = 1;
    TDriverRun<TSQLDriver> r(b);
    EXPECT_FALSE(r.Identify());
    EXPECT_FALSE(r.Driver.MayMatch(b.data(), 64));
  }
  std::vector<uint8_t> b = Page(1);
  TDriverRun<TSQLDriver> data(b);
  EXPECT_FALSE(data.Identify());
  TDriverRun<TSQLDriver> shortHeader(Truncated(Page(15), 95));
  EXPECT_FALSE(shortHeader.Identify());
  // Object id and file id must not be zero for a page to count.
  b = File({15, 1, 1, 1, 1, 1, 1, 1, 1});
  b[8192 * 4 + 36] = 0;
  TDriverRun<TSQLDriver> r(b);
  r.Analyse();
  EXPECT_EQ(r.Driver.FoundSize, 4 * 8192);
}

}  // namespace
