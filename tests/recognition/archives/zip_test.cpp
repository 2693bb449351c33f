// The ZIP driver: archives written by zip (stored, deflated, many members, a comment, written to
// a pipe with data descriptors, ZIP64) sized exactly with their member rows; short and cut
// archives; names with control characters; the preview list.
#include <gtest/gtest.h>

#include "archivetest.h"
#include "platform/bytes.h"
#include "platform/codepage.h"
#include "recognition/archives/zip.h"

namespace {

struct TList : TPreviewList {
  void Clear() override { Items.clear(); }
  void AddItem(const std::string& Caption, const std::vector<std::string>& SubItems) override {
    Items.push_back(Caption);
    Subs.push_back(SubItems);
  }
  std::vector<std::string> Items;
  std::vector<std::vector<std::string>> Subs;
};

TEST(ZIPDriver, Identity) {
  TZIPDriver d;
  EXPECT_EQ(d.Info.Name, "ZIP Driver");
  EXPECT_EQ(d.Info.ShortName, "Zip");
  // ZIP itself, and the formats built on the container, which keep their names on save.
  EXPECT_EQ(d.Info.ExtensionList.rfind("zip;jar;", 0), 0u);
  for (const char* ext : {";docx;", ";xlsx;", ";pptx;", ";odt;", ";ods;", ";odp;", ";epub;", ";apk;"})
    EXPECT_NE((d.Info.ExtensionList + ";").find(ext), std::string::npos) << ext;
  EXPECT_EQ(d.Info.MaxSize, 20971520);
  EXPECT_EQ(d.Info.PreviewKind, pkDriverList);
  EXPECT_TRUE(d.Info.Selected);
}

TEST(ZIPDriver, WrittenArchivesAreSizedExactlyWithTheirMembers) {
  for (const char* name : {"zip-stored.zip", "zip-deflated.zip", "zip-many.zip", "zip-comment.zip",
                           "zip-streamed.zip", "zip-streamed-stdin.zip", "zip-zip64.zip"}) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> b = ArchiveSample(name);
    const int64_t size = static_cast<int64_t>(b.size());
    // Free space behind the archive must not be taken in.
    b.resize(b.size() + 4096, 0);
    TDriverRun<TZIPDriver> r(b);
    ASSERT_TRUE(r.Identify());
    ASSERT_TRUE(r.Analyse());
    EXPECT_EQ(r.Driver.FoundSize, size);
    EXPECT_FALSE(r.Driver.Damaged);
    EXPECT_TRUE(r.Driver.SkipFound);
    const std::vector<std::string> members = MemberList(name);
    EXPECT_EQ(Column(r.Driver.Details.Contents, 0), members);
    EXPECT_EQ(r.Detail("Files"), std::to_string(members.size()));
    EXPECT_EQ(r.Detail("Files in Central Dir"), std::to_string(members.size()));
    EXPECT_EQ(r.Detail("Needs Repairing"), "");
  }
}

