// The partition-table driver: a master boot record judged against the size of the disk it was
// found on; only a sector stream has such a disk.
#include "recognition/system/partition.h"

#include <gtest/gtest.h>

#include "memvolume.h"
#include "support/ntfsimage.h"

using namespace ntfstest;

namespace {

struct TEntry {
  uint8_t StartHead = 0, EndHead = 0;
  uint16_t StartWord = 0, EndWord = 0;
  uint32_t Start = 0, Count = 0;
};

std::vector<uint8_t> Mbr(const std::vector<TEntry>& Entries, bool Signature = true) {
  std::vector<uint8_t> s(512, 0);
  for (size_t i = 0; i < Entries.size(); ++i) {
    const size_t at = 446 + 16 * i;
    const TEntry& e = Entries[i];
    s[at + 1] = e.StartHead;
    Put16(s, at + 2, e.StartWord);
    s[at + 4] = 7;
    s[at + 5] = e.EndHead;
    Put16(s, at + 6, e.EndWord);
    Put32(s, at + 8, e.Start);
    Put32(s, at + 12, e.Count);
  }
  if (Signature) {
    s[510] = 0x55;
    s[511] = 0xAA;
  }
  return s;
}

TEST(PARTDriver, Identity) {
  TPARTDriver d;
  EXPECT_EQ(d.Info.Name, "PARTITION Driver");
  EXPECT_EQ(d.Info.Extension, "PARTITION");
  EXPECT_EQ(d.Info.MaxSize, 512);
  EXPECT_FALSE(d.Info.Selected);
  EXPECT_FALSE(d.Listed);
  EXPECT_EQ(d.Category, dcSystem);
  EXPECT_EQ(d.Priority, 1);
}

TEST(PARTDriver, TablesOnADiskOfTwoMillionSectors) {
  struct Case {
    const char* what;
    std::vector<uint8_t> sector;
    bool table;
  };
  const Case cases[] = {
      {"one entry", Mbr({{0, 0, 0, 0, 63, 1000000}}), true},
      {"count beyond the disk", Mbr({{0, 0, 0, 0, 63, 3000000}}), false},
      {"four empty entries", Mbr({}), false},
      {"no signature", Mbr({{0, 0, 0, 0, 63, 1000000}}, false), false},
      {"start head above end head", Mbr({{9, 1, 0, 0, 63, 1000000}}), false},
      {"start word above end word", Mbr({{0, 0, 0x0101, 0x0001, 63, 1000000}}), false},
      {"count below start", Mbr({{0, 0, 0, 0, 5000, 4000}}), false},
      {"start beyond the disk", Mbr({{0, 0, 0, 0, 2000001, 2000002}}), false},
      {"two entries within the disk", Mbr({{0, 0, 0, 0, 63, 900000}, {0, 0, 0, 0, 900063, 1000000}}), true},
      {"together larger than the disk", Mbr({{0, 0, 0, 0, 63, 1500000}, {0, 0, 0, 0, 63, 1500000}}), false},
  };
  for (const Case& c : cases) {
    TMemVolume v(4);
    v.Disk->TotalSectors = 2000000;  // reads past the held sectors fail, which is fine here
    v.Put(1, c.sector);
    TPARTDriver d;
    d.Stream = &v.At(1, 1);
    EXPECT_EQ(d.Identify(false), c.table) << c.what;
  }
}

TEST(PARTDriver, OnlyOnASectorStream) {
  TMemoryStream m(Mbr({{0, 0, 0, 0, 63, 1000000}}));
  TPARTDriver d;
  d.Stream = &m;
  EXPECT_FALSE(d.Identify(false));
  TMemVolume v(2);
  v.Disk->TotalSectors = 2000000;
  v.Put(0, Mbr({{0, 0, 0, 0, 63, 1000000}}));
  d.Stream = &v.At(0, 1);
  EXPECT_TRUE(d.Identify(false));
  EXPECT_TRUE(d.Analyse(false));
  EXPECT_EQ(d.FoundSize, 0);
}

}  // namespace
