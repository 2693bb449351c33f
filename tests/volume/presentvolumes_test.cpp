// What the volumes on a drive as it is now use of its sectors: a FAT or NTFS volume answering for
// itself, a physical drive answered by the volumes of its partition table (primary, logical and
// GUID partitions, partitions without a file system, the room outside every partition), a drive
// formatted whole, and drives that cannot be told about.
#include "volume/presentvolumes.h"

#include <gtest/gtest.h>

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
}

// The partitions of the fixture disks as layouts.manifest.txt gives them: a FAT12 volume uses its
// boot sector and its file's sectors and leaves its last sector free; a partition without a file
// system cannot be told about; no volume uses what lies outside the partitions.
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
