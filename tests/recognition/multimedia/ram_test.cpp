// The RealMedia driver on a file from ffmpeg and on crafted chunks.
#include <gtest/gtest.h>

#include "recognition/multimedia/ram.h"
#include "media.h"

namespace {

std::vector<uint8_t> Chunk(const std::string& Id, uint32_t Size) {
  std::vector<uint8_t> c;
  PutText(c, 0, Id);
  PutBE32(c, 4, Size);
  c.resize(std::max<uint32_t>(Size, 8));
  return c;
}

TEST(RAMDriver, Identity) {
  TRAMDriver d;
  EXPECT_EQ(d.Info.Name, "RealAudio Driver");
  EXPECT_EQ(d.Info.ExtensionList, "ra;ram;rm");
  EXPECT_EQ(d.Info.ImageIndex, 89);
}

TEST(RAMDriver, FfmpegFile) {
  const std::vector<uint8_t> b = Media("rm-ffmpeg.rm");
  TDriverRun<TRAMDriver> r(b);
  ASSERT_TRUE(r.Identify());
  ExpectMayMatchAgrees<TRAMDriver>(b, "ffmpeg");
  ASSERT_TRUE(r.Analyse());
  // ffmpeg's data chunk claims 10 bytes more than it wrote; the walk follows the chunk sizes.
  EXPECT_EQ(r.Driver.FoundSize, r.Size() + 10);
  EXPECT_EQ(r.Detail("Filesize"), std::to_string(r.Size() + 10));
}

TEST(RAMDriver, ChunkWalk) {
  std::vector<uint8_t> head = Chunk(".RMF", 18);
  // A chunk of size 0 (or anything below its own head) ends the walk.
  for (uint32_t size : {0u, 7u}) {
    std::vector<uint8_t> b = head;
    Append(b, Chunk("PROP", 50));
    std::vector<uint8_t> bad = Chunk("CONT", 8);
    PutBE32(bad, 4, size);
    Append(b, bad);
    Append(b, Chunk("DATA", 30));
    TDriverRun<TRAMDriver> r(b);
    EXPECT_FALSE(r.Analyse()) << size;
    // The sector scan keeps the candidate at the type's largest size, not as an empty find.
    ASSERT_TRUE(r.Analyse(true)) << size;
    EXPECT_EQ(r.Driver.FoundSize, r.Driver.Info.MaxSize) << size;
    EXPECT_EQ(r.Driver.Details.Count(), 0) << size;
  }
  // Without a data chunk nothing is found, except in the sector scan.
  std::vector<uint8_t> noData = head;
  Append(noData, Chunk("PROP", 50));
  TDriverRun<TRAMDriver> n(noData);
  EXPECT_FALSE(n.Analyse());
  EXPECT_TRUE(n.Analyse(true));
  // An index header without entries reaches to the next index header when that lies close.
  std::vector<uint8_t> idx = head;
  Append(idx, Chunk("DATA", 30));
  const size_t at = idx.size();
  Append(idx, Chunk("INDX", 20));
  PutBE32(idx, at + 16, static_cast<uint32_t>(at + 100));
  idx.resize(at + 100);
  Append(idx, Chunk("INDX", 20));
  TDriverRun<TRAMDriver> i(idx);
  ASSERT_TRUE(i.Analyse());
  EXPECT_EQ(i.Driver.FoundSize, static_cast<int64_t>(at + 120));
}

TEST(RAMDriver, RealAudio4) {
  std::vector<uint8_t> b = {0x2E, 0x72, 0x61, 0xFD, 0, 4, 0, 0};
  PutText(b, 8, ".ra4");
  PutBE32(b, 12, 5000);
  TDriverRun<TRAMDriver> r(b);
  ASSERT_TRUE(r.Identify());
  ASSERT_TRUE(r.Analyse());
  EXPECT_EQ(r.Driver.FoundSize, 5040);
  EXPECT_EQ(r.Detail("Filesize"), "5040");
  b[11] = '3';
  TDriverRun<TRAMDriver> v3(b);
  EXPECT_FALSE(v3.Analyse());
}

}  // namespace
