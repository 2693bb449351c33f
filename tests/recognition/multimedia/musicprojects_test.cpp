// The Sibelius, Logic Audio and Fruity Loops drivers on files built from their published
// layouts.
#include <gtest/gtest.h>

#include "recognition/multimedia/flp.h"
#include "recognition/multimedia/lso.h"
#include "recognition/multimedia/sib.h"
#include "media.h"

namespace {

TEST(SIBDriver, SignatureAndFixedSize) {
  TSIBDriver d;
  EXPECT_EQ(d.Info.Name, "SIB Driver");
  EXPECT_EQ(d.Info.ExtensionList, "sib;lib");
  EXPECT_EQ(d.Info.MaxSize, 1024);
  const std::vector<uint8_t> b = Media("sib-layout.sib");
  ASSERT_GE(b.size(), 10u);
  TDriverRun<TSIBDriver> r(b);
  ASSERT_TRUE(r.Identify());
  ExpectMayMatchAgrees<TSIBDriver>(b, "sib");
  ASSERT_TRUE(r.Analyse());
  EXPECT_EQ(r.Driver.FoundSize, 262144);
  std::vector<uint8_t> c = b;
  c[9] = ' ';
  TDriverRun<TSIBDriver> n(c);
  EXPECT_FALSE(n.Identify());
}

TEST(LSODriver, SignatureAndFixedSize) {
  TLSODriver d;
  EXPECT_EQ(d.Info.Name, "LSO Driver");
  EXPECT_EQ(d.Info.Extension, "LSO");
  EXPECT_EQ(d.Info.ImageIndex, 98);
  const std::vector<uint8_t> b = Media("lso-layout.lso");
  TDriverRun<TLSODriver> r(b);
  r.Driver.FoundSize = 5;
  ASSERT_TRUE(r.Identify());
  EXPECT_EQ(r.Driver.FoundSize, 5);  // left as it was
  ASSERT_TRUE(r.Analyse());
  EXPECT_EQ(r.Driver.FoundSize, 1048576);
  TDriverRun<TLSODriver> s(Truncated(b, 3));
  EXPECT_FALSE(s.Identify());
}

TEST(FLPDriver, Project) {
  TFLPDriver d;
  EXPECT_EQ(d.Info.Name, "FLP Draw Driver");
  EXPECT_EQ(d.Info.PreviewKind, pkDetailsRTF);
  EXPECT_EQ(d.Info.MaxSize, 1048576);
  const std::vector<uint8_t> b = Media("flp-layout.flp");
  TDriverRun<TFLPDriver> r(b);
  ASSERT_TRUE(r.Identify());
  ExpectMayMatchAgrees<TFLPDriver>(b, "flp");
  ASSERT_TRUE(r.Analyse());
  EXPECT_EQ(r.Driver.FoundSize, r.Size());
  EXPECT_EQ(r.Detail("Version"), "9.1.0");
  EXPECT_EQ(r.Detail("Title"), "Test Song");
  ASSERT_EQ(r.Driver.Details.Contents.size(), 1u);
  EXPECT_EQ(r.Driver.Details.Contents[0], "{\\rtf1\\ansi Recovered song}");
  // The sector scan stops after the version.
  ASSERT_TRUE(r.Analyse(true));
  EXPECT_EQ(r.Driver.Details.Count(), 1);
  EXPECT_TRUE(r.Driver.Details.Contents.empty());
}

TEST(FLPDriver, CutAnywhere) {
  const std::vector<uint8_t> b = Media("flp-layout.flp");
  ASSERT_GE(b.size(), 24u);
  for (size_t len = 24; len <= b.size(); ++len) {
    TDriverRun<TFLPDriver> r(Truncated(b, len));
    ASSERT_TRUE(r.Identify()) << len;
    EXPECT_TRUE(r.Analyse()) << len;
    EXPECT_EQ(r.Driver.FoundSize, r.Size() + static_cast<int64_t>(b.size() - len)) << len;
  }
  std::vector<uint8_t> c = b;
  c[4] = 7;
  TDriverRun<TFLPDriver> n(c);
  EXPECT_FALSE(n.Identify());
}

}  // namespace
