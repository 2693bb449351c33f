// The MP3 driver on files from lame (tagged by id3v2) and on crafted frame streams: the
// sizes of MPEG-2 and MPEG-2.5 files, tags at both ends, the identification window of a
// sweep.
#include "recognition/multimedia/mp3.h"

#include <gtest/gtest.h>

#include "media.h"

namespace {

constexpr uint32_t L3v1_128_44k = 0xFFFB9000;   // 417 bytes
constexpr uint32_t L3v2_64_22k = 0xFFF38000;    // 208
constexpr uint32_t L3v2_64_22k_pad = 0xFFF38200;  // 209

void AddFrames(std::vector<uint8_t>& B, uint32_t Header, int Count) {
  TMPEGHeader h;
  ASSERT_TRUE(TMPEGAudio::DecodeHeader(Header, h));
  for (int i = 0; i < Count; ++i) {
    const size_t at = B.size();
    B.resize(at + h.FrameLength, 0x11);
    PutBE32(B, at, Header);
  }
}

// An ID3v2 header announcing Size bytes of tag behind it, and the tag's bytes.
std::vector<uint8_t> Id3v2(uint32_t Size) {
  std::vector<uint8_t> b = {'I', 'D', '3', 3, 0, 0};
  for (int shift : {21, 14, 7, 0}) b.push_back(static_cast<uint8_t>((Size >> shift) & 0x7F));
  b.resize(10 + Size, 0);
  return b;
}

TEST(MP3Driver, Identity) {
  TMP3Driver d;
  EXPECT_EQ(d.Info.Name, "MP3 Driver");
  EXPECT_EQ(d.Info.ShortName, "MP3");
  EXPECT_EQ(d.Info.ExtensionList, "mp;mp1;mp2;mp3");
  EXPECT_EQ(d.Info.MaxSize, 15728640);
  EXPECT_EQ(d.Info.MinSize, 10240);
  EXPECT_EQ(d.Info.ImageIndex, 28);
  EXPECT_TRUE(d.SkipFound);
  EXPECT_EQ(d.Priority, 10);
  EXPECT_FALSE(d.Info.Selected);
}

TEST(MP3Driver, LameFiles) {
  struct TCase {
    const char* File;
    const char* Rate;
    const char* Version;
    const char* Mode;
    const char* Duration;  // empty: none (a Xing header)
  };
  const TCase cases[] = {
      {"mp3-lame-128.mp3", "44100", "1.0(III)", "Joint-Stereo", "1.25"},
      {"mp3-lame-192.mp3", "44100", "1.0(III)", "Joint-Stereo", "1.25"},
      {"mp3-lame-notag.mp3", "44100", "1.0(III)", "Joint-Stereo", "1.23"},
      {"mp3-lame-vbr.mp3", "44100", "1.0(III)", "Joint-Stereo", ""},
      // MPEG-2 and MPEG-2.5 layer III: measured whole, frame by frame.
      {"mp3-lame-22k.mp3", "22050", "2.0(III)", "Joint-Stereo", "2.09"},
      {"mp3-lame-8k.mp3", "8000", "2.5(III)", "Single-Channel", "2.23"},
      {"mp3-id3both-22k.mp3", "22050", "2.0(III)", "Joint-Stereo", "2.32"},
      {"mp3-id3v2.mp3", "44100", "1.0(III)", "Joint-Stereo", "1.28"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File);
    TDriverRun<TMP3Driver> r(Media(c.File));
    ASSERT_TRUE(r.Identify());
    ASSERT_TRUE(r.Analyse());
    EXPECT_EQ(r.Driver.FoundSize, r.Size());
    EXPECT_EQ(r.Detail("Sample Rate (Hz)"), c.Rate);
    EXPECT_EQ(r.Detail("Version"), c.Version);
    EXPECT_EQ(r.Detail("Mode"), c.Mode);
    EXPECT_EQ(r.Driver.Details.ValueOf("Duration (s)"), c.Duration);
    EXPECT_EQ(r.Detail("FFilesize"), std::to_string(r.Size()));
  }
}

TEST(MP3Driver, Tags) {
  TDriverRun<TMP3Driver> v1(Media("mp3-id3v1.mp3"));
  ASSERT_TRUE(v1.Identify());
  EXPECT_FALSE(v1.Driver.HasID3v2);
  ASSERT_TRUE(v1.Analyse());
  EXPECT_EQ(v1.Driver.FoundSize, v1.Size());
  EXPECT_EQ(v1.Detail("Title"), "Sample Tone");
  EXPECT_EQ(v1.Detail("Artist"), "Salvadex Tests");
  EXPECT_EQ(v1.Detail("Track"), "7");

  const std::vector<uint8_t> v2 = Media("mp3-id3v2.mp3");
  ASSERT_GE(v2.size(), 10u);
  TDriverRun<TMP3Driver> r(v2);
  ASSERT_TRUE(r.Identify());
  EXPECT_TRUE(r.Driver.HasID3v2);
  const int64_t tagEnd = (int64_t{v2[6]} << 21) + (v2[7] << 14) + (v2[8] << 7) + v2[9] + 10;
  EXPECT_EQ(r.Driver.StartOffset, tagEnd);

  // A 2,000-byte tag followed by frames.
  std::vector<uint8_t> b = Id3v2(1990);
  AddFrames(b, L3v1_128_44k, 30);
  TDriverRun<TMP3Driver> t(b);
  ASSERT_TRUE(t.Identify());
  EXPECT_EQ(t.Driver.StartOffset, 2000);
  ASSERT_TRUE(t.Analyse());
  EXPECT_EQ(t.Driver.FoundSize, static_cast<int64_t>(b.size()));
}

TEST(MP3Driver, FramesInARow) {
  // Nine frames followed by other data are not enough; ten are.
  for (int frames : {9, 10}) {
    std::vector<uint8_t> b;
    AddFrames(b, L3v1_128_44k, frames);
    b.resize(b.size() + 600, 0x44);
    TDriverRun<TMP3Driver> r(b);
    EXPECT_EQ(r.Identify(), frames == 10) << frames;
  }
  // The first frame must start in the first kilobyte.
  for (size_t at : {500u, 1100u}) {
    std::vector<uint8_t> b(at, 0x22);
    AddFrames(b, L3v1_128_44k, 30);
    TDriverRun<TMP3Driver> r(b);
    EXPECT_EQ(r.Identify(), at == 500) << at;
  }
}

TEST(MP3Driver, SmallestSize) {
  // 49 frames of 208 and 209 bytes: 10,240 bytes are too few, 10,241 enough.
  for (int padded : {48, 49}) {
    std::vector<uint8_t> b;
    AddFrames(b, L3v2_64_22k_pad, padded);
    AddFrames(b, L3v2_64_22k, 49 - padded);
    TDriverRun<TMP3Driver> r(b);
    ASSERT_TRUE(r.Identify());
    EXPECT_EQ(r.Analyse(), padded == 49);
    EXPECT_EQ(r.Driver.FoundSize, 10192 + padded);
  }
}

TEST(MP3Driver, XingWithoutFrameCount) {
  std::vector<uint8_t> b = Media("mp3-lame-vbr.mp3");
  ASSERT_GE(b.size(), 64u);
  const size_t at = 36;  // MPEG-1 stereo
  ASSERT_EQ(std::string(b.begin() + at, b.begin() + at + 4), "Xing");
  b[at + 7] &= 0xFE;
  TDriverRun<TMP3Driver> r(b);
  EXPECT_FALSE(r.Identify());
}

// The identification window of a sweep: eight 4 KiB clusters, or eight sectors.
bool IdentifyInWindow(const std::vector<uint8_t>& B, int64_t Window, TMP3Driver& D) {
  TBytesStream s(B.data(), std::min<int64_t>(Window, static_cast<int64_t>(B.size())));
  D.Stream = &s;
  const bool ok = D.Identify(false);
  D.Stream = nullptr;
  return ok;
}

TEST(MP3Driver, TagLargerThanTheWindow) {
  const std::vector<uint8_t> b = Media("mp3-id3v2-large.mp3");
  TDriverRun<TMP3Driver> r(b);
  ASSERT_TRUE(IdentifyInWindow(b, 32768, r.Driver));
  r.Driver.Stream = &r.S;
  ASSERT_TRUE(r.Analyse());
  EXPECT_EQ(r.Driver.FoundSize, r.Size());
  EXPECT_EQ(r.Detail("Title"), "Padded");
  // The same tag in front of something that is no MPEG audio: taken, then refused.
  std::vector<uint8_t> other = Id3v2(40000);
  other.resize(60000, 0x55);
  TDriverRun<TMP3Driver> o(other);
  ASSERT_TRUE(IdentifyInWindow(other, 32768, o.Driver));
  o.Driver.Stream = &o.S;
  EXPECT_FALSE(o.Analyse());
}

TEST(MP3Driver, HighBitRatesInASectorWindow) {
  // 192 kbit/s frames are 626 bytes long: the headers of ten do not fit into 4,096 bytes.
  const std::vector<uint8_t> b = Media("mp3-lame-192.mp3");
  ASSERT_GE(b.size(), 1200u);
  TDriverRun<TMP3Driver> r(b);
  ASSERT_TRUE(IdentifyInWindow(b, 4096, r.Driver));
  r.Driver.Stream = &r.S;
  ASSERT_TRUE(r.Analyse());
  EXPECT_EQ(r.Driver.FoundSize, r.Size());
  // Frames that end early: Identify cannot tell, Analyse wants ten of them.
  TDriverRun<TMP3Driver> cut(Truncated(b, 626 * 5 + 100));
  EXPECT_TRUE(cut.Identify());
  EXPECT_FALSE(cut.Analyse());
  // The first frame and its follower are the least Identify must see.
  TDriverRun<TMP3Driver> two(Truncated(b, 700));
  EXPECT_TRUE(two.Identify());
  TDriverRun<TMP3Driver> one(Truncated(b, 1200));
  one.S.Bytes()[626] = 0;
  EXPECT_FALSE(one.Identify());
}

TEST(MP3Driver, MayMatchAndForeignData) {
  TMP3Driver d;
  const uint8_t head[6] = {0xFF, 0xFB, 0x90, 0, 0, 0};
  EXPECT_FALSE(d.MayMatch(head, 5));
  EXPECT_TRUE(d.MayMatch(head, 6));
  std::vector<uint8_t> noise(40000);
  uint32_t x = 12345;
  for (uint8_t& v : noise) {
    x = x * 1103515245 + 12345;
    v = static_cast<uint8_t>(x >> 24);
  }
  TDriverRun<TMP3Driver> r(noise);
  EXPECT_FALSE(r.Identify());
}

}  // namespace
