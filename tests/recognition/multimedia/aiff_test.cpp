// The AIFF driver on files from sox and on crafted chunk lists.
#include <gtest/gtest.h>

#include "recognition/multimedia/aiff.h"
#include "media.h"

namespace {

std::vector<uint8_t> Form(uint32_t Size, const std::string& Kind) {
  std::vector<uint8_t> b;
  PutText(b, 0, "FORM");
  PutBE32(b, 4, Size);
  PutText(b, 8, Kind);
  return b;
}

std::vector<uint8_t> Chunk(const std::string& Id, uint32_t Size, size_t Bytes) {
  std::vector<uint8_t> c;
  PutText(c, 0, Id);
  PutBE32(c, 4, Size);
  c.resize(8 + Bytes);
  return c;
}

std::vector<uint8_t> Comm(uint8_t Channels) {
  std::vector<uint8_t> c = Chunk("COMM", 18, 18);
  c[9] = Channels;
  return c;
}

TEST(AIFFDriver, Identity) {
  TAIFFDriver d;
  EXPECT_EQ(d.Info.Name, "AIFF Driver");
  EXPECT_EQ(d.Info.ExtensionList, "aif;aiff");
  EXPECT_EQ(d.Info.ImageIndex, 38);
}

TEST(AIFFDriver, SoxFiles) {
  struct TCase {
    const char* File;
    const char* Channels;
  };
  for (const TCase& c : {TCase{"aiff-sox.aif", "Stereo"}, TCase{"aiff-sox.aifc", "Mono"}}) {
    const std::vector<uint8_t> b = Media(c.File);
    TDriverRun<TAIFFDriver> r(b);
    ASSERT_TRUE(r.Identify()) << c.File;
    ExpectMayMatchAgrees<TAIFFDriver>(b, c.File);
    ASSERT_TRUE(r.Analyse()) << c.File;
    EXPECT_EQ(r.Driver.FoundSize, r.Size()) << c.File;
    EXPECT_EQ(r.Detail("Channels"), c.Channels) << c.File;
  }
}

TEST(AIFFDriver, ChunkWalk) {
  struct TCase {
    const char* What;
    std::vector<std::vector<uint8_t>> Chunks;
    const char* Channels;
  };
  const TCase cases[] = {
      {"six channels", {Comm(6)}, "6"},
      {"after a name", {Chunk("NAME", 4, 4), Comm(1)}, "Mono"},
      // Odd sizes are taken as stored: the walk lands one byte early and finds no COMM.
      {"after an odd chunk", {Chunk("NAME", 3, 4), Comm(1)}, ""},
      {"after an unknown chunk", {Chunk("XXXX", 4, 4), Comm(2)}, ""},
      // A size that would bring the position back in 32 bits moves it forward here.
      {"huge size", {Chunk("ANNO", 0xFFFFFFF8, 0), Comm(2)}, ""},
  };
  for (const TCase& c : cases) {
    std::vector<uint8_t> b = Form(1000, "AIFF");
    for (const auto& ch : c.Chunks) Append(b, ch);
    TDriverRun<TAIFFDriver> r(b);
    ASSERT_TRUE(r.Identify()) << c.What;
    ASSERT_TRUE(r.Analyse()) << c.What;
    EXPECT_EQ(r.Driver.FoundSize, 1008) << c.What;
    EXPECT_EQ(r.Driver.Details.ValueOf("Channels"), c.Channels) << c.What;
  }
  TDriverRun<TAIFFDriver> other(Form(4, "AIFX"));
  EXPECT_FALSE(other.Identify());
}

}  // namespace
