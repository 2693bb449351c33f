// The RAR driver: archives of one and two stored members built from RAR's published layout,
// sized to their end-of-archive block; cut and crafted block chains.
#include <gtest/gtest.h>

#include <algorithm>

#include "archivetest.h"
#include "recognition/archives/rar.h"

namespace {

TEST(RARDriver, Identity) {
  TRARDriver d;
  EXPECT_EQ(d.Info.Name, "RAR Driver");
  EXPECT_EQ(d.Info.ShortName, "Rar");
  EXPECT_EQ(d.Info.ImageIndex, 31);
  EXPECT_EQ(d.Info.MaxSize, 20971520);
}

TEST(RARDriver, TwoMembers) {
  std::vector<uint8_t> b = ArchiveSample("rar4-two.rar");
  const int64_t size = static_cast<int64_t>(b.size());
  b.resize(b.size() + 512, 0);
  TDriverRun<TRARDriver> r(b);
  ASSERT_TRUE(r.Identify());
  ASSERT_TRUE(r.Analyse());
  // The end-of-archive block is the last 7 bytes.
  EXPECT_EQ(r.Driver.FoundSize, size);
  EXPECT_EQ(r.Detail("Files"), "2");
  ASSERT_EQ(r.Driver.Details.Contents.size(), 2u);
  EXPECT_EQ(r.Driver.Details.Contents[0],
            "hello.txt\t" + FormatDriverDate(EncodeDateTime(2023, 11, 30, 23, 59, 58, 0)) + "\t15\t15");
  EXPECT_EQ(Column(r.Driver.Details.Contents, 0), (std::vector<std::string>{"hello.txt", "numbers.txt"}));
  EXPECT_EQ(Column(r.Driver.Details.Contents, 2), (std::vector<std::string>{"15", "13893"}));

  TDriverRun<TRARDriver> one(ArchiveSample("rar4-one.rar"));
  ASSERT_TRUE(one.Analyse());
  EXPECT_EQ(one.Driver.FoundSize, one.Size());
  EXPECT_EQ(one.Detail("Files"), "1");
}

TEST(RARDriver, CutAndCraftedChains) {
  const std::vector<uint8_t> b = ArchiveSample("rar4-two.rar");
  // A file header cut inside its 25 fields: the walk ends there, no garbage row.
  TDriverRun<TRARDriver> cut(Truncated(b, 20 + 7 + 10));
  ASSERT_TRUE(cut.Analyse());
  EXPECT_EQ(cut.Detail("Files"), "0");
  EXPECT_TRUE(cut.Driver.Details.Contents.empty());
  EXPECT_EQ(cut.Driver.FoundSize, 27);
  // Marker only: no archive header, no walk.
  TDriverRun<TRARDriver> marker(Truncated(b, 12));
  ASSERT_TRUE(marker.Analyse());
  EXPECT_EQ(marker.Driver.FoundSize, 0);
  EXPECT_EQ(marker.Detail("Files"), "0");
  // A block of head size 0 does not move the walk: it ends.
  std::vector<uint8_t> loop(b.begin(), b.begin() + 20);
  loop.insert(loop.end(), {0, 0, 0x75, 0, 0, 0, 0});
  TDriverRun<TRARDriver> l(loop);
  ASSERT_TRUE(l.Analyse());
  EXPECT_EQ(l.Driver.FoundSize, 27);
}

// File headers of 32 bytes that each name 64 KiB: every header is counted, the rows stay
// within one record's bounds and end with the row saying the list was cut.
TEST(RARDriver, LongNamesKeepTheRowsSmall) {
  std::vector<uint8_t> b = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00,  // marker
                            0, 0, 0x73, 0, 0, 13, 0, 0, 0, 0, 0, 0, 0};  // archive header
  const int headers = 4000;
  for (int k = 0; k < headers; ++k) {
    std::vector<uint8_t> h(32, 0);
    h[2] = 0x74;  // file header of head size 32, nothing packed
    h[5] = 32;
    h[7 + 19] = 0xFF;  // name size 65535
    h[7 + 20] = 0xFF;
    b.insert(b.end(), h.begin(), h.end());
  }
  TDriverRun<TRARDriver> r(b);
  ASSERT_TRUE(r.Analyse());
  EXPECT_EQ(r.Detail("Files"), std::to_string(headers));
  EXPECT_EQ(r.Driver.FoundSize, 20 + 32 * headers);
  const std::vector<std::string>& rows = r.Driver.Details.Contents;
  ASSERT_FALSE(rows.empty());
  size_t bytes = 0;
  for (const std::string& row : rows) bytes += row.size();
  EXPECT_LE(bytes, TInformation::MaxContentBytes + sizeof InformationCutText);
  EXPECT_EQ(rows.back(), InformationCutText);
}

