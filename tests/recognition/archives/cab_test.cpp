// The Cabinet driver: cabinets of gcab (stored and compressed) sized by their header with one
// row per file entry; a cabinet missing entries; a size of 0; member times.
#include <gtest/gtest.h>

#include <algorithm>

#include "archivetest.h"
#include "platform/bytes.h"
#include "platform/codepage.h"
#include "recognition/archives/cab.h"

namespace {

TEST(CABDriver, Identity) {
  TCABDriver d;
  EXPECT_EQ(d.Info.Name, "CAB Driver");
  EXPECT_EQ(d.Info.ShortName, "Cab");
  EXPECT_EQ(d.Info.ImageIndex, 48);
  EXPECT_EQ(d.Info.MaxSize, 10485760);
}

TEST(CABDriver, WrittenCabinets) {
  for (const char* name : {"cab-stored.cab", "cab-zip.cab"}) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> b = ArchiveSample(name);
    const int64_t size = static_cast<int64_t>(b.size());
    b.resize(b.size() + 512, 0);
    TDriverRun<TCABDriver> r(b);
    ASSERT_TRUE(r.Identify());
    ASSERT_TRUE(r.Analyse());
    EXPECT_FALSE(r.Driver.Damaged);
    EXPECT_EQ(r.Driver.FoundSize, size);
    EXPECT_EQ(Column(r.Driver.Details.Contents, 0), MemberList(name));
    EXPECT_EQ(r.Detail("Files"), "3");
    EXPECT_EQ(r.Detail("Folders"), "1");
    EXPECT_EQ(Column(r.Driver.Details.Contents, 2)[0], "15");
    EXPECT_EQ(Column(r.Driver.Details.Contents, 3)[0], " ");
    // gcab stores local times of whole seconds: 23:59:58 stays 23:59.
    EXPECT_EQ(Column(r.Driver.Details.Contents, 1)[0],
              FormatDriverDate(EncodeDateTime(2023, 11, 30, 23, 59, 58, 0)));
  }
}

// gcab gives a name that is not ASCII the attribute _A_NAME_IS_UTF (0x80) and writes it in UTF-8;
// a name without it is in the writer's code page, taken as Shift-JIS. A flagged name that is no
// UTF-8 shows '?' where it cannot be read.
TEST(CABDriver, NamesAreUtf8WhereTheirAttributeSaysSo) {
  std::vector<std::string> expected;
  for (const std::string& line : MemberList("cab-utf8.cab")) expected.push_back(Utf8ToAnsi(line));
  ASSERT_EQ(expected, (std::vector<std::string>{"hello.txt", "\x93\xFA\x96\x7B.txt"}));  // 日本.txt
  const std::string utf8 = "\xE6\x97\xA5\xE6\x9C\xAC.txt";
  struct TCase {
    const char* What;
    std::string Stored;  // 10 bytes, 0-padded
    bool Flag;
    std::string Shown;
  } cases[] = {
      {"as gcab wrote it", utf8, true, expected[1]},
      {"Shift-JIS without the attribute", std::string("\x93\xFA\x96\x7B.txt\0\0", 10), false, expected[1]},
      {"Shift-JIS with the attribute", std::string("\x93\xFA\x96\x7B.txt\0\0", 10), true, "???{.txt"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    std::vector<uint8_t> b = ArchiveSample("cab-utf8.cab");
    const std::vector<uint8_t> name(utf8.begin(), utf8.end());
    auto at = std::search(b.begin(), b.end(), name.begin(), name.end());
    ASSERT_NE(at, b.end());
    std::copy(c.Stored.begin(), c.Stored.end(), at);
    const size_t attributes = static_cast<size_t>(at - b.begin()) - 2;  // the entry's last field
    ASSERT_EQ(GetLE16(&b[attributes]), 0xA0);  // archive, name is UTF-8
    if (!c.Flag) b[attributes] = 0x20;
    TDriverRun<TCABDriver> r(b);
    ASSERT_TRUE(r.Analyse());
    EXPECT_FALSE(r.Driver.Damaged);
    EXPECT_EQ(Column(r.Driver.Details.Contents, 0), (std::vector<std::string>{"hello.txt", c.Shown}));
  }
}

TEST(CABDriver, FewerEntriesThanCounted) {
  // Three entries announced, the cabinet cut behind the first.
  std::vector<uint8_t> b = ArchiveSample("cab-stored.cab");
  const uint32_t first = GetLE32(&b[16]);
  TDriverRun<TCABDriver> c(Truncated(ArchiveSample("cab-stored.cab"), first + 16 + 10 + 8));
  ASSERT_TRUE(c.Analyse());
  EXPECT_TRUE(c.Driver.Damaged);
  EXPECT_EQ(Column(c.Driver.Details.Contents, 0), (std::vector<std::string>{"hello.txt"}));
}

TEST(CABDriver, SizeZeroIsNoFind) {
  std::vector<uint8_t> b = ArchiveSample("cab-stored.cab");
  b[8] = b[9] = b[10] = b[11] = 0;
  TDriverRun<TCABDriver> r(b);
  EXPECT_TRUE(r.Identify());
  EXPECT_FALSE(r.Analyse());
  EXPECT_EQ(r.Driver.FoundSize, 0);
}

TEST(CABDriver, MemberTimes) {
  // Entry dates and times patched into the first entry: 40 seconds keep hour and minute; a
  // time past 23:59:59 becomes midnight; an impossible date gives 1980-01-01.
  const uint16_t day = (44 << 9) | (3 << 5) | 5;  // 2024-03-05
  struct Case {
    uint16_t date, time;
    TDateTime expected;
  } cases[] = {
      {day, (10 << 11) | (20 << 5) | 20, EncodeDateTime(2024, 3, 5, 10, 20, 40, 0)},
      {day, (24 << 11) | (20 << 5), EncodeDateTime(2024, 3, 5, 0, 0, 0, 0)},
      {(44 << 9) | (2 << 5) | 30, 0, EncodeDateTime(1980, 1, 1, 0, 0, 0, 0)},
      {(51 << 9) | (2 << 5) | 3, 0, EncodeDateTime(1980, 1, 1, 0, 0, 0, 0)},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b = ArchiveSample("cab-stored.cab");
    const uint32_t first = GetLE32(&b[16]);
    b[first + 10] = c.date & 0xFF, b[first + 11] = c.date >> 8;
    b[first + 12] = c.time & 0xFF, b[first + 13] = c.time >> 8;
    TDriverRun<TCABDriver> r(b);
    ASSERT_TRUE(r.Analyse());
    EXPECT_EQ(Column(r.Driver.Details.Contents, 1)[0], FormatDriverDate(c.expected));
  }
}

}  // namespace
