// What the volumes on a drive as it is now use of its sectors: a FAT or NTFS volume answering for
// itself, a physical drive answered by the volumes of its partition table (primary, logical and
// GUID partitions, partitions without a file system, the room outside every partition), a drive
// formatted whole, and drives that cannot be told about.
#include "volume/presentvolumes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/drives.h"
#include "support/fixtures.h"
#include "support/manifest.h"
#include "volume/fat32.h"
#include "volume/generic.h"
#include "volume/logical.h"
#include "volume/ntfs.h"

namespace {

constexpr TSectorUse Free = TSectorUse::Free, Used = TSectorUse::Used, Unknown = TSectorUse::Unknown;

std::string UseText(TSectorUse U) { return U == Free ? "free" : U == Used ? "used" : "unknown"; }

struct TAsked {
  int64_t Sector;
  TSectorUse Use;
  const char* What;
};

void ExpectUses(TPresentVolumes& Present, const std::vector<TAsked>& Asked) {
  for (const TAsked& a : Asked)
    EXPECT_EQ(UseText(Present.Use(a.Sector)), UseText(a.Use)) << a.What << " (sector " << a.Sector << ")";
}

class PresentVolumes : public ::testing::Test {
protected:
  void SetUp() override { UseMappedDrivesOnly(); }
  void TearDown() override { UseMappedDrivesOnly(); }
  void Map(const std::string& Drive, const std::string& Image) {
    const std::string path = FixturePath(Image);
    ASSERT_FALSE(path.empty()) << Image;
    MapDrive(Drive, path);
  }
};

// fat16.img: 2 KiB clusters; /README.TXT at cluster 2, the deleted /DELETED.TXT's cluster 71 free.
// ntfs.img: 4 KiB clusters; /Documents/report.doc at clusters 361-365, the deleted fragmented
// file's clusters 2039-2042 free.
TEST_F(PresentVolumes, AVolumeAnswersForItself) {
  Map("E", "fat16.img");
  TFAT32 fat;
  fat.Disk->Open("E");
  ASSERT_TRUE(fat.Initialise());
  const TLogicalDisk& d = *fat.Disk;
  const int64_t data = static_cast<int64_t>(d.FirstDataSector), spc = d.SectorsPerCluster;
  TPresentVolumes fatUse(&fat);
  ExpectUses(fatUse, {
                         {0, Used, "boot sector"},
                         {d.ReservedSectors, Used, "first FAT copy"},
                         {d.ReservedSectors + d.SectorsPerFAT, Used, "second FAT copy"},
                         {data - 1, Used, "fixed root folder"},
                         {data, Used, "cluster 2: README.TXT"},
                         {data + 69 * spc + 1, Free, "cluster 71: a deleted file's"},
                         {-1, Unknown, "before the volume"},
                     });

  Map("F", "ntfs.img");
  TNTFS ntfs;
  ntfs.Disk->Open("F");
  ASSERT_TRUE(ntfs.Initialise());
  TPresentVolumes ntfsUse(&ntfs);
  ExpectUses(ntfsUse, {
                          {0, Used, "boot sector"},
                          {ntfs.Disk->MFTStartCluster * 8 + 3, Used, "the MFT"},
                          {361 * 8, Used, "report.doc"},
                          {2039 * 8 + 7, Free, "a deleted file's cluster"},
                      });
}

// Without its tables a reader cannot tell, and a volume of another file system (read raw) has
// nothing to tell by.
TEST_F(PresentVolumes, WhatCannotBeToldIsUnknown) {
  Map("E", "fat16.img");
  TFAT32 fat;
  fat.Disk->Open("E");  // the tables are not read
  TPresentVolumes fatUse(&fat);
  EXPECT_EQ(UseText(fatUse.Use(0)), "unknown");
  Map("F", "ntfs.img");
  TNTFS ntfs;
  ntfs.Disk->Open("F");
  TPresentVolumes ntfsUse(&ntfs);
  EXPECT_EQ(UseText(ntfsUse.Use(100)), "unknown");
  MapDriveMemory("G", std::vector<uint8_t>(1 << 20, 0));
  TCDFS raw;
  raw.Disk->Open("G");
  TPresentVolumes rawUse(&raw);
  EXPECT_EQ(UseText(rawUse.Use(10)), "unknown");
  // A physical drive whose first sector holds neither a table nor a volume.
  MapDriveMemory("0", std::vector<uint8_t>(1 << 20, 0));
  TCDFS blank;
  blank.Disk->Open("0");
  TPresentVolumes blankUse(&blank);
  EXPECT_EQ(UseText(blankUse.Use(10)), "unknown");
  // A GUID table whose primary and backup headers both fail their sums is no table.
  Map("0", "gpt-both-bad.img");
  TCDFS damaged;
  damaged.Disk->Open("0");
  TPresentVolumes damagedUse(&damaged);
  EXPECT_EQ(UseText(damagedUse.Use(2093)), "unknown");
}

// The partitions of the fixture disks as layouts.manifest.txt gives them: a FAT12 volume uses its
// boot sector and its file's sectors and leaves its last sector free; a partition without a file
// system cannot be told about; no volume uses what lies outside the partitions. The same holds on
// the copies whose tables were damaged: a GUID table read from its backup, an entry for the whole
// disk before the real ones (the sectors go to the partitions whose volumes can be read).
TEST_F(PresentVolumes, APhysicalDriveIsAnsweredByThePartitionsOfItsTable) {
  std::map<std::string, std::vector<TAsked>> asked = {
      {"mbr-disk.img",
       {{0, Free, "the partition table"},
        {2048, Used, "FAT16 boot sector"},
        {2048 + 16383, Free, "FAT16 last cluster"},
        {18432, Used, "NTFS boot sector"},
        {34816, Free, "past the partitions"}}},
      {"ebr-disk.img", {{0, Free, "the partition table"}, {4096, Free, "the first extended boot record"}}},
      {"gpt-disk.img", {{1, Free, "the GUID table's header"}, {8191, Free, "its backup"}}},
      // The new FAT32 uses its tables where the first old file lay; the old letters lie before it.
      {"formatted.img",
       {{78808, Used, "FAT32 boot sector"},
        {78848, Used, "first draft.txt, in the first FAT copy"},
        {80096, Free, "beach.jpg, in a free cluster"},
        {21064, Free, "letter 1999.txt, before the partition"}}},
  };
  for (const auto& row : ReadManifestRows(FixturePath("layouts.manifest.txt"))) {
    const int64_t start = std::stoll(row[1]), count = std::stoll(row[2]);
    std::vector<TAsked>& a = asked[row[0]];
    if (row[3] == "fat12") {
      a.push_back({start, Used, "FAT12 boot sector"});
      a.push_back({std::stoll(row[4]), Used, "FAT12 file"});
      a.push_back({std::stoll(row[5]), Free, "FAT12 last sector"});
    } else {
      a.push_back({start, Unknown, "no file system"});
      a.push_back({start + count - 1, Unknown, "no file system, last sector"});
    }
  }
  ASSERT_EQ(asked["ebr-disk.img"].size(), 2u + 3 + 3 + 2);
  ASSERT_EQ(asked["gpt-disk.img"].size(), 2u + 3 + 2);
  for (const auto& [image, uses] : asked) {
    SCOPED_TRACE(image);
    Map("0", image);
    TCDFS drive;
    drive.Disk->Open("0");
    ASSERT_TRUE(drive.Disk->IsPhysicalDrive());
    TPresentVolumes present(&drive);
    ExpectUses(present, uses);
  }
}

// mbr-disk.img with a third entry of another file system (no FAT or NTFS boot sector) that
// begins inside the NTFS partition and runs past it: its own sectors may hold that file system,
// so they are unknown; only an entry that holds a partition in use whole is passed over.
TEST_F(PresentVolumes, AnEntryOverlappingAVolumeInUseKeepsItsOwnSectorsUnknown) {
  std::vector<unsigned char> disk = FixtureBytes("mbr-disk.img");
  ASSERT_EQ(disk.size(), 36864u * 512);
  unsigned char* entry = disk.data() + 0x1BE + 2 * 16;
  entry[4] = 0x83;
  const uint32_t first = 30000, count = 6000;
  std::memcpy(entry + 8, &first, 4);
  std::memcpy(entry + 12, &count, 4);
  const std::string path = ScratchDir("overlapping-entry") + "/disk.img";
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(disk.data(), 1, disk.size(), f), disk.size());
  std::fclose(f);
  MapDrive("0", path);
  TCDFS drive;
  drive.Disk->Open("0");
  TPresentVolumes present(&drive);
  ExpectUses(present, {{18432, Used, "NTFS boot sector"},
                       {34816, Unknown, "past the NTFS partition, in the other entry"},
                       {35999, Unknown, "the other entry's last sector"},
                       {36000, Free, "past every partition"}});
}

