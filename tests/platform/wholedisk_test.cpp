// A whole-disk image in the drive map is a disk attached: the disk a physical drive, each of its
// partitions a drive letter of its own at its offset and bounded by its length; which letters and
// numbers they take; a first sector that is a boot sector stays one volume; tables that are
// damaged or hostile give letters only to the partitions that are sound; nothing is written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "platform/drives.h"
#include "support/disktables.h"
#include "support/fixtures.h"
#include "support/md5.h"

namespace {

class WholeDisk : public ::testing::Test {
protected:
  void SetUp() override { UseMappedDrivesOnly(); }
  void TearDown() override {
    unsetenv("SALVADEX_DRIVES");
    UseMappedDrivesOnly();
  }
};

// What a drive is: a partition (its first sector and length in sectors), or the whole source
// (Count 0).
struct TSpan {
  int64_t First = 0, Count = 0;
  bool operator==(const TSpan& O) const { return First == O.First && Count == O.Count; }
};
std::ostream& operator<<(std::ostream& Out, const TSpan& S) { return Out << "{" << S.First << ", " << S.Count << "}"; }

// Every mapped drive with what it is.
std::map<std::string, TSpan> Layout() {
  std::map<std::string, TSpan> out;
  for (const std::string& d : MappedDrives()) {
    TDriveSource s;
    if (!LookupDrive(d, s)) continue;
    out[d] = s.Part ? TSpan{static_cast<int64_t>(s.Offset / 512), static_cast<int64_t>(s.Length / 512)} : TSpan{};
  }
  return out;
}

}  // namespace

