// The MPEG driver on streams from ffmpeg and on crafted start codes.
#include <gtest/gtest.h>

#include "recognition/multimedia/mpeg.h"
#include "media.h"

namespace {

TEST(MPEGDriver, Identity) {
  TMPEGDriver d;
  EXPECT_EQ(d.Info.Name, "MPEG Driver");
  EXPECT_EQ(d.Info.ShortName, "Mpeg");
  EXPECT_EQ(d.Info.ExtensionList, "mpg;mpeg;m1v");
  EXPECT_EQ(d.Info.MaxSize, 31457280);
  EXPECT_EQ(d.Info.ImageIndex, 32);
  EXPECT_EQ(d.Priority, 10);
}

TEST(MPEGDriver, FfmpegStreams) {
  struct TCase {
    const char* File;
    bool Identified;
  };
  // The DVD muxer writes 2,048-byte packs; the MPEG-1 system muxer puts a packet, not a pack
  // header, at 2,048; a video elementary stream starts with its sequence header.
  const TCase cases[] = {
      {"mpeg-ffmpeg.vob", true}, {"mpeg-ffmpeg.mpg", false}, {"mpeg-ffmpeg.m1v", true}};
  for (const TCase& c : cases) {
    const std::vector<uint8_t> b = Media(c.File);
    TDriverRun<TMPEGDriver> r(b);
    EXPECT_EQ(r.Identify(), c.Identified) << c.File;
    ExpectMayMatchAgrees<TMPEGDriver>(b, c.File);
    ASSERT_TRUE(r.Analyse(true));
    EXPECT_EQ(r.Driver.FoundSize, 10485760) << c.File;
  }
}

TEST(MPEGDriver, StartCodes) {
  std::vector<uint8_t> pack = {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 0, 0};
  std::vector<uint8_t> two = pack;
  two.resize(2048);
  Append(two, pack);
  std::vector<uint8_t> seq = {0, 0, 1, 0xB3, 4, 0, 0x30, 0x13, 0xFF, 0xFF, 0xE0, 0x18};
  std::vector<uint8_t> gop = seq;
  gop[3] = 0xB8;
  struct TCase {
    const char* What;
    std::vector<uint8_t> Bytes;
    bool Identified;
  };
  const TCase cases[] = {
      {"pack alone", pack, false},        {"two packs", two, true},
      {"sequence header", seq, true},     {"other start code", gop, false},
      {"short", Truncated(seq, 11), false},
  };
  for (const TCase& c : cases) {
    TDriverRun<TMPEGDriver> r(c.Bytes);
    EXPECT_EQ(r.Identify(), c.Identified) << c.What;
    ExpectMayMatchAgrees<TMPEGDriver>(c.Bytes, c.What);
  }
}

}  // namespace
