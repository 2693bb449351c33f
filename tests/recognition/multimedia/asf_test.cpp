// The ASF driver on files from ffmpeg and on crafted object sizes.
#include <gtest/gtest.h>

#include "platform/bytes.h"
#include "recognition/multimedia/asf.h"
#include "media.h"

namespace {

TEST(ASFDriver, Identity) {
  TASFDriver d;
  EXPECT_EQ(d.Info.Name, "WMV Driver");
  EXPECT_EQ(d.Info.ShortName, "ASF-WMV-WMA");
  EXPECT_EQ(d.Info.ExtensionList, "asf;wma;wmv;asx");
  EXPECT_EQ(d.Info.ImageIndex, 27);
}

TEST(ASFDriver, FfmpegFiles) {
  for (const char* f : {"asf-ffmpeg.wmv", "asf-ffmpeg.wma"}) {
    SCOPED_TRACE(f);
    const std::vector<uint8_t> b = Media(f);
    TDriverRun<TASFDriver> r(b);
    ASSERT_TRUE(r.Identify());
    ExpectMayMatchAgrees<TASFDriver>(b, f);
    ASSERT_TRUE(r.Analyse());
    EXPECT_EQ(r.Driver.FoundSize, r.Size());
    EXPECT_FALSE(r.Driver.Damaged);
    EXPECT_EQ(r.Driver.Details.ValueOf("Error"), "");
    EXPECT_EQ(r.Detail("Duration (s)"), "0.51");
    // ffmpeg's bit-exact output dates the file at the Unix epoch.
    EXPECT_NE(r.Detail("Creation Time").find("1970  12:00 AM"), std::string::npos);
  }
}

TEST(ASFDriver, ObjectSizes) {
  const std::vector<uint8_t> b = Media("asf-ffmpeg.wma");
  ASSERT_GE(b.size(), 128u);
  const uint32_t headerSize = GetLE32(b.data() + 16);
  // A data object of size 0, or whose low 32 bits are 0, ends the walk behind the header.
  for (uint64_t size : {uint64_t{0}, uint64_t{23}, uint64_t{1} << 32}) {
    std::vector<uint8_t> c = b;
    PutLE32(c, headerSize + 16, static_cast<uint32_t>(size));
    PutLE32(c, headerSize + 20, static_cast<uint32_t>(size >> 32));
    TDriverRun<TASFDriver> r(c);
    ASSERT_TRUE(r.Analyse()) << size;
    EXPECT_EQ(r.Driver.FoundSize, headerSize) << size;
    EXPECT_TRUE(r.Driver.Damaged) << size;
    EXPECT_EQ(r.Detail("Error"), "Filesizes do not match by:" +
                                     std::to_string(static_cast<int64_t>(b.size()) - headerSize));
  }
  // A header whose first sub-object is not the file properties: the found size is negated.
  std::vector<uint8_t> c = b;
  c[30] ^= 0xFF;
  TDriverRun<TASFDriver> r(c);
  ASSERT_TRUE(r.Analyse());
  EXPECT_EQ(r.Driver.Details.ValueOf("Duration (s)"), "");
  EXPECT_EQ(r.Detail("Error"), "Filesizes do not match by:-" + std::to_string(b.size()));
  // The header object alone, cut short: its size reaches past the end.
  TDriverRun<TASFDriver> cut(Truncated(b, 24));
  ASSERT_TRUE(cut.Identify());
  ASSERT_TRUE(cut.Analyse());
  EXPECT_EQ(cut.Driver.FoundSize, headerSize);
  EXPECT_TRUE(cut.Driver.Damaged);
}

}  // namespace
