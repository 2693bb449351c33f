// The COREL Draw driver: a RIFF file of form CDR9, and other RIFF forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recognition/graphics/coreldraw.h"
#include "../samples.h"

namespace {

TEST(CORELDriver, Identity) {
  TCORELDriver d;
  EXPECT_EQ(d.Info.Name, "COREL Draw Driver");
  EXPECT_EQ(d.Info.ShortName, "COREL");
  EXPECT_EQ(d.Info.Extension, "cdr");
  EXPECT_EQ(d.Info.MaxSize, 1024);
  EXPECT_EQ(d.Info.ImageIndex, 65);
}

TEST(CORELDriver, RiffForms) {
  std::vector<uint8_t> b = Sample("cdr-riff.cdr");
  const int64_t size = static_cast<int64_t>(b.size());
  b.resize(1024, 0);
  TDriverRun<TCORELDriver> r(b);
  ASSERT_TRUE(r.Identify());
  ASSERT_TRUE(r.Analyse());
  EXPECT_EQ(r.Driver.FoundSize, size);
  EXPECT_EQ(r.Detail("Version"), "9");

  const std::string wave = "RIFF\x24\0\0\0WAVEfmt ";
  TDriverRun<TCORELDriver> other(std::vector<uint8_t>(wave.begin(), wave.end()));
  EXPECT_FALSE(other.Identify());
}

}  // namespace
