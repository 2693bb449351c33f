// The TAR driver: ustar, GNU and pax archives of GNU tar sized exactly (end marker and record
// padding included) with one row per header, and the octal fields.
#include <gtest/gtest.h>

#include <cstring>

#include "archivetest.h"
#include "recognition/archives/tar.h"

namespace {

// A header block of a member of Size bytes (octal text as given) with the ustar magic.
std::vector<uint8_t> Header(const std::string& Name, const char* Size) {
  std::vector<uint8_t> h(512, 0);
  std::memcpy(h.data(), Name.data(), Name.size());
  std::memcpy(&h[124], Size, std::strlen(Size));
  std::memcpy(&h[136], "14571570770", 11);
  std::memcpy(&h[257], "ustar\0" "00", 8);
  return h;
}

TEST(TARDriver, Identity) {
  TTARDriver d;
  EXPECT_EQ(d.Info.Name, "TAR Driver");
  EXPECT_EQ(d.Info.ShortName, "TAR");
  EXPECT_EQ(d.Info.MaxSize, 10485760);
  EXPECT_EQ(d.Info.PreviewKind, pkArchiveList);
}

TEST(TARDriver, WrittenArchives) {
  for (const char* name : {"tar-ustar.tar", "tar-gnu.tar", "tar-pax.tar"}) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> b = ArchiveSample(name);
    const int64_t size = static_cast<int64_t>(b.size());
    b.resize(b.size() + 20480, 0);  // zero free space behind it
    TDriverRun<TTARDriver> r(b);
    ASSERT_TRUE(r.Identify());
    ASSERT_TRUE(r.Analyse());
    EXPECT_EQ(r.Driver.FoundSize, size);
    // Every member's header is a row: pax and GNU add rows of their own for long names.
    std::vector<std::string> rows = Column(r.Driver.Details.Contents, 0);
    std::vector<std::string> members = MemberList(name);
    for (const std::string& m : members)
      if (m.size() < 100) EXPECT_NE(std::find(rows.begin(), rows.end(), m), rows.end()) << m;
    EXPECT_EQ(r.Detail("Files"), std::to_string(rows.size()));
    if (std::string(name) == "tar-ustar.tar") EXPECT_EQ(rows, members);
  }
}

TEST(TARDriver, RowsShowTheSpaceTaken) {
  std::vector<uint8_t> b = Header("empty", "00000000000");
  for (const auto& [name, size, blocks] :
       {std::tuple<std::string, const char*, int>{"one", "00000001001", 3}, {"x", "00000001001", 3}}) {
    std::vector<uint8_t> h = Header(name, size);
    b.insert(b.end(), h.begin(), h.end());
    b.resize(b.size() + (blocks - 1) * 512, 'd');
  }
  TDriverRun<TTARDriver> r(b);
  ASSERT_TRUE(r.Analyse());
  // 0 bytes: one block; 513 bytes: three; no end marker, nothing more.
  EXPECT_EQ(Column(r.Driver.Details.Contents, 2), (std::vector<std::string>{"512", "1536", "1536"}));
  EXPECT_EQ(Column(r.Driver.Details.Contents, 3), Column(r.Driver.Details.Contents, 2));
  EXPECT_EQ(r.Driver.FoundSize, 512 + 1536 + 1536);
  EXPECT_EQ(Columns(r.Driver.Details.Contents[0])[1],
            FormatDriverDate(EncodeDateTime(2024, 3, 5, 10, 20, 40, 0)));
}

// The two zero blocks of the end marker and the zero padding up to a whole record of 10,240
// bytes belong to the archive, also when the marker begins in one record and ends in the next.
TEST(TARDriver, EndMarkerAndRecordPadding) {
  struct TCase {
    const char* Size;   // the member's size field (octal)
    int64_t Members;    // header and data blocks
    int64_t Expected;   // found size with zero free space behind
  };
  for (const TCase& c : {TCase{"00000010640", 10 * 512, 10240},    // 4,512 bytes: marker fits
                         TCase{"00000021450", 19 * 512, 20480},    // 9,000 bytes: marker straddles
                         TCase{"00000023000", 20 * 512, 20480}}) { // 9,728 bytes: marker in the next
    SCOPED_TRACE(c.Size);
    std::vector<uint8_t> b = Header("member", c.Size);
    b.resize(static_cast<size_t>(c.Members), 'd');
    b.resize(static_cast<size_t>(c.Members + 40960), 0);
    TDriverRun<TTARDriver> r(b);
    ASSERT_TRUE(r.Analyse());
    EXPECT_EQ(r.Driver.FoundSize, c.Expected);
    // Other data right behind the record does not belong to it.
    b.resize(static_cast<size_t>(c.Expected));
    b.resize(b.size() + 4096, 'x');
    TDriverRun<TTARDriver> t(b);
    ASSERT_TRUE(t.Analyse());
    EXPECT_EQ(t.Driver.FoundSize, c.Expected);
  }
}

TEST(TARDriver, InvalidSizeFieldEndsTheWalk) {
  std::vector<uint8_t> b = Header("first", "00000000001");
  b.resize(1024, 0);
  std::vector<uint8_t> bad = Header("second", "00000000008");
  b.insert(b.end(), bad.begin(), bad.end());
  TDriverRun<TTARDriver> r(b);
  ASSERT_TRUE(r.Analyse());
  EXPECT_EQ(r.Driver.FoundSize, 1024);
  EXPECT_EQ(r.Detail("Files"), "1");
  // A first header that is invalid: nothing found.
  TDriverRun<TTARDriver> n(bad);
  EXPECT_TRUE(n.Identify());
  EXPECT_FALSE(n.Analyse());
  EXPECT_EQ(n.Detail("Files"), "");
}

TEST(TARDriver, ControlCharactersInNamesBecomeBlanks) {
  std::vector<uint8_t> b = Header("\t a\tb\r\n", "00000000000");
  TDriverRun<TTARDriver> r(b);
  ASSERT_TRUE(r.Analyse());
  EXPECT_EQ(Columns(r.Driver.Details.Contents[0])[0], "a b");
  EXPECT_EQ(Columns(r.Driver.Details.Contents[0]).size(), 4u);
}

}  // namespace
