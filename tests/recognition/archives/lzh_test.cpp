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

// An archive of one stored level-2 member "x" with the extended headers of Name (type 1) and,
// when CodePage is not negative, a code-page header (type 0x46) before or after it.
std::vector<uint8_t> Level2Member(const std::string& Name, int64_t CodePage, bool CodePageFirst) {
  std::vector<uint8_t> b = {0, 0, '-', 'l', 'h', '0', '-', 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0x20, 2,
                            0, 0, 'W'};  // CRC, OS
  auto name = [&] {
    b.push_back(static_cast<uint8_t>(Name.size() + 3));
    b.push_back(0);
    b.push_back(1);
    b.insert(b.end(), Name.begin(), Name.end());
  };
  auto codePage = [&] {
    if (CodePage < 0) return;
    b.insert(b.end(), {7, 0, 0x46});
    for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(CodePage >> (8 * k)));
  };
  if (CodePageFirst) codePage();
  name();
  if (!CodePageFirst) codePage();
  b.insert(b.end(), {0, 0});
  b[0] = static_cast<uint8_t>(b.size());  // the whole header
  b.push_back('x');
  b.push_back(0);  // the end of the archive
  return b;
}

// No LZH header says a name is UTF-8 but the code-page header (a Windows code page number,
// 65001 for UTF-8): names are read in the code page it gives, before or after the name header,
// and as stored (taken as Shift-JIS) without one. What is no UTF-8 shows '?'.
TEST(LZHDriver, NamesInTheCodePageTheirHeaderGives) {
  const std::string nihon = "\xE6\x97\xA5\xE6\x9C\xAC.txt";  // 日本.txt in UTF-8
  const std::string sjis = "\x93\xFA\x96\x7B.txt";              // and in Shift-JIS
  struct TCase {
    const char* What;
    std::string Stored;
    int64_t CodePage;
    bool First;
    std::string Shown;
  } cases[] = {
      {"UTF-8, code page after the name", nihon, 65001, false, sjis},
      {"UTF-8, code page before the name", nihon, 65001, true, sjis},
      {"no code page", sjis, -1, false, sjis},
      {"code page 932", sjis, 932, true, sjis},
      {"not UTF-8 despite the code page", sjis, 65001, false, "???{.txt"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const std::vector<uint8_t> b = Level2Member(c.Stored, c.CodePage, c.First);
    TDriverRun<TLZHDriver> r(b);
    ASSERT_TRUE(r.Identify());
    ASSERT_TRUE(r.Analyse());
    EXPECT_EQ(Column(r.Driver.Details.Contents, 0), std::vector<std::string>{c.Shown});
    EXPECT_EQ(r.Detail("Files"), "1");
    EXPECT_EQ(r.Driver.FoundSize, static_cast<int64_t>(b.size()));
  }
}

}  // namespace
