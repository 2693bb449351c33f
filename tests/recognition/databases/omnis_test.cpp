// The Omnis driver: the page walk and its details, the 4 KiB threshold, and a name length that
// reaches past the page.
#include <gtest/gtest.h>

#include "dbsamples.h"
#include "recognition/databases/omnis.h"

namespace {

// Pages of 512 bytes: page 0 with the version mark and the page count, the others marked 0.
std::vector<uint8_t> Omnis(int Pages, uint8_t Mark = '*') {
  std::vector<uint8_t> b(static_cast<size_t>(Pages) * 512, 'x');
  const uint8_t start[12] = {Mark, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1};
  std::copy(start, start + 12, b.begin());
  b[82] = 0;
  b[83] = static_cast<uint8_t>(Pages);
  b[510] = b[511] = 0xFF;
  for (int p = 1; p < Pages; ++p) b[p * 512 + 510] = b[p * 512 + 511] = 0;
  return b;
}

TEST(OMNISDriver, Identity) {
  TOMNISDriver d;
  EXPECT_EQ(d.Info.Name, "Omnis Database Driver");
  EXPECT_EQ(d.Info.ShortName, "Omnis");
  EXPECT_EQ(d.Info.ExtensionList, "df1;lbr;ohf;lbs");
  EXPECT_EQ(d.Info.MaxSize, 20971520);
  EXPECT_EQ(d.Info.ImageIndex, 66);
  EXPECT_TRUE(d.SkipFound);
  EXPECT_EQ(d.Category, dcDatabases);
}

TEST(OMNISDriver, Sample) {
  TDriverRun<TOMNISDriver> r(DbSample("omnis.df1"));
  ASSERT_TRUE(r.Identify());
  ASSERT_TRUE(r.Analyse());
  EXPECT_EQ(r.Driver.FoundSize, 6144);
  EXPECT_EQ(r.Detail("Version"), "7");
  EXPECT_EQ(r.Detail("ID"), "CUSTOMERS");
  EXPECT_EQ(r.Detail("Number of Pages"), "12");
  EXPECT_EQ(r.Detail("Expected Size"), "6144");
  EXPECT_EQ(r.Detail("Recovered Size"), "6144");
}

TEST(OMNISDriver, PagesAndThreshold) {
  struct Case {
    int pages;
    bool quick, result;
  } cases[] = {{8, false, false}, {8, true, true}, {9, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pages);
    TDriverRun<TOMNISDriver> r(Omnis(c.pages, ','));
    ASSERT_TRUE(r.Identify());
    EXPECT_EQ(r.Analyse(c.quick), c.result);
    EXPECT_EQ(r.Driver.FoundSize, c.pages * 512);
    EXPECT_EQ(r.Detail("Version"), "Studio");
  }
  // A page whose two marker bytes differ, or hold another value, ends the walk.
  std::vector<uint8_t> b = Omnis(12);
  b[9 * 512 + 511] = 129;
  TDriverRun<TOMNISDriver> r(b);
  r.Analyse();
  EXPECT_EQ(r.Driver.FoundSize, 9 * 512);
  b[9 * 512 + 510] = b[9 * 512 + 511] = 128;
  TDriverRun<TOMNISDriver> other(b);
  other.Analyse();
  EXPECT_EQ(other.Driver.FoundSize, 9 * 512);
  // Without the version page's marker there is no page count.
  b = Omnis(10);
  b[510] = b[511] = 0;
  TDriverRun<TOMNISDriver> noCount(b);
  EXPECT_FALSE(noCount.Identify());
  noCount.Analyse();
  EXPECT_EQ(noCount.Detail("Number of Pages"), "0");
  EXPECT_EQ(noCount.Driver.FoundSize, 5120);
}

// A name length of 255 would read 255 bytes from 453, far past the 512-byte page: the name
// stops at the page's marker pair.
TEST(OMNISDriver, NameBoundedByThePage) {
  std::vector<uint8_t> b = Omnis(10);
  b[512 + 510] = b[512 + 511] = 253;
  b[512 + 452] = 255;
  for (int i = 453; i < 510; ++i) b[512 + i] = 'A' + (i % 26);
  b[1024] = 'Z';  // the next page's first byte is not part of the name
  TDriverRun<TOMNISDriver> r(b);
  ASSERT_TRUE(r.Analyse());
  EXPECT_EQ(r.Detail("ID").size(), 57u);
  EXPECT_EQ(r.Detail("ID").back(), 'A' + (509 % 26));
  // Control bytes are left out of the name.
  b[512 + 452] = 4;
  b[512 + 454] = 0x07;
  TDriverRun<TOMNISDriver> ctl(b);
  ASSERT_TRUE(ctl.Analyse());
  EXPECT_EQ(ctl.Detail("ID").size(), 3u);
}

TEST(OMNISDriver, HeaderTest) {
  std::vector<uint8_t> b = Omnis(10);
  for (size_t at : {0, 1, 5, 9, 10, 11, 510, 511}) {
    SCOPED_TRACE(at);
    std::vector<uint8_t> c = b;
    c[at] = 0x42;
    TDriverRun<TOMNISDriver> r(c);
    EXPECT_FALSE(r.Identify());
  }
  TDriverRun<TOMNISDriver> r(Truncated(b, 511));
  EXPECT_FALSE(r.Identify());
}

}  // namespace