// RAR 5 blocks are not RAR 4 blocks: walked by their own layout to the end-of-archive block.
TEST(RARDriver, Rar5) {
  std::vector<uint8_t> b = ArchiveSample("rar5-two.rar");
  const int64_t size = static_cast<int64_t>(b.size());
  b.resize(b.size() + 512, 0);
  TDriverRun<TRARDriver> r(b);
  ASSERT_TRUE(r.Identify());
  ASSERT_TRUE(r.Analyse());
  EXPECT_EQ(r.Driver.FoundSize, size);
  EXPECT_EQ(r.Detail("Files"), "2");
  EXPECT_EQ(r.Driver.Details.Contents,
            (std::vector<std::string>{
                "hello.txt\t" + FormatDriverDate(EncodeDateTime(2023, 11, 30, 23, 59, 58, 0)) + "\t15\t15",
                "numbers.txt\t" + FormatDriverDate(EncodeDateTime(2024, 3, 5, 10, 20, 40, 0)) +
                    "\t13893\t13893"}));
  // Cut inside the second member's data: both rows, the walk ends where the end block of 8
  // bytes would stand.
  TDriverRun<TRARDriver> cut(Truncated(ArchiveSample("rar5-two.rar"), 200));
  ASSERT_TRUE(cut.Analyse());
  EXPECT_EQ(cut.Detail("Files"), "2");
  EXPECT_EQ(cut.Driver.FoundSize, size - 8);
  // Cut inside the first file header: no row.
  TDriverRun<TRARDriver> head(Truncated(ArchiveSample("rar5-two.rar"), 30));
  ASSERT_TRUE(head.Analyse());
  EXPECT_EQ(head.Detail("Files"), "0");
  EXPECT_EQ(head.Driver.FoundSize, 16);
}

// The sample with its member name "numbers.txt" replaced by Name (11 bytes); and the RAR 4 file
// header's flags ORed with Flags.
std::vector<uint8_t> Renamed(const char* Sample, const std::string& Name, uint16_t Flags = 0) {
  std::vector<uint8_t> b = ArchiveSample(Sample);
  const std::string old = "numbers.txt";
  EXPECT_EQ(Name.size(), old.size());
  auto at = std::search(b.begin(), b.end(), old.begin(), old.end());
  if (at == b.end()) {
    ADD_FAILURE() << "no numbers.txt in " << Sample;
    return b;
  }
  std::copy(Name.begin(), Name.end(), at);
  const size_t header = static_cast<size_t>(at - b.begin()) - 7 - 25;  // RAR 4: the block's start
  b[header + 3] |= Flags & 0xFF;
  b[header + 4] |= Flags >> 8;
  return b;
}

// RAR 5 names are UTF-8. A RAR 4 name is in the writer's code page unless its header's flag
// 0x200 says it is Unicode: then the name in the code page, a 0 byte and an encoded form of it;
// or, without a 0 byte, UTF-8. Names that are no UTF-8 show '?' where they cannot be read.
TEST(RARDriver, NamesInTheEncodingTheirHeadersGive) {
  const std::string nihon = "\xE6\x97\xA5\xE6\x9C\xAC";  // 日本 in UTF-8
  const std::string sjis = "\x93\xFA\x96\x7B";              // and in Shift-JIS
  struct TCase {
    const char* What;
    const char* Sample;
    std::string Stored;
    uint16_t Flags;
    std::string Shown;
  } cases[] = {
      {"RAR 5, UTF-8", "rar5-two.rar", nihon + "_.txt", 0, sjis + "_.txt"},
      {"RAR 5, no UTF-8", "rar5-two.rar", "\xFF" + sjis + "_.txt\xE6", 0, "????{_.txt?"},
      {"RAR 4, code page", "rar4-two.rar", sjis + "abc.txt", 0, sjis + "abc.txt"},
      {"RAR 4, Unicode as UTF-8", "rar4-two.rar", nihon + "_.txt", 0x200, sjis + "_.txt"},
      {"RAR 4, Unicode encoded", "rar4-two.rar", sjis + std::string(1, '\0') + "\x01\x02zz\x80\x81", 0x200,
       sjis},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TDriverRun<TRARDriver> r(Renamed(c.Sample, c.Stored, c.Flags));
    ASSERT_TRUE(r.Analyse());
    EXPECT_EQ(Column(r.Driver.Details.Contents, 0), (std::vector<std::string>{"hello.txt", c.Shown}));
    EXPECT_EQ(r.Driver.FoundSize, r.Size());
  }
}

}  // namespace
