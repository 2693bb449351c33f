// The GZIP driver: files of gzip and Python's gzip module (OS byte 255), their details and the
// one row of a named file; every file is given 5 MB.
#include <gtest/gtest.h>

#include "archivetest.h"
#include "recognition/archives/gzip.h"

namespace {

TEST(GZIPDriver, Identity) {
  TGZIPDriver d;
  EXPECT_EQ(d.Info.Name, "GZIP Driver");
  EXPECT_EQ(d.Info.ShortName, "GZIP");
  EXPECT_EQ(d.Info.ExtensionList, "gz;gzip");
  EXPECT_EQ(d.Info.MaxSize, 32768);
  EXPECT_EQ(d.Info.PreviewKind, pkArchiveList);
}

TEST(GZIPDriver, WrittenFiles) {
  const std::string date = FormatDriverDate(EncodeDateTime(2024, 3, 5, 10, 20, 40, 0));
  struct Case {
    const char* file;
    std::string compression, os, filename, modified;
    size_t rows;
  } cases[] = {
      {"gz-noname.gz", "Maximum", "Unix", "", "", 0},
      {"gz-named.gz", "Maximum", "Unix", "numbers.txt", date, 1},
      {"gz-fast.gz", "Fastest", "Unix", "numbers.txt", date, 1},
      // Python writes OS 255, "unknown": a gzip file all the same, without the OS detail.
      {"gz-python.gz", "Maximum", "", "hello.txt", date, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TDriverRun<TGZIPDriver> r(ArchiveSample(c.file));
    ASSERT_TRUE(r.Identify());
    EXPECT_TRUE(r.Analyse());
    EXPECT_EQ(r.Driver.FoundSize, 5242880);
    EXPECT_EQ(r.Detail("Compression"), c.compression);
    EXPECT_EQ(r.Detail("OS"), c.os);
    EXPECT_EQ(r.Detail("Filename"), c.filename);
    EXPECT_EQ(r.Detail("Modified Time"), c.modified);
    ASSERT_EQ(r.Driver.Details.Contents.size(), c.rows);
    if (c.rows) EXPECT_EQ(r.Driver.Details.Contents[0], c.filename + "\t" + date + "\t-\t-");
  }
}

TEST(GZIPDriver, HeaderFields) {
  // Extra field, name with a tab, comment, header CRC; OS 20 is not known.
  std::vector<uint8_t> b = {0x1F, 0x8B, 8, 4 | 8 | 16 | 2, 0, 0, 0, 0, 0, 20, 3, 0, 'x', 'y', 'z',
                            'a', '\t', 'b', 0, 'n', 'o', 't', 'e', 0, 0xAA, 0xBB};
  TDriverRun<TGZIPDriver> r(b);
  ASSERT_TRUE(r.Identify());
  EXPECT_FALSE(r.Analyse());
  EXPECT_EQ(r.Driver.FoundSize, 5242880);
  EXPECT_EQ(r.Detail("OS"), "");
  EXPECT_EQ(r.Detail("Modified Time"), "");
  EXPECT_EQ(r.Detail("Filename"), "a\tb");
  EXPECT_EQ(r.Detail("Comment"), "note");
  ASSERT_EQ(r.Driver.Details.Contents.size(), 1u);
  EXPECT_EQ(Columns(r.Driver.Details.Contents[0])[0], "a b");
  EXPECT_EQ(Columns(r.Driver.Details.Contents[0]).size(), 4u);
}

TEST(GZIPDriver, ForeignHeaders) {
  for (std::vector<uint8_t> b : {std::vector<uint8_t>{0x1F, 0x8B, 9, 0, 0, 0, 0, 0, 0, 3},
                                 std::vector<uint8_t>{0x1F, 0x8B, 8, 32, 0, 0, 0, 0, 0, 3},
                                 std::vector<uint8_t>{0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0}}) {
    TDriverRun<TGZIPDriver> r(b);
    EXPECT_FALSE(r.Identify());
    EXPECT_FALSE(r.Driver.MayMatch(b.data(), static_cast<int64_t>(b.size())));
  }
}

}  // namespace