// The disks of sfdisk, mapped to a letter or a number, beside drives the map names itself: the
// letter goes to the first partition and the disk to the lowest free number; the other partitions
// take the free letters after it (from C for a number), passing over the letters the map names,
// from C again past Z. Each partition is its file system with its label.
TEST_F(WholeDisk, EachPartitionIsADriveLetterAndTheDiskAPhysicalDrive) {
  const TSpan mbrFat{2048, 69632}, mbrNtfs{73728, 16384}, gptNtfs{2048, 16384}, gptFat{18432, 69632}, whole{};
  const struct {
    const char* What;
    std::vector<std::pair<std::string, std::string>> Map;
    std::map<std::string, TSpan> Layout;
  } cases[] = {
      {"an MBR disk on a letter", {{"E", "whole-mbr.img"}}, {{"E", mbrFat}, {"F", mbrNtfs}, {"0", whole}}},
      {"an MBR disk on a number", {{"0", "whole-mbr.img"}}, {{"C", mbrFat}, {"D", mbrNtfs}, {"0", whole}}},
      {"a GPT disk among named drives",
       {{"E", "whole-gpt.img"}, {"F", "fat12.img"}, {"0", "fat16.img"}},
       {{"E", gptNtfs}, {"F", whole}, {"G", gptFat}, {"0", whole}, {"1", whole}}},
      {"a GPT disk on Z", {{"Z", "whole-gpt.img"}}, {{"C", gptFat}, {"Z", gptNtfs}, {"0", whole}}},
      {"two disks",
       {{"3", "whole-gpt.img"}, {"D", "whole-mbr.img"}},
       {{"C", gptNtfs}, {"D", mbrFat}, {"E", gptFat}, {"F", mbrNtfs}, {"0", whole}, {"3", whole}}},
      // A boot sector is one volume, and so is a CD.
      {"a FAT32 volume", {{"E", "fat32.img"}}, {{"E", whole}}},
      {"an NTFS volume", {{"E", "ntfs.img"}}, {{"E", whole}}},
      {"a CD", {{"E", "cd.iso"}}, {{"E", whole}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    UseMappedDrivesOnly();
    for (const auto& [drive, image] : c.Map) MapDrive(drive, FixturePath(image));
    EXPECT_EQ(Layout(), c.Layout);
  }

  // Each partition answers as a volume of its own.
  UseMappedDrivesOnly();
  MapDrive("E", FixturePath("whole-mbr.img"));
  MapDrive("G", FixturePath("whole-gpt.img"));
  const struct {
    const char* Drive;
    const char* System;
    const char* Label;
  } volumes[] = {{"E", "FAT32", "CARD FAT"}, {"F", "NTFS", "CARD NTFS"}, {"G", "NTFS", "DISK NTFS"}, {"H", "FAT32", "DISK FAT"}};
  for (const auto& v : volumes) {
    SCOPED_TRACE(v.Drive);
    TVolumeInformation info;
    ASSERT_EQ(GetVolumeInformation(v.Drive, info), ERROR_SUCCESS);
    EXPECT_EQ(info.FileSystemName, v.System);
    EXPECT_EQ(info.VolumeLabel, v.Label);
    EXPECT_EQ(GetDriveType(v.Drive), DRIVE_FIXED);
    int64_t total = 0, free = 0;
    ASSERT_TRUE(GetDiskFreeSpace(v.Drive, total, free));
    EXPECT_GT(free, 0);
    EXPECT_LE(total, int64_t{69632} * 512);
  }
  TVolumeInformation info;
  EXPECT_EQ(GetVolumeInformation("0", info), ERROR_FILE_NOT_FOUND);  // the disk is no volume
  EXPECT_EQ(GetVolumeInformation("1", info), ERROR_FILE_NOT_FOUND);

  // The variable and the map file name disks as the program's map does.
  UseMappedDrivesOnly();
  SetDriveEnvironment(true);
  setenv("SALVADEX_DRIVES", ("K=" + FixturePath("whole-mbr.img")).c_str(), 1);
  RefreshDriveMap();
  EXPECT_EQ(Layout(), (std::map<std::string, TSpan>{{"K", mbrFat}, {"L", mbrNtfs}, {"0", whole}}));
}

// A partition reads its own bytes, from its first sector on, and nothing past its end; the image
// is opened read-only and its bytes stay as they were.
TEST_F(WholeDisk, APartitionReadsItsOwnBytesAndTheImageStaysUnchanged) {
  const std::string path = FixturePath("whole-mbr.img");
  const std::vector<unsigned char> before = FixtureBytes("whole-mbr.img");
  MapDrive("E", path);
  for (const auto& [drive, first, count] : {std::tuple{"E", 2048, 69632}, std::tuple{"F", 73728, 16384}}) {
    SCOPED_TRACE(drive);
    std::unique_ptr<TBlockDevice> dev = OpenDriveDevice(drive);
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(dev->Length(), uint64_t(count) * 512);
    std::vector<uint8_t> bytes(4096);
    ASSERT_TRUE(dev->ReadAt(0, bytes.data(), bytes.size()));
    EXPECT_EQ(0, std::memcmp(bytes.data(), before.data() + size_t(first) * 512, bytes.size()));
    ASSERT_TRUE(dev->ReadAt(uint64_t(count) * 512 - 512, bytes.data(), 512));
    EXPECT_EQ(0, std::memcmp(bytes.data(), before.data() + size_t(first + count - 1) * 512, 512));
    EXPECT_FALSE(dev->ReadAt(uint64_t(count) * 512 - 512, bytes.data(), 1024));
    EXPECT_FALSE(dev->ReadAt(uint64_t(count) * 512, bytes.data(), 512));
  }
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> after{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(Md5Hex(after), Md5Hex(std::vector<uint8_t>(before.begin(), before.end())));
}

// Tables that claim too much are read as far as they are sound: a partition past the image gets
// no letter, one that runs past its end ends there, one that holds the table's own sector or
// overlaps one taken before it gets none, a chain of logical partitions that loops is followed
// once; where no partition is left, the image stays one volume. A disk of 4096-byte sectors
// counts its table in them.
TEST_F(WholeDisk, ATableIsReadAsFarAsItIsSound) {
  constexpr size_t Sectors = 4096;
  const struct {
    const char* What;
    void (*Make)(std::vector<uint8_t>&);
    std::map<std::string, TSpan> Layout;
  } cases[] = {
      {"overlapping entries: the first listed keeps its sectors",
       [](std::vector<uint8_t>& D) {
         Entry(D, 0, 0, 0, 0x07, 100, 1000);
         Entry(D, 0, 1, 0, 0x07, 500, 1000);
         Entry(D, 0, 2, 0, 0x07, 1100, 2000);
         Entry(D, 0, 3, 0, 0x0C, 80, 20);
       },
       {{"E", {100, 1000}}, {"F", {1100, 2000}}, {"G", {80, 20}}, {"0", {}}}},
      {"an entry for the whole disk before the real ones",
       [](std::vector<uint8_t>& D) {
         Entry(D, 0, 0, 0, 0x07, 0, Sectors);
         Entry(D, 0, 1, 0, 0x0C, 2048, 1024);
       },
       {{"E", {2048, 1024}}, {"0", {}}}},
      {"entries past the image, one running past its end",
       [](std::vector<uint8_t>& D) {
         Entry(D, 0, 0, 0, 0x06, 5000, 100);
         Entry(D, 0, 1, 0, 0x07, 4000, 1000);
         Entry(D, 0, 2, 0, 0x0C, 0xFFFFFF00, 0xFFFFFFFF);
         Entry(D, 0, 3, 0, 0x0C, 63, 37);
       },
       {{"E", {4000, 96}}, {"F", {63, 37}}, {"0", {}}}},
      {"a chain of logical partitions whose second link points back at the first",
       [](std::vector<uint8_t>& D) {
         Entry(D, 0, 0, 0, 0x0F, 1000, 3000);
         Entry(D, 1000, 0, 0, 0x83, 10, 100);
         Entry(D, 1000, 1, 0, 0x05, 500, 400);
         Entry(D, 1500, 0, 0, 0x83, 10, 200);
         Entry(D, 1500, 1, 0, 0x05, 0, 400);
       },
       {{"E", {1010, 100}}, {"F", {1510, 200}}, {"0", {}}}},
      {"only entries past the image", [](std::vector<uint8_t>& D) { Entry(D, 0, 0, 0, 0x07, 5000, 100); }, {{"E", {}}}},
      {"a signature without entries", [](std::vector<uint8_t>& D) { D[510] = 0x55, D[511] = 0xAA; }, {{"E", {}}}},
      {"a boot mark that is neither 00 nor 80",
       [](std::vector<uint8_t>& D) { Entry(D, 0, 0, 0x12, 0x07, 100, 100); },
       {{"E", {}}}},
      {"a GUID table whose entries overlap and run past the image",
       [](std::vector<uint8_t>& D) { GuidTable(D, {{2048, 3071}, {3000, 3500}, {3072, 9999}, {0, 100}}); },
       {{"E", {2048, 1024}}, {"F", {3072, 1024}}, {"0", {}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    std::vector<uint8_t> disk(Sectors * 512, 0);
    c.Make(disk);
    MapDriveMemory("E", disk);
    EXPECT_EQ(Layout(), c.Layout);
  }

  // A FAT boot sector whose code area reads as a table entry (it ends in 55 AA) is one volume.
  std::vector<unsigned char> fat = FixtureBytes("fat16.img");
  std::vector<uint8_t> volume(fat.begin(), fat.end());
  ASSERT_GE(volume.size(), 512u);
  std::memset(volume.data() + 446, 0, 64);
  Entry(volume, 0, 0, 0, 0x06, 63, 100);
  MapDriveMemory("E", volume);
  EXPECT_EQ(Layout(), (std::map<std::string, TSpan>{{"E", {}}}));

  // A disk of 4096-byte sectors: its table counts in them, its partitions in 512-byte sectors.
  std::vector<uint8_t> large(1024 * 4096, 0);
  Entry(large, 0, 0, 0x80, 0x07, 256, 512);
  Entry(large, 0, 1, 0, 0x0C, 800, 1000);
  class TLargeSectors : public TMemoryDevice {
  public:
    using TMemoryDevice::TMemoryDevice;
    uint32_t SectorSize() const override { return 4096; }
  };
  UseMappedDrivesOnly();
  MapDriveDevice("E", [large] { return std::make_unique<TLargeSectors>(large); });
  EXPECT_EQ(Layout(), (std::map<std::string, TSpan>{{"E", {2048, 4096}}, {"F", {6400, 1792}}, {"0", {}}}));
}

// A GUID table of 930 partitions: letters as far as there are letters, the rest stays on the
// physical drive; the table is read within its bounds (1 MiB of entries at most).
TEST_F(WholeDisk, ATableOfManyPartitionsGivesTheLettersThereAre) {
  constexpr size_t Parts = 930;
  std::vector<std::pair<uint64_t, uint64_t>> spans;
  for (size_t i = 0; i < Parts; ++i) spans.emplace_back(2048 + 8 * i, 2048 + 8 * i + 7);
  std::vector<uint8_t> disk((2048 + 8 * Parts) * 512, 0);
  GuidTable(disk, spans);
  MapDriveMemory("E", disk);
  const std::map<std::string, TSpan> layout = Layout();
  // E to Z, then C and D; A and B are never given.
  ASSERT_EQ(layout.size(), 25u);
  EXPECT_EQ(layout.at("E"), (TSpan{2048, 8}));
  EXPECT_EQ(layout.at("Z"), (TSpan{2048 + 8 * 21, 8}));
  EXPECT_EQ(layout.at("C"), (TSpan{2048 + 8 * 22, 8}));
  EXPECT_EQ(layout.at("D"), (TSpan{2048 + 8 * 23, 8}));
  EXPECT_EQ(layout.at("0"), TSpan{});
  EXPECT_EQ(layout.count("A") + layout.count("B"), 0u);
}
