// The LZH driver: archives of jlha with header levels 0, 1 and 2 sized to their end byte with
// one row per member; extended headers too short to hold themselves; cut archives.
#include <gtest/gtest.h>

#include "archivetest.h"
#include "recognition/archives/lzh.h"

namespace {

TEST(LZHDriver, Identity) {
  TLZHDriver d;
  EXPECT_EQ(d.Info.Name, "LZH Driver");
  EXPECT_EQ(d.Info.ShortName, "LZH");
  EXPECT_EQ(d.Info.MaxSize, 10485760);
}

TEST(LZHDriver, WrittenArchives) {
  const std::string date = FormatDriverDate(EncodeDateTime(2024, 3, 5, 10, 20, 40, 0));
  for (const char* name : {"lzh-level0.lzh", "lzh-level1.lzh", "lzh-level2.lzh"}) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> b = ArchiveSample(name);
    const int64_t size = static_cast<int64_t>(b.size());
    b.resize(b.size() + 512, 0);
    TDriverRun<TLZHDriver> r(b);
    ASSERT_TRUE(r.Identify());
    ASSERT_TRUE(r.Analyse());
    EXPECT_EQ(r.Driver.FoundSize, size);
    EXPECT_EQ(Column(r.Driver.Details.Contents, 0), MemberList(name));
    EXPECT_EQ(r.Detail("Files"), "3");
    EXPECT_EQ(Column(r.Driver.Details.Contents, 2),
              (std::vector<std::string>{"15", "13893", "3000"}));
    // Level 2 carries no DOS time stamp: a blank date column.
    const bool level2 = std::string(name) == "lzh-level2.lzh";
    EXPECT_EQ(Column(r.Driver.Details.Contents, 1)[1], level2 ? " " : date);
  }
}

TEST(LZHDriver, ExtendedHeaderTooShortEndsTheWalk) {
  std::vector<uint8_t> b = ArchiveSample("lzh-level2.lzh");
  // The first extended header's size: 2, which cannot hold size and type.
  const size_t first = 21 + 3;
  ASSERT_EQ(b[first], 5);
  for (uint8_t s : {0, 1, 2}) {
    if (s == 0) continue;
    b[first] = s;
    TDriverRun<TLZHDriver> r(b);
    ASSERT_TRUE(r.Analyse());
    EXPECT_EQ(r.Detail("Files"), "0");
    EXPECT_LE(r.Driver.FoundSize, static_cast<int64_t>(first + 2));
  }
  // Level 1: a next-header size below 3 likewise.
  std::vector<uint8_t> one = ArchiveSample("lzh-level1.lzh");
  const size_t next = 21 + 1 + 9 + 3;  // behind name "hello.txt", CRC and OS
  ASSERT_EQ(one[next], 5);
  one[next] = 1;
  TDriverRun<TLZHDriver> r(one);
  ASSERT_TRUE(r.Analyse());
  EXPECT_EQ(r.Detail("Files"), "0");
}

TEST(LZHDriver, CutArchiveAndZeroTimeStamp) {
  std::vector<uint8_t> b = ArchiveSample("lzh-level0.lzh");
  b[15] = b[16] = b[17] = b[18] = 0;
  TDriverRun<TLZHDriver> r(Truncated(b, 100));
  ASSERT_TRUE(r.Analyse());
  EXPECT_EQ(Columns(r.Driver.Details.Contents.at(0))[1], " ");
  // The second member's data reaches past the cut: the walk ends there.
  EXPECT_EQ(r.Detail("Files"), "2");
}

}  // namespace
