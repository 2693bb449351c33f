// The two fixed-size picture types: GUE maps and PaperPort files.
#include <gtest/gtest.h>

#include <vector>

#include "recognition/graphics/gue.h"
#include "recognition/graphics/paperport.h"
#include "samples.h"

namespace {

TEST(GUEDriver, SignatureAndFixedSize) {
  TDriverRun<TGUEDriver> r(Sample("gue-map.gue"));
  EXPECT_EQ(r.Driver.Info.Name, "GUE Driver");
  EXPECT_EQ(r.Driver.Info.ExtensionList, "gue;gmp");
  EXPECT_EQ(r.Driver.Info.PreviewKind, pkNone);
  EXPECT_EQ(r.Driver.Info.ImageIndex, 80);
  ASSERT_TRUE(r.Identify());
  ASSERT_TRUE(r.Analyse());
  EXPECT_EQ(r.Driver.FoundSize, 65536);
  EXPECT_EQ(r.Driver.Details.Count(), 0);
  std::vector<uint8_t> b = Sample("gue-map.gue");
  b[7] = 0x0E;
  TDriverRun<TGUEDriver> bad(b);
  EXPECT_FALSE(bad.Identify());
  TDriverRun<TGUEDriver> shortFile(Truncated(Sample("gue-map.gue"), 7));
  EXPECT_FALSE(shortFile.Identify());
}

TEST(PAPERDriver, SignaturesAndFixedSize) {
  EXPECT_EQ(TPAPERDriver().Info.Extension, "max");
  EXPECT_EQ(TPAPERDriver().Info.ImageIndex, 93);
  struct Case {
    const char* bytes;
    bool result;
  } cases[] = {{"ViGA", true}, {"ViGE", true}, {"ViGF", true}, {"ViGB", false},
               {"vigf", false}, {"ViG", false}};
  for (const Case& c : cases) {
    std::string s = c.bytes;
    TDriverRun<TPAPERDriver> r(std::vector<uint8_t>(s.begin(), s.end()));
    EXPECT_EQ(r.Identify(), c.result) << c.bytes;
  }
  TDriverRun<TPAPERDriver> r(Sample("paperport.max"));
  ASSERT_TRUE(r.Identify());
  ASSERT_TRUE(r.Analyse());
  EXPECT_EQ(r.Driver.FoundSize, 1048576);
}

}  // namespace
