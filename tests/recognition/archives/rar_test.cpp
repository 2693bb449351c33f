// The RAR driver: archives of one and two stored members built from RAR's published layout,
// some with service blocks, old sub-blocks and large-size headers beside the members, sized to
// the end of their end-of-archive block; cut and crafted block chains.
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

// Archives with more than members between their headers: an archive comment and a recovery
// record stored as service blocks (0x7A), an old sub-block and recovery record with data behind
// their heads, file headers with the large-size flag (high 32 bits of both sizes before the
// name), an end block that carries its optional fields. Each is walked to the end of its
// end-of-archive block; only the members are rows and are counted.
TEST(RARDriver, BlocksBesideTheMembersAreWalked) {
  for (const char* sample :
       {"rar4-comment.rar", "rar4-recovery.rar", "rar4-old-blocks.rar", "rar4-large.rar", "rar4-end-fields.rar"}) {
    SCOPED_TRACE(sample);
    std::vector<uint8_t> b = ArchiveSample(sample);
    const int64_t size = static_cast<int64_t>(b.size());
    b.resize(b.size() + 512, 0);
    TDriverRun<TRARDriver> r(b);
    ASSERT_TRUE(r.Identify());
    ASSERT_TRUE(r.Analyse());
    EXPECT_EQ(r.Driver.FoundSize, size);
    EXPECT_EQ(r.Driver.HeldSize, size);
    EXPECT_EQ(r.Detail("Files"), "2");
    const std::vector<std::string>& rows = r.Driver.Details.Contents;
    EXPECT_EQ(Column(rows, 0), (std::vector<std::string>{"hello.txt", "notes.txt"}));
    EXPECT_EQ(Column(rows, 2), (std::vector<std::string>{"15", "480"}));
    EXPECT_EQ(Column(rows, 3), (std::vector<std::string>{"15", "480"}));
  }
}

// The high 32 bits of a large-size header count: the walk claims the member's full size past
// what the stream holds; keeps only the head it read; a size no disk can hold ends the walk at
// that header, for a member as for a service block.
TEST(RARDriver, LargeSizesUseTheirHighParts) {
  const std::vector<uint8_t> large = ArchiveSample("rar4-large.rar");
  const size_t first = 20;  // the first member's header: its head is 7 + 33 + "hello.txt"
  ASSERT_EQ(large[first + 2], 0x74);
  ASSERT_EQ(large[first + 5], 49);
  std::vector<uint8_t> b = large;
  PutLE32(b, first + 7 + 25, 1);  // packed: 4 GiB + 15
  PutLE32(b, first + 7 + 29, 2);  // unpacked: 8 GiB + 15
  TDriverRun<TRARDriver> r(b);
  ASSERT_TRUE(r.Analyse());
  EXPECT_EQ(r.Driver.FoundSize, 20 + 49 + (int64_t{1} << 32) + 15);
  EXPECT_EQ(r.Driver.HeldSize, 27);
  EXPECT_EQ(r.Detail("Files"), "1");
  EXPECT_EQ(r.Driver.Details.Contents,
            (std::vector<std::string>{"hello.txt\t" +
                                      FormatDriverDate(EncodeDateTime(2023, 11, 30, 23, 59, 58, 0)) +
                                      "\t8589934607\t4294967311"}));

  std::vector<uint8_t> huge = large;
  PutLE32(huge, first + 7 + 25, 0xFFFFFFFF);
  TDriverRun<TRARDriver> h(huge);
  ASSERT_TRUE(h.Analyse());
  EXPECT_EQ(h.Driver.FoundSize, 27);
  EXPECT_EQ(h.Detail("Files"), "0");
  EXPECT_TRUE(h.Driver.Details.Contents.empty());

  // The comment's service block with the large-size flag and a high part past any disk.
  std::vector<uint8_t> comment = ArchiveSample("rar4-comment.rar");
  ASSERT_EQ(comment[first + 2], 0x7A);
  comment[first + 4] |= 0x01;
  comment.insert(comment.begin() + first + 7 + 25, {0, 0, 0, 0xFF, 0, 0, 0, 0});
  comment[first + 5] += 8;
  TDriverRun<TRARDriver> c(comment);
  ASSERT_TRUE(c.Analyse());
  EXPECT_EQ(c.Driver.FoundSize, 27);
  EXPECT_EQ(c.Detail("Files"), "0");
}

// The end block ends the walk behind its head: its head size counts when it can be real (7 to
// 32 bytes), else the 7 bytes of the head.
TEST(RARDriver, EndBlockHeadSizes) {
  const std::vector<uint8_t> two = ArchiveSample("rar4-two.rar");
  const size_t end = two.size() - 7;
  ASSERT_EQ(two[end + 2], 0x7B);
  const struct {
    uint16_t HeadSize;
    int64_t Found;
  } cases[] = {{0, 7}, {5, 7}, {7, 7}, {13, 13}, {20, 20}, {32, 32}, {33, 7}, {65535, 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.HeadSize);
    std::vector<uint8_t> b = two;
    b[end + 5] = static_cast<uint8_t>(c.HeadSize);
    b[end + 6] = static_cast<uint8_t>(c.HeadSize >> 8);
    b.resize(b.size() + 64, 0);
    TDriverRun<TRARDriver> r(b);
    ASSERT_TRUE(r.Analyse());
    EXPECT_EQ(r.Driver.FoundSize, static_cast<int64_t>(end) + c.Found);
    EXPECT_EQ(r.Detail("Files"), "2");
  }
  // Cut inside the end block's fields: its end is claimed, only its head is held.
  const std::vector<uint8_t> fields = ArchiveSample("rar4-end-fields.rar");
  TDriverRun<TRARDriver> cut(Truncated(fields, fields.size() - 3));
  ASSERT_TRUE(cut.Analyse());
  EXPECT_EQ(cut.Driver.FoundSize, static_cast<int64_t>(fields.size()));
  EXPECT_EQ(cut.Driver.HeldSize, static_cast<int64_t>(fields.size()) - 6);
}

// Blocks behind the archive header whose sizes are only claimed: the walk moves past the data
// they claim or ends, but never stands still or wraps.
TEST(RARDriver, ClaimedBlockData) {
  const std::vector<uint8_t> start = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00,  // marker
                                      0, 0, 0x73, 0, 0, 13, 0, 0, 0, 0, 0, 0, 0};  // archive header
  const struct {
    const char* What;
    std::vector<uint8_t> Block;
    int64_t Found, Held;
  } cases[] = {
      {"old sub-block claiming 4 GiB", {0, 0, 0x77, 0, 0x80, 14, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 1, 0},
       20 + 14 + int64_t{0xFFFFFFFF}, 27},
      {"recovery record of no size", {0, 0, 0x78, 0, 0x80, 0, 0, 0, 0, 0, 0}, 27, 27},
      {"data size cut short", {0, 0, 0x78, 0, 0x80, 26, 0, 1, 2}, 27, 27},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    std::vector<uint8_t> b = start;
    b.insert(b.end(), c.Block.begin(), c.Block.end());
    TDriverRun<TRARDriver> r(b);
    ASSERT_TRUE(r.Analyse());
    EXPECT_EQ(r.Driver.FoundSize, c.Found);
    EXPECT_EQ(r.Driver.HeldSize, c.Held);
    EXPECT_EQ(r.Detail("Files"), "0");
  }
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
