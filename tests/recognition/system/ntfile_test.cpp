// The MFT-record driver: records found in raw sectors, their update-sequence protection undone
// with the disk's sector size, the size of the file they describe, and what it refuses.
#include "recognition/system/ntfile.h"

#include <gtest/gtest.h>

#include "memvolume.h"
#include "platform/bytes.h"
#include "support/ntfsimage.h"

using namespace ntfstest;

namespace {

// A 1,024-byte record of a file whose resident data crosses the end of the first sector, so
// the protected bytes lie inside the data.
std::vector<uint8_t> ResidentRecord(size_t DataLength) {
  RecordBuilder b(1024, 1, 41);
  b.StandardInformation(1, 2, 3, 4);
  b.FileName(5, u"notes.txt", 1, 0, 0);
  std::vector<uint8_t> data(DataLength);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
  b.Resident(0x80, data);
  return b.Finish();
}

TEST(NTFileDriver, Identity) {
  TNTFileDriver d;
  EXPECT_EQ(d.Info.Name, "NTFS File Driver");
  EXPECT_EQ(d.Info.ShortName, "NTFS File");
  EXPECT_EQ(d.Info.Extension, "ntfs");
  EXPECT_EQ(d.Info.MaxSize, 1024);
  EXPECT_EQ(d.Info.PreviewKind, pkHex);
  EXPECT_EQ(d.Info.ImageIndex, -1);
  EXPECT_TRUE(d.Info.Selected);
  EXPECT_FALSE(d.Listed);
  EXPECT_EQ(d.Category, dcSystem);
  EXPECT_EQ(d.Priority, 50);
}

TEST(NTFileDriver, RecordFromRawSectors) {
  // The run list of the data lies across the end of the first sector (bytes 509-511 hold the
  // start cluster), so the runs come out right only when the protected bytes are restored.
  RecordBuilder b(1024, 1, 41);
  b.StandardInformation(1, 2, 3, 4);                  // 56 .. 152
  b.Resident(0x40, std::vector<uint8_t>(264, 0x11));  // 152 .. 440
  const size_t data = b.NonResident(0x80, {{0x123456, 0x1000000}}, 0, 0x1000000LL * 4096, 5000);
  ASSERT_EQ(data, 440u);
  b.FileName(5, u"notes.txt", 1, 0x1000000LL * 4096, 5000);
  const std::vector<uint8_t> rec = b.Finish();
  ASSERT_EQ(GetLE16(rec.data() + 6), 3);  // the sequence number and one entry per sector
  ASSERT_EQ(GetLE16(rec.data() + 510), 0x0102);
  ASSERT_EQ(GetLE16(rec.data() + 1022), 0x0102);
  TMemVolume v(16);
  v.Put(5, rec);
  TNTFileDriver d;
  d.Stream = &v.At(5, 8);
  ASSERT_TRUE(d.MayMatch(rec.data(), 64));
  ASSERT_TRUE(d.Identify(false));
  ASSERT_TRUE(d.Analyse(true));
  EXPECT_EQ(d.FoundSize, 5000);  // the file's size, not the record's
  EXPECT_EQ(d.Entry.Name, u"notes.txt");
  EXPECT_EQ(d.Entry.ParentId, 5);
  EXPECT_EQ(d.Entry.RecordNumber, 41);
  EXPECT_FALSE(d.Entry.Resident);
  ASSERT_EQ(d.Entry.Runs.PairCount(), 1);
  EXPECT_EQ(d.Entry.Runs.GetStart(0), 0x123456);
  EXPECT_EQ(d.Entry.Runs.GetCount(0), 0x1000000);
  EXPECT_TRUE(d.Parsed);
}

TEST(NTFileDriver, SizeOfTheFileItDescribes) {
  struct Case {
    const char* what;
    std::vector<uint8_t> record;
    int64_t size;
  };
  RecordBuilder nonResident(1024, 1, 60);
  nonResident.StandardInformation(1, 2, 3, 4);
  nonResident.FileName(5, u"big.jpg", 1, 8192, 5000);
  nonResident.NonResident(0x80, {{300, 245}}, 0, 1003520, 1000001);
  RecordBuilder folder(1024, 3, 61);
  folder.StandardInformation(1, 2, 3, 4);
  folder.FileName(5, u"Photos", 1, 0, 0);
  RecordBuilder noData(1024, 1, 62);
  noData.StandardInformation(1, 2, 3, 4);
  noData.FileName(5, u"only-name.bin", 1, 4096, 777);
  const Case cases[] = {
      {"non-resident data", nonResident.Finish(), 1000001},
      {"folder: no bytes", folder.Finish(), 0},
      {"no data: the name's size", noData.Finish(), 777},
  };
  for (const Case& c : cases) {
    TMemVolume v(8);
    v.Put(0, c.record);
    TNTFileDriver d;
    d.Stream = &v.At(0, 8);
    ASSERT_TRUE(d.Identify(false)) << c.what;
    ASSERT_TRUE(d.Analyse(false)) << c.what;
    EXPECT_EQ(d.FoundSize, c.size) << c.what;
    EXPECT_EQ(d.Entry.Size, c.size) << c.what;
  }
}

TEST(NTFileDriver, WhatItRefuses) {
  TMemVolume v(16);
  TNTFileDriver d;
  // Neither record layout: "FILE" followed by another byte.
  std::vector<uint8_t> rec = ResidentRecord(100);
  for (uint8_t fifth : {0x30, 0x2A, 0x31, 0x00}) {
    rec[4] = fifth;
    v.Put(0, rec);
    d.Stream = &v.At(0, 8);
    const bool expected = fifth == 0x30 || fifth == 0x2A;
    EXPECT_EQ(d.Identify(false), expected) << int(fifth);
    EXPECT_EQ(d.MayMatch(rec.data(), 64), expected) << int(fifth);
  }
  // A 4,096-byte record is identified but not analysed.
  RecordBuilder large(4096, 1, 7);
  large.StandardInformation(1, 2, 3, 4);
  large.FileName(5, u"large.txt", 1, 0, 10);
  v.Put(0, large.Finish());
  d.Stream = &v.At(0, 8);
  EXPECT_TRUE(d.Identify(false));
  EXPECT_FALSE(d.Analyse(false));
  EXPECT_FALSE(d.Parsed);
  // Fewer than 1,024 bytes before the end of the disk.
  rec[4] = 0x30;
  v.Put(15, std::vector<uint8_t>(rec.begin(), rec.begin() + 512));
  d.Stream = &v.At(15, 8);
  EXPECT_TRUE(d.Identify(false));
  EXPECT_FALSE(d.Analyse(false));
}

// The stride of the protection is the disk's sector size; a disk that claims a stride the
// parser cannot use gives no record instead of a write before the buffer.
TEST(NTFileDriver, DiskSectorSizeIsTheStride) {
  const std::vector<uint8_t> rec = ResidentRecord(300);
  for (uint16_t bps : {512, 1, 100, 1024}) {
    TMemVolume v(8);
    v.Put(0, rec);
    v.Disk->BytesPerSector = bps;
    TNTFileDriver d;
    d.Stream = &v.At(0, 8);
    ASSERT_TRUE(d.Identify(false));
    // 1,024: one stride of a whole record, which the update-sequence count (3) does not fit.
    EXPECT_EQ(d.Analyse(false), bps == 512) << bps;
  }
}

}  // namespace
