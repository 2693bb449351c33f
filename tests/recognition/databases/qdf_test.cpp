// The Quicken driver: the block walk of old files and its block count, the fixed size of
// newer versions.
#include <gtest/gtest.h>

#include "dbsamples.h"
#include "recognition/databases/qdf.h"

namespace {

std::vector<uint8_t> Qdf(uint16_t Version, size_t Length) {
  std::vector<uint8_t> b(Length, 0x33);
  const uint8_t sig[4] = {0xAC, 0x9E, 0xBD, 0x8F};
  std::copy(sig, sig + 4, b.begin());
  PutLE16(b, 6, Version);
  return b;
}

TEST(QDFDriver, Identity) {
  TQDFDriver d;
  EXPECT_EQ(d.Info.Name, "Quicken QDF Driver");
  EXPECT_EQ(d.Info.ShortName, "Quicken");
  EXPECT_EQ(d.Info.MaxSize, 10485760);
  EXPECT_EQ(d.Info.ImageIndex, 54);
}

TEST(QDFDriver, Sample) {
  TDriverRun<TQDFDriver> r(DbSample("quicken.qdf"));
  ASSERT_TRUE(r.Identify());
  ASSERT_TRUE(r.Analyse());
  EXPECT_EQ(r.Driver.FoundSize, 8192);
  EXPECT_EQ(r.Detail("Version"), "7.5 and earlier");
  EXPECT_FALSE(r.Driver.Damaged);
  EXPECT_EQ(r.Detail("Original Filesize"), "");
}

TEST(QDFDriver, Versions) {
  struct Case {
    uint16_t version;
    bool identified;
    const char* text;
  } cases[] = {{2, true, "2000"}, {4, true, "2002"}, {3, true, ""}, {9, true, ""}, {10, false, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    TDriverRun<TQDFDriver> r(Qdf(c.version, 100));
    EXPECT_EQ(r.Identify(), c.identified);
    if (!c.identified) continue;
    EXPECT_TRUE(r.Analyse());
    EXPECT_EQ(r.Driver.FoundSize, 10485760);
    EXPECT_EQ(r.Detail("Version"), c.text);
  }
}

TEST(QDFDriver, BlockCount) {
  std::vector<uint8_t> b = Qdf(1, 4096);
  for (size_t at : {1024, 2048}) {
    PutLE16(b, at, 3);
    PutLE16(b, at + 2, 1);
  }
  PutLE16(b, 3072, 10);  // kind 10 ends the walk
  PutLE16(b, 16, 3);
  TDriverRun<TQDFDriver> r(b);
  EXPECT_TRUE(r.Analyse());
  EXPECT_EQ(r.Driver.FoundSize, 3072);
  EXPECT_FALSE(r.Driver.Damaged);
  PutLE16(b, 16, 40);
  TDriverRun<TQDFDriver> damaged(b);
  EXPECT_TRUE(damaged.Analyse());
  EXPECT_TRUE(damaged.Driver.Damaged);
  EXPECT_EQ(damaged.Detail("Original Filesize"), "40960");
  // No block after the header.
  TDriverRun<TQDFDriver> bare(Qdf(0, 1024));
  EXPECT_FALSE(bare.Analyse());
  EXPECT_EQ(bare.Driver.FoundSize, 1024);
  TDriverRun<TQDFDriver> cut(Qdf(0, 17));
  EXPECT_FALSE(cut.Analyse());
  EXPECT_EQ(cut.Driver.FoundSize, 1024);
}

}  // namespace