// gpt-many-volumes.img: six FAT12 partitions of 512 sectors from 2,048 on, then forty nested
// partitions listed from the highest start down (5,159 to 5,120), each running to the last usable
// sector and holding the boot sector of a FAT32 volume of 255 tables of 11 sectors. Asked about
// every sector, up the disk and down again, the lookup takes the first nested partition listed
// (the others overlap it), keeps no more than a few volumes open at once and opens a closed one
// again when asked.
TEST_F(PresentVolumes, ATableOfManyVolumesKeepsFewOpen) {
  Map("0", "gpt-many-volumes.img");
  TCDFS drive;
  drive.Disk->Open("0");
  TPresentVolumes present(&drive);
  const int64_t total = drive.Disk->TotalSectors;
  ASSERT_EQ(total, 8192);
  size_t mostOpen = 0;
  auto askAll = [&](bool Down) {
    for (int64_t i = 0; i < total; ++i) {
      present.Use(Down ? total - 1 - i : i);
      mostOpen = std::max(mostOpen, present.VolumesOpen());
    }
  };
  askAll(false);
  EXPECT_EQ(present.VolumesOpened(), 6 + 1);
  askAll(true);
  EXPECT_LE(mostOpen, TPresentVolumes::MaxOpenVolumes);
  EXPECT_LE(present.VolumesOpened(), 2 * (6 + 1));
  ExpectUses(present, {
                          {2085, Used, "the first FAT12 volume's file"},
                          {4645, Used, "the sixth FAT12 volume's file"},
                          {5119, Free, "the sixth FAT12 volume's last sector"},
                          {5120, Unknown, "a nested partition not taken: it overlaps the one taken"},
                          {5158, Unknown, "the same"},
                          {5159, Used, "the boot sector of the nested volume taken"},
                          {5160, Used, "its first table copy"},
                          {7964, Used, "its last table copy"},
                          {7965, Free, "its first cluster, free in its table of zeros"},
                          {8159, Free, "the backup GUID table, past every partition"},
                      });
}

