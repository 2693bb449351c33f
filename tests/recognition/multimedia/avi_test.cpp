// The AVI driver on a file from ffmpeg and on crafted headers.
#include <gtest/gtest.h>

#include "recognition/multimedia/avi.h"
#include "media.h"

namespace {

TEST(AVIDriver, Identity) {
  TAVIDriver d;
  EXPECT_EQ(d.Info.Name, "AVI Driver");
  EXPECT_EQ(d.Info.ShortName, "Avi");
  EXPECT_EQ(d.Info.Extension, "avi");
  EXPECT_EQ(d.Info.MaxSize, 10485760);
  EXPECT_EQ(d.Info.ImageIndex, 27);
  EXPECT_EQ(d.Category, dcMultimedia);
  EXPECT_FALSE(d.Info.Selected);
  EXPECT_EQ(d.Priority, 1);
}

TEST(AVIDriver, FfmpegFile) {
  const std::vector<uint8_t> b = Media("avi-ffmpeg.avi");
  TDriverRun<TAVIDriver> r(b);
  ASSERT_TRUE(r.Identify());
  ASSERT_TRUE(r.Analyse());
  EXPECT_EQ(r.Driver.FoundSize, r.Size());
  EXPECT_EQ(r.Detail("Height"), "48");
  EXPECT_EQ(r.Detail("Width"), "64");
  EXPECT_EQ(r.Detail("Frames"), "10");
  EXPECT_EQ(r.Detail("Duration(s)"), "0.4");
  ExpectMayMatchAgrees<TAVIDriver>(b, "ffmpeg");
}

TEST(AVIDriver, LongDurationAndLargeRiffSize) {
  std::vector<uint8_t> b = Media("avi-ffmpeg.avi");
  ASSERT_GE(b.size(), 128u);
  PutLE32(b, 32, 40000);       // microseconds per frame
  PutLE32(b, 32 + 16, 108000);  // frames
  PutLE32(b, 4, 0xFFFFFFFF);
  TDriverRun<TAVIDriver> r(b);
  ASSERT_TRUE(r.Analyse());
  EXPECT_EQ(r.Detail("Duration(s)"), "4320");
  EXPECT_EQ(r.Driver.FoundSize, int64_t{0xFFFFFFFF} + 8);  // no 32-bit wrap
}

TEST(AVIDriver, ShortAndForeignHeads) {
  const std::vector<uint8_t> b = Media("avi-ffmpeg.avi");
  ASSERT_GE(b.size(), 128u);
  // The main header cut short: identified, but no analysis.
  TDriverRun<TAVIDriver> cut(Truncated(b, 60));
  EXPECT_TRUE(cut.Identify());
  EXPECT_FALSE(cut.Analyse());
  EXPECT_EQ(cut.Driver.Details.Count(), 0);
  for (size_t at : {0u, 8u, 12u, 24u}) {
    std::vector<uint8_t> c = b;
    c[at] ^= 0x20;
    TDriverRun<TAVIDriver> r(c);
    EXPECT_FALSE(r.Identify()) << at;
  }
  // Identify leaves the size of an earlier file alone.
  TDriverRun<TAVIDriver> r(b);
  r.Driver.FoundSize = 77;
  ASSERT_TRUE(r.Identify());
  EXPECT_EQ(r.Driver.FoundSize, 77);
}

}  // namespace