TEST(ZIPDriver, SizesOfStreamedAndZip64MembersComeFromDescriptorsAndExtraFields) {
  struct Case {
    const char* file;
    std::vector<std::string> sizes;
  } cases[] = {
      {"zip-streamed-stdin.zip", {"8893"}},  // seq 1 2000
      {"zip-streamed.zip", {"15", "13893", "3000"}},
      {"zip-zip64.zip", {"15", "13893"}},
      {"zip-stored.zip", {"15", "13893", "480"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TDriverRun<TZIPDriver> r(ArchiveSample(c.file));
    ASSERT_TRUE(r.Analyse());
    EXPECT_EQ(Column(r.Driver.Details.Contents, 2), c.sizes);
    for (const std::string& p : Column(r.Driver.Details.Contents, 3)) EXPECT_FALSE(p.empty());
  }
  TDriverRun<TZIPDriver> s(ArchiveSample("zip-stored.zip"));
  ASSERT_TRUE(s.Analyse());
  EXPECT_EQ(Column(s.Driver.Details.Contents, 3), Column(s.Driver.Details.Contents, 2));
  EXPECT_EQ(Columns(s.Driver.Details.Contents[0])[1].substr(0, 11),
            FormatDriverDate(EncodeDateTime(2023, 11, 30, 0, 0, 0, 0)).substr(0, 11));
}

// Flag bit 3 with the sizes also in the local header: the data descriptor behind the data is
// 12, 16, 20 or 24 bytes long (with or without its signature, 32- or 64-bit sizes); the walk
// steps over the one that is there.
TEST(ZIPDriver, DataDescriptorsOfEveryLength) {
  const std::vector<uint8_t> b = ArchiveSample("zip-deflated.zip");
  const uint32_t packed = GetLE32(&b[18]);
  const size_t dataEnd = 30 + GetLE16(&b[26]) + GetLE16(&b[28]) + packed;
  for (size_t length : {12u, 16u, 20u, 24u}) {
    SCOPED_TRACE(length);
    std::vector<uint8_t> d(length, 0);
    if (length == 16 || length == 24) d[0] = 'P', d[1] = 'K', d[2] = 7, d[3] = 8;
    std::vector<uint8_t> z(b.begin(), b.begin() + static_cast<long>(dataEnd));
    z[6] |= 8;
    z.insert(z.end(), d.begin(), d.end());
    z.insert(z.end(), b.begin() + static_cast<long>(dataEnd), b.end());
    z.resize(z.size() + 100, 0);
    TDriverRun<TZIPDriver> r(z);
    ASSERT_TRUE(r.Analyse());
    EXPECT_FALSE(r.Driver.Damaged);
    EXPECT_EQ(r.Driver.FoundSize, static_cast<int64_t>(b.size() + length));
    EXPECT_EQ(Column(r.Driver.Details.Contents, 0), MemberList("zip-deflated.zip"));
  }
}

TEST(ZIPDriver, CommentIsOneLine) {
  TDriverRun<TZIPDriver> r(ArchiveSample("zip-comment.zip"));
  ASSERT_TRUE(r.Analyse());
  EXPECT_EQ(r.Detail("Comment"), "A comment  on two lines");
}

TEST(ZIPDriver, CutArchives) {
  const std::vector<uint8_t> b = ArchiveSample("zip-deflated.zip");
  // Cut inside the central directory: the local headers are all there, the central count is not.
  size_t central = 0;
  for (size_t i = 0; i + 4 <= b.size(); ++i)
    if (GetLE32(&b[i]) == 0x02014B50) {
      central = i;
      break;
    }
  ASSERT_GT(central, 0u);
  struct Case {
    const char* what;
    size_t length;
    bool answer;
    std::string files, inCentral, repair;
  } cases[] = {
      {"inside the second central header", central + 46 + 9 + 50, true, "4", "2", "Yes"},
      {"inside the first local header", 20, true, "1", "0", "Yes"},
      {"signature only", 4, true, "1", "0", "Yes"},
      {"three bytes", 3, false, "0", "0", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TDriverRun<TZIPDriver> r(Truncated(b, c.length));
    EXPECT_EQ(r.Analyse(), c.answer && c.length >= 30);
    EXPECT_TRUE(r.Driver.Damaged);
    EXPECT_FALSE(r.Driver.SkipFound);
    if (c.length >= 30) {
      EXPECT_EQ(r.Detail("Files"), c.files);
      EXPECT_EQ(r.Detail("Files in Central Dir"), c.inCentral);
      EXPECT_EQ(r.Detail("Needs Repairing"), c.repair);
    } else {
      // A local header cut short gives no member and no sizes to walk by.
      EXPECT_EQ(r.Detail("Files"), "0");
    }
  }
}

TEST(ZIPDriver, StreamedArchiveWithoutItsDescriptorIsDamagedNotTiny) {
  std::vector<uint8_t> b = ArchiveSample("zip-streamed-stdin.zip");
  b.resize(2000);  // inside the data of the only member
  TDriverRun<TZIPDriver> r(b);
  EXPECT_TRUE(r.Analyse());
  EXPECT_TRUE(r.Driver.Damaged);
  EXPECT_EQ(r.Driver.FoundSize, 2000);
}

// Streamed members whose data no descriptor follows: each ends where the next member's local
// header starts, the walk goes on from there, and the archive is damaged.
TEST(ZIPDriver, StreamedMembersWithoutDescriptorsEndAtTheNextMember) {
  std::vector<uint8_t> b;
  const int members = 3;
  for (int k = 0; k < members; ++k) {
    std::vector<uint8_t> h(512, 'x');
    std::fill(h.begin(), h.begin() + 30, 0);
    h[0] = 0x50, h[1] = 0x4B, h[2] = 0x03, h[3] = 0x04;
    h[4] = 20;
    h[6] = 8;  // sizes follow the data
    h[26] = 1;  // name length
    h[30] = static_cast<uint8_t>('a' + k);
    b.insert(b.end(), h.begin(), h.end());
  }
  TDriverRun<TZIPDriver> r(b);
  EXPECT_TRUE(r.Analyse());
  EXPECT_TRUE(r.Driver.Damaged);
  EXPECT_EQ(Column(r.Driver.Details.Contents, 0), (std::vector<std::string>{"a", "b", "c"}));
  // The last member's data runs to the end of what can be seen: its size is not known.
  EXPECT_EQ(Column(r.Driver.Details.Contents, 3), (std::vector<std::string>{"481", "481", ""}));
  EXPECT_EQ(r.Driver.FoundSize, static_cast<int64_t>(b.size()));
}

TEST(ZIPDriver, ControlCharactersInNames) {
  std::vector<uint8_t> b = ArchiveSample("zip-stored.zip");
  b[30 + 2] = 0x0A;  // "he\nlo.txt"
  TDriverRun<TZIPDriver> r(b);
  ASSERT_TRUE(r.Analyse());
  EXPECT_TRUE(r.Driver.Damaged);
  EXPECT_EQ(Columns(r.Driver.Details.Contents[0])[0], "");
  EXPECT_EQ(Columns(r.Driver.Details.Contents[0]).size(), 4u);
  EXPECT_EQ(Column(r.Driver.Details.Contents, 0)[1], "numbers.txt");
}

// Python's zipfile (like every current writer) stores a non-ASCII name in UTF-8 and sets flag
// bit 11; a name without the flag is in the writer's code page, Shift-JIS here. Both come out as
// the same code page 932 text, in the rows and in the preview list. A flagged name that is no
// UTF-8 shows '?' for what cannot be read.
TEST(ZIPDriver, NamesAreUtf8WhereFlagBit11SaysSoElseShiftJis) {
  std::vector<std::string> expected;
  for (const std::string& line : MemberList("zip-utf8.zip")) expected.push_back(Utf8ToAnsi(line));
  ASSERT_EQ(expected, (std::vector<std::string>{"data/\x93\xfa\x96\x7b.txt", "readme.txt"}));  // 日本
  for (const char* name : {"zip-utf8.zip", "zip-sjis.zip"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> b = ArchiveSample(name);
    EXPECT_EQ(GetLE16(&b[6]) & 0x800, std::string(name) == "zip-utf8.zip" ? 0x800 : 0);
    TDriverRun<TZIPDriver> r(b);
    ASSERT_TRUE(r.Analyse());
    EXPECT_FALSE(r.Driver.Damaged);
    EXPECT_EQ(Column(r.Driver.Details.Contents, 0), expected);
    TList list;
    ASSERT_TRUE(r.Driver.FillPreview(&list));
    EXPECT_EQ(list.Items, expected);
  }
  // Not UTF-8 despite the flag: Shift-JIS bytes, a lone continuation byte, a sequence cut short.
  std::vector<uint8_t> b = ArchiveSample("zip-sjis.zip");
  b[7] |= 0x08;  // flag bit 11 in the first local header
  TDriverRun<TZIPDriver> bad(b);
  ASSERT_TRUE(bad.Analyse());
  EXPECT_EQ(Column(bad.Driver.Details.Contents, 0)[0], "data/???{.txt");  // 7B is '{'
  b = ArchiveSample("zip-utf8.zip");
  b[30 + 5] = 0x80;   // 日 (E6 97 A5) loses its first byte: three bytes that start nothing
  b[30 + 10] = 'x';   // 本 (E6 9C AC) ends after two bytes
  TDriverRun<TZIPDriver> cut(b);
  ASSERT_TRUE(cut.Analyse());
  EXPECT_EQ(Column(cut.Driver.Details.Contents, 0)[0], "data/?????x.txt");
}

TEST(ZIPDriver, PreviewListsTheLocalHeaders) {
  TDriverRun<TZIPDriver> r(ArchiveSample("zip-deflated.zip"));
  TList list;
  list.Items = {"stale"};
  ASSERT_TRUE(r.Driver.FillPreview(&list));
  EXPECT_EQ(list.Items, MemberList("zip-deflated.zip"));
  ASSERT_EQ(list.Subs.size(), 4u);
  EXPECT_EQ(list.Subs[1][1], "13893");
  EXPECT_EQ(list.Subs[3][1], "");  // empty.txt
  struct TGrid : TPreviewGrid {
    void SetColCount(int32_t) override {}
    void SetRowCount(int32_t) override {}
    void SetFixedCols(int32_t) override {}
    void SetFixedRows(int32_t) override {}
    void SetColWidth(int32_t, int32_t) override {}
    void SetCell(int32_t, int32_t, const std::string&) override {}
  } grid;
  EXPECT_FALSE(r.Driver.FillPreview(&grid));
}

TEST(ZIPDriver, ForeignBytes) {
  TDriverRun<TZIPDriver> r(std::vector<uint8_t>{'P', 'K', 5, 6, 0, 0});
  EXPECT_FALSE(r.Identify());
  const uint8_t head[4] = {'P', 'K', 3, 4};
  EXPECT_TRUE(r.Driver.MayMatch(head, 4));
  EXPECT_FALSE(r.Driver.MayMatch(head, 3));
}

}  // namespace
