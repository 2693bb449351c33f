// The SAS driver: the header test and the data set name.
#include <gtest/gtest.h>

#include <cstring>

#include "dbsamples.h"
#include "recognition/databases/sas.h"

namespace {

TEST(SASDriver, Identity) {
  TSASDriver d;
  EXPECT_EQ(d.Info.Name, "SAS Driver");
  EXPECT_EQ(d.Info.Extension, "sas7bdat");
  EXPECT_EQ(d.Info.ExtensionList, "");
  EXPECT_EQ(d.Info.MaxSize, 1024);
  EXPECT_EQ(d.Info.ImageIndex, 37);
}

TEST(SASDriver, Sample) {
  TDriverRun<TSASDriver> r(DbSample("sas.sas7bdat"));
  ASSERT_TRUE(r.Identify());
  ASSERT_TRUE(r.Analyse());
  EXPECT_EQ(r.Driver.FoundSize, 1048576);
  EXPECT_EQ(r.Detail("Filename"), "CLASS");
}

TEST(SASDriver, HeaderAndName) {
  std::vector<uint8_t> b = DbSample("sas.sas7bdat");
  for (size_t at : {0, 5, 11, 12, 15}) {
    SCOPED_TRACE(at);
    std::vector<uint8_t> c = b;
    c[at] ^= 1;
    TDriverRun<TSASDriver> r(c);
    EXPECT_FALSE(r.Identify());
    EXPECT_FALSE(r.Driver.MayMatch(c.data(), 64));
  }
  TDriverRun<TSASDriver> cut(Truncated(b, 155));
  EXPECT_FALSE(cut.Identify());
  // Control characters and blanks at both ends are cut; without "SAS FILE" there is no name.
  std::memcpy(&b[92], "\t  MY DATA\x01", 11);
  TDriverRun<TSASDriver> trimmed(b);
  ASSERT_TRUE(trimmed.Analyse());
  EXPECT_EQ(trimmed.Detail("Filename"), "MY DATA");
  b[84] = 'X';
  TDriverRun<TSASDriver> unnamed(b);
  ASSERT_TRUE(unnamed.Analyse());
  EXPECT_FALSE(unnamed.Driver.Details.ValueOf("Filename").size());
}

}  // namespace