// A FAT volume in a partition is told from its first table copy, read as it is asked about: every
// sector answers as the tables the volume's own reader loads say (FAT12 entries that cross a
// sector's end, FAT16 and FAT32, 4096-byte sectors).
TEST_F(PresentVolumes, ATableReadAsAskedAnswersAsTheLoadedOne) {
  for (const char* image : {"fat12.img", "fat16.img", "fat32.img", "fat16-4k.img"}) {
    SCOPED_TRACE(image);
    Map("E", image);
    TFAT32 fat;
    fat.Disk->Open("E");
    ASSERT_TRUE(fat.Initialise());
    TPresentVolumes loaded(&fat);
    Map("0", image);
    TCDFS drive;
    drive.Disk->Open("0");
    TPresentVolumes asked(&drive);
    int64_t differ = 0, used = 0;
    for (int64_t s = 0; s < fat.Disk->TotalSectors; ++s) {
      const TSectorUse a = asked.Use(s), b = loaded.Use(s);
      differ += a != b;
      used += b == Used;
      if (a != b && differ < 5) ADD_FAILURE() << "sector " << s << ": " << UseText(a) << ", loaded " << UseText(b);
    }
    EXPECT_EQ(differ, 0);
    EXPECT_GT(used, static_cast<int64_t>(fat.Disk->FirstDataSector));
    EXPECT_EQ(asked.VolumesOpened(), 1);
  }
}

// A drive formatted whole, without a table: its one volume begins at its first sector.
TEST_F(PresentVolumes, ADriveFormattedWholeIsOneVolume) {
  Map("0", "fat16.img");
  TCDFS drive;
  drive.Disk->Open("0");
  ASSERT_TRUE(drive.Disk->IsPhysicalDrive());
  Map("E", "fat16.img");
  TFAT32 fat;
  fat.Disk->Open("E");
  ASSERT_TRUE(fat.Initialise());
  const int64_t data = static_cast<int64_t>(fat.Disk->FirstDataSector), spc = fat.Disk->SectorsPerCluster;
  TPresentVolumes present(&drive);
  ExpectUses(present, {{0, Used, "boot sector"}, {data, Used, "README.TXT"}, {data + 69 * spc, Free, "cluster 71"}});
}

}  // namespace
