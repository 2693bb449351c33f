// The logical disk: opening drives mapped to real images and to crafted bytes, the geometry of
// every file-system code, the 32-sector cache and the read path.
#include "volume/logical.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include "platform/drives.h"
#include "support/adviseddevice.h"
#include "support/fixtures.h"
#include "volume/host.h"

namespace {

// Records message boxes and log lines.
class TRecordingHost : public THostSink {
public:
  int MessageBox(const std::string& Text, const std::string& Caption, unsigned Flags) override {
    Messages.push_back(Text);
    return IDOK;
  }
  void Log(uint8_t, const std::string& Msg) override { Lines.push_back(Msg); }
  std::vector<std::string> Messages;
  std::vector<std::string> Lines;
};

class LogicalDiskTest : public ::testing::Test {
protected:
  void SetUp() override {
    UseMappedDrivesOnly();
    SetHost(&HostSink);
  }
  void TearDown() override {
    SetHost(nullptr);
    UseMappedDrivesOnly();
  }
  TRecordingHost HostSink;
};

std::vector<uint8_t> FileBytes(const std::string& Path, uint64_t Offset, size_t Length) {
  std::vector<uint8_t> v(Length);
  std::ifstream in(Path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(Offset));
  in.read(reinterpret_cast<char*>(v.data()), static_cast<std::streamsize>(Length));
  return v;
}

uint64_t FileLength(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary | std::ios::ate);
  return static_cast<uint64_t>(in.tellg());
}

void Put16(std::vector<uint8_t>& B, size_t At, uint16_t V) {
  B[At] = V & 0xFF;
  B[At + 1] = V >> 8;
}
void Put32(std::vector<uint8_t>& B, size_t At, uint32_t V) {
  for (int i = 0; i < 4; ++i) B[At + i] = (V >> (8 * i)) & 0xFF;
}
void Put64(std::vector<uint8_t>& B, size_t At, uint64_t V) {
  for (int i = 0; i < 8; ++i) B[At + i] = (V >> (8 * i)) & 0xFF;
}

// A FAT boot sector (FAT32 layout when Fat32) in an image of Bytes bytes.
std::vector<uint8_t> FatImage(size_t Bytes, uint16_t Bps, uint8_t Spc, uint16_t Reserved, uint8_t Fats,
                              uint16_t RootEntries, uint32_t Total, uint32_t Spf, bool Fat32,
                              const char* Label36 = "FAT16   ") {
  std::vector<uint8_t> b(Bytes, 0);
  b[0] = 0xEB;
  b[1] = 0x3C;
  b[2] = 0x90;
  std::memcpy(&b[3], "MSWIN4.1", 8);
  Put16(b, 0x0B, Bps);
  b[0x0D] = Spc;
  Put16(b, 0x0E, Reserved);
  b[0x10] = Fats;
  Put16(b, 0x11, RootEntries);
  if (Total < 0x10000) Put16(b, 0x13, static_cast<uint16_t>(Total));
  else Put32(b, 0x20, Total);
  b[0x15] = 0xF8;
  if (Fat32) {
    Put32(b, 0x24, Spf);
    Put32(b, 0x2C, 2);
    b[0x40] = 0x80;
    b[0x42] = 0x29;
    std::memcpy(&b[0x52], "FAT32   ", 8);
  } else {
    Put16(b, 0x16, static_cast<uint16_t>(Spf));
    b[0x24] = 0x80;
    b[0x26] = 0x29;
    if (Label36) std::memcpy(&b[0x36], Label36, 8);
  }
  b[510] = 0x55;
  b[511] = 0xAA;
  return b;
}

std::vector<uint8_t> NtfsImage(size_t Bytes, uint16_t Bps, uint8_t Spc, uint64_t Total, uint64_t Mft,
                               uint32_t PerRecord, uint32_t PerIndex) {
  std::vector<uint8_t> b(Bytes, 0);
  b[0] = 0xEB;
  b[1] = 0x52;
  b[2] = 0x90;
  std::memcpy(&b[3], "NTFS    ", 8);
  Put16(b, 0x0B, Bps);
  b[0x0D] = Spc;
  b[0x15] = 0xF8;
  Put64(b, 0x28, Total);
  Put64(b, 0x30, Mft);
  Put32(b, 0x40, PerRecord);
  Put32(b, 0x44, PerIndex);
  Put32(b, 0x48, 0x0012ABCD);
  return b;
}

// Answers reads from a pattern (every 8 bytes hold their own offset) over a length it chooses,
// and counts what it was asked.
class TPatternDevice : public TBlockDevice {
public:
  explicit TPatternDevice(uint64_t Len, uint64_t BadSector = UINT64_MAX) : Len(Len), Bad(BadSector) {}
  bool ReadAt(uint64_t Offset, void* Buffer, size_t Length) override {
    Reads.push_back({Offset, Length});
    auto* out = static_cast<uint8_t*>(Buffer);
    bool ok = true;
    for (size_t i = 0; i < Length; ++i) {
      uint64_t at = Offset + i;
      if (at >= Len || at / 512 == Bad) {
        out[i] = 0;
        ok = false;
      } else {
        out[i] = static_cast<uint8_t>((at & ~uint64_t(7)) >> (8 * (at & 7)));
      }
    }
    return ok;
  }
  uint64_t Length() const override { return Len; }
  struct TRead {
    uint64_t Offset;
    size_t Length;
  };
  static std::vector<TRead> Reads;

private:
  uint64_t Len, Bad;
};
std::vector<TPatternDevice::TRead> TPatternDevice::Reads;

bool HoldsPattern(const uint8_t* Data, uint64_t Offset, size_t Length) {
  for (size_t i = 0; i < Length; ++i) {
    uint64_t at = Offset + i;
    if (Data[i] != static_cast<uint8_t>((at & ~uint64_t(7)) >> (8 * (at & 7)))) return false;
  }
  return true;
}

}  // namespace

// ---- Real images, one per file-system code

struct TFatFixtureCase {
  const char* Fixture;
  uint8_t Type;
  const char* Name;
  const char* Label;
  const char* Serial;
  uint32_t SectorsPerCluster, Reserved, SectorsPerFat, RootEntries;
  uint64_t FirstData, RootSector;
  int64_t TotalSectors, Clusters;
  uint32_t RootCluster;
};

TEST_F(LogicalDiskTest, FatFixturesOpenWithTheirGeometry) {
  const TFatFixtureCase cases[] = {
      {"fat12.img", fsFAT12, "FAT", "SDX FAT12", "12C0-FFEE", 1, 1, 9, 224, 33, 19, 2880, 2847, 1},
      {"fat16.img", fsFAT16, "FAT", "SDX FAT16", "16C0-FFEE", 4, 4, 32, 512, 100, 68, 32768, 8167, 1},
      {"fat32.img", fsFAT32, "FAT32", "SDX FAT32", "32C0-FFEE", 1, 32, 554, 0, 1140, 1140, 72000, 70860, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Fixture);
    std::string img = FixturePath(c.Fixture);
    ASSERT_FALSE(img.empty());
    MapDrive("F", img);
    TLogicalDisk d;
    d.Open("F:");
    EXPECT_EQ(d.FileSystemType, c.Type);
    EXPECT_EQ(d.FileSystemName, c.Name);
    EXPECT_EQ(d.VolumeLabel, c.Label);
    EXPECT_EQ(d.SerialText, c.Serial);
    EXPECT_EQ(d.DriveType, dtFixed);
    EXPECT_EQ(d.BytesPerSector, 512);
    EXPECT_EQ(d.SectorsPerCluster, c.SectorsPerCluster);
    EXPECT_EQ(d.ReservedSectors, c.Reserved);
    EXPECT_EQ(d.FATCount, 2);
    EXPECT_EQ(d.SectorsPerFAT, c.SectorsPerFat);
    EXPECT_EQ(d.RootEntryCount, c.RootEntries);
    EXPECT_EQ(d.FirstDataSector, c.FirstData);
    EXPECT_EQ(d.RootSector, c.RootSector);
    EXPECT_EQ(d.RootCluster, c.RootCluster);
    EXPECT_EQ(d.TotalSectors, c.TotalSectors);
    EXPECT_EQ(d.TotalClusters, c.Clusters + 1);  // the highest cluster number
    EXPECT_EQ(d.BytesPerCluster, c.SectorsPerCluster * 512);
    EXPECT_EQ(d.FirstCluster, 2);
    EXPECT_EQ(d.DiskSize, c.Clusters * c.SectorsPerCluster * 512);
    EXPECT_GT(d.DiskFree, 0);
    EXPECT_LT(d.DiskFree, d.DiskSize);
    EXPECT_FALSE(d.IsPhysicalDrive());
    // The root directory starts with the volume-label entry.
    std::vector<uint8_t> root(512);
    ASSERT_TRUE(d.ReadSectors(d.RootSector, 1, root.data()));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(root.data()), 9), c.Label);
    EXPECT_EQ(root[11], 0x08);
    // Reads through the cache agree with the file, in every order.
    std::vector<uint8_t> buf(512 * 64);
    for (uint64_t s : std::vector<uint64_t>{0, 5, 100, 131, 132, 0, 40, 7, uint64_t(c.TotalSectors - 3)}) {
      for (uint32_t n : {1u, 3u, 32u, 64u}) {
        if (s + n > uint64_t(c.TotalSectors)) continue;
        ASSERT_TRUE(d.ReadSectors(s, n, buf.data())) << s << " " << n;
        EXPECT_EQ(0, std::memcmp(buf.data(), FileBytes(img, s * 512, n * 512).data(), n * 512)) << s << " " << n;
      }
    }
  }
}

TEST_F(LogicalDiskTest, NtfsWith512And4096ByteSectors) {
  struct TCase {
    const char* Fixture;
    const char* Label;
    uint32_t Native;
  } cases[] = {
      {"ntfs-512.img", "SDX NTFS 512", 512},
      {"ntfs-4k.img", "SDX NTFS 4K", 4096},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Fixture);
    std::string img = FixturePath(c.Fixture);
    ASSERT_FALSE(img.empty());
    auto boot = FileBytes(img, 0, 512);
    const uint32_t bps = boot[0x0B] | (boot[0x0C] << 8);
    ASSERT_EQ(bps, c.Native);
    const uint32_t f = bps / 512;
    uint64_t total = 0, mft = 0;
    for (int i = 7; i >= 0; --i) total = (total << 8) | boot[0x28 + i];
    for (int i = 7; i >= 0; --i) mft = (mft << 8) | boot[0x30 + i];
    MapDrive("N", img);
    TLogicalDisk d;
    d.Open("n");
    EXPECT_EQ(d.FileSystemType, fsNTFS);
    EXPECT_EQ(d.FileSystemName, "NTFS");
    EXPECT_EQ(d.BytesPerSector, 512);
    EXPECT_EQ(d.NativeBytesPerSector, c.Native);
    EXPECT_EQ(d.SectorsPerCluster, boot[0x0D] * f);
    EXPECT_EQ(d.BytesPerCluster, boot[0x0D] * bps);
    EXPECT_EQ(d.TotalSectors, static_cast<int64_t>(total * f));
    EXPECT_EQ(d.TotalClusters, static_cast<int64_t>(total / boot[0x0D]));
    EXPECT_EQ(d.MFTStartCluster, static_cast<int64_t>(mft));
    EXPECT_EQ(d.FirstCluster, 0);
    EXPECT_EQ(d.FirstDataSector, 0u);
    EXPECT_EQ(d.VolumeLabel, c.Label);
    EXPECT_GT(d.DiskFree, 0);
    EXPECT_LT(d.DiskFree, d.DiskSize);
    // MFT record 0 lies where the geometry says, in 512-byte units.
    std::vector<uint8_t> rec(d.MFTRecordSize);
    ASSERT_GE(d.MFTRecordSize, 1024u);
    ASSERT_TRUE(d.ReadSectors(uint64_t(d.MFTStartCluster) * d.SectorsPerCluster, d.MFTRecordSize / 512, rec.data()));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(rec.data()), 4), "FILE");
    EXPECT_EQ(0, std::memcmp(rec.data(), FileBytes(img, mft * d.BytesPerCluster, rec.size()).data(), rec.size()));
  }
}

TEST_F(LogicalDiskTest, FatWith4096ByteSectorsIsReadIn512ByteUnits) {
  std::string img = FixturePath("fat16-4k.img");
  ASSERT_FALSE(img.empty());
  auto boot = FileBytes(img, 0, 512);
  ASSERT_EQ(boot[0x0B] | (boot[0x0C] << 8), 4096);
  MapDrive("G", img);
  TLogicalDisk d;
  d.Open("G");
  ASSERT_EQ(d.FileSystemType, fsFAT16);
  EXPECT_EQ(d.BytesPerSector, 512);
  EXPECT_EQ(d.NativeBytesPerSector, 4096u);
  EXPECT_EQ(d.SectorsPerCluster, 8u);
  EXPECT_EQ(d.BytesPerCluster, 4096u);
  const uint32_t reserved = boot[0x0E] | (boot[0x0F] << 8);
  const uint32_t spf = boot[0x16] | (boot[0x17] << 8);
  EXPECT_EQ(d.ReservedSectors, reserved * 8);
  EXPECT_EQ(d.SectorsPerFAT, spf * 8);
  EXPECT_EQ(d.RootSector, uint64_t(reserved + 2 * spf) * 8);
  const uint32_t total = (boot[0x13] | (boot[0x14] << 8)) ? (boot[0x13] | (boot[0x14] << 8))
                                                          : (boot[0x20] | (boot[0x21] << 8) | (boot[0x22] << 16) | (uint32_t(boot[0x23]) << 24));
  EXPECT_EQ(d.TotalSectors, int64_t(total) * 8);
  EXPECT_EQ(d.VolumeLabel, "SDX FAT 4K");
  // The root directory (with the label entry) sits at the scaled sector.
  std::vector<uint8_t> root(4096);
  ASSERT_TRUE(d.ReadSectors(d.RootSector, 8, root.data()));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(root.data()), 10), "SDX FAT 4K");
  EXPECT_EQ(0, std::memcmp(root.data(), FileBytes(img, uint64_t(reserved + 2 * spf) * 4096, 4096).data(), 4096));
}

TEST_F(LogicalDiskTest, IsoImageIsACdWithItsVolumeSize) {
  std::string img = FixturePath("cd.iso");
  ASSERT_FALSE(img.empty());
  auto pvd = FileBytes(img, 32768, 2048);
  const uint32_t blocks = pvd[80] | (pvd[81] << 8) | (pvd[82] << 16) | (uint32_t(pvd[83]) << 24);
  MapDrive("H", img);
  TLogicalDisk d;
  d.Open("H");
  EXPECT_EQ(d.FileSystemName, "CDFS");
  EXPECT_EQ(d.FileSystemType, fsCD);
  EXPECT_EQ(d.DriveType, dtCDROM);
  EXPECT_EQ(d.TotalSectors, int64_t(blocks) * 4);
  EXPECT_EQ(d.TotalClusters, int64_t(blocks));
  EXPECT_EQ(d.SectorsPerCluster, 4u);
  EXPECT_EQ(d.BytesPerCluster, 2048u);
  EXPECT_EQ(d.ReservedSectors, 64u);
  EXPECT_EQ(d.FirstCluster, 16);
  EXPECT_EQ(d.VolumeLabel, "SDX_TEST_CD");
  EXPECT_EQ(d.SerialText.size(), 9u);
  std::vector<uint8_t> sector(512);
  ASSERT_TRUE(d.ReadSectors(64, 1, sector.data()));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(sector.data()) + 1, 5), "CD001");
}

TEST_F(LogicalDiskTest, PartitionedDiskOpensAsPhysicalDriveAndItsLetterAsItsFirstPartition) {
  std::string img = FixturePath("mbr-disk.img");
  ASSERT_FALSE(img.empty());
  const int64_t sectors = static_cast<int64_t>(FileLength(img) / 512);
  MapDrive("0", img);
  TLogicalDisk d;
  d.Open("0");
  EXPECT_EQ(d.Drive, "0");
  EXPECT_EQ(d.DriveLetter, '0');
  EXPECT_EQ(d.VolumeLabel, "Physical");
  EXPECT_EQ(d.FileSystemType, fsOther);
  EXPECT_EQ(d.DriveType, dtFixed);
  EXPECT_EQ(d.SectorsPerCluster, 1u);
  EXPECT_EQ(d.BytesPerCluster, 512u);
  EXPECT_EQ(d.TotalSectors, sectors);
  EXPECT_EQ(d.TotalClusters, sectors);
  EXPECT_EQ(d.DiskSize, sectors * 512);
  EXPECT_TRUE(d.SerialText.empty());
  EXPECT_TRUE(d.IsPhysicalDrive());
  std::vector<uint8_t> mbr(512);
  ASSERT_TRUE(d.ReadSectors(0, 1, mbr.data()));
  EXPECT_EQ(mbr[510], 0x55);
  EXPECT_EQ(mbr[511], 0xAA);

  // The same disk on a letter is a disk attached: the letter opens its first partition (FAT16),
  // the disk the next free number.
  MapDrive("R", img);
  d.Open("R");
  EXPECT_EQ(d.Drive, "R:");
  EXPECT_EQ(d.VolumeLabel, "SDX PART1");
  EXPECT_EQ(d.FileSystemType, fsFAT16);
  EXPECT_EQ(d.TotalSectors, 16384);
  EXPECT_FALSE(d.IsPhysicalDrive());
  ASSERT_TRUE(d.ReadSectors(0, 1, mbr.data()));
  EXPECT_EQ(mbr, FileBytes(img, 2048 * 512, 512));
  d.Open("1");
  EXPECT_TRUE(d.IsPhysicalDrive());
  EXPECT_EQ(d.TotalSectors, sectors);

  // A partition that holds no file system is a raw volume of the partition's length.
  std::vector<uint8_t> unformatted = FileBytes(img, 0, static_cast<size_t>(sectors) * 512);
  std::fill(unformatted.begin() + 2048 * 512, unformatted.begin() + 2049 * 512, 0);
  MapDriveMemory("R", unformatted);
  d.Open("R");
  EXPECT_EQ(d.VolumeLabel, "RAW");
  EXPECT_EQ(d.FileSystemType, fsOther);
  EXPECT_EQ(d.TotalClusters, d.TotalSectors);
  EXPECT_EQ(d.TotalSectors, 16384);
  EXPECT_FALSE(d.IsPhysicalDrive());
}

// A partition of a physical drive opened as a volume of its own: the geometry a drive letter
// holding the same bytes gets, its sector 0 the partition's first; a stretch without a file
// system, past the disk or of a letter is no volume, and nothing is asked of the user.
TEST_F(LogicalDiskTest, APartitionOfAPhysicalDriveOpensAsAVolume) {
  const std::string img = FixturePath("mbr-disk.img");
  ASSERT_FALSE(img.empty());
  const int64_t sectors = static_cast<int64_t>(FileLength(img) / 512);
  MapDrive("0", img);
  const struct {
    uint64_t First, Count;
    uint8_t Type;
  } parts[] = {{2048, 16384, fsFAT16}, {18432, 16384, fsNTFS}};
  for (const auto& p : parts) {
    SCOPED_TRACE(p.First);
    MapDriveMemory("P", FileBytes(img, p.First * 512, p.Count * 512));
    TLogicalDisk letter;
    letter.Open("P");
    ASSERT_EQ(letter.FileSystemType, p.Type);
    TLogicalDisk part;
    ASSERT_TRUE(part.OpenPart("0", p.First, p.Count));
    EXPECT_EQ(part.FileSystemType, letter.FileSystemType);
    EXPECT_EQ(part.FileSystemName, letter.FileSystemName);
    EXPECT_EQ(part.VolumeLabel, letter.VolumeLabel);
    EXPECT_EQ(part.Serial, letter.Serial);
    EXPECT_EQ(part.TotalSectors, letter.TotalSectors);
    EXPECT_EQ(part.TotalClusters, letter.TotalClusters);
    EXPECT_EQ(part.SectorsPerCluster, letter.SectorsPerCluster);
    EXPECT_EQ(part.FirstDataSector, letter.FirstDataSector);
    EXPECT_EQ(part.MFTStartCluster, letter.MFTStartCluster);
    EXPECT_EQ(part.Drive, "0");
    EXPECT_FALSE(part.IsPhysicalDrive());
    std::vector<uint8_t> a(4 * 512), b(4 * 512);
    ASSERT_TRUE(part.ReadSectors(0, 4, a.data()));
    EXPECT_EQ(a, FileBytes(img, p.First * 512, a.size()));
    ASSERT_TRUE(part.ReadSectors(100, 4, a.data()));
    ASSERT_TRUE(letter.ReadSectors(100, 4, b.data()));
    EXPECT_EQ(a, b);
    // Nothing is read past the partition.
    EXPECT_FALSE(part.ReadSectors(p.Count, 1, a.data()));
  }

  TLogicalDisk d;
  // A partition that runs past the disk is cut at its end.
  ASSERT_TRUE(d.OpenPart("0", 2048, uint64_t(1) << 40));
  EXPECT_EQ(d.DeviceSectors(), sectors - 2048);
  EXPECT_FALSE(d.OpenPart("0", 34816, 2048));      // zeros: no file system
  EXPECT_EQ(d.FileSystemType, fsNone);
  EXPECT_FALSE(d.OpenPart("0", sectors, 100));      // past the disk
  EXPECT_FALSE(d.OpenPart("0", 2048, 0));
  EXPECT_FALSE(d.OpenPart("8", 2048, 16384));       // no such drive
  MapDrive("E", img);
  EXPECT_FALSE(d.OpenPart("E", 2048, 16384));       // a letter is no physical drive
  EXPECT_EQ(d.DeviceSectors(), 0);
  EXPECT_TRUE(HostSink.Messages.empty());
}

// ---- How the source is read

// A reader tells the disk how it is going to read, the disk tells its source (whose system then
// reads ahead only as far as that needs); a pattern set for a while gives back the one before,
// and holds for a drive or partition opened meanwhile.
TEST_F(LogicalDiskTest, TheSourceIsToldHowItIsGoingToBeRead) {
  const std::vector<unsigned char> image = FixtureBytes("fat32.img");
  const std::vector<unsigned char> disk = FixtureBytes("mbr-disk.img");
  ASSERT_FALSE(image.empty());
  ASSERT_FALSE(disk.empty());
  auto log = std::make_shared<TAdvisedDevice::TLog>();
  TAdvisedDevice::Map("F", std::make_shared<const std::vector<uint8_t>>(image.begin(), image.end()), log);
  TAdvisedDevice::Map("0", std::make_shared<const std::vector<uint8_t>>(disk.begin(), disk.end()), log);
  TLogicalDisk d;
  d.Open("F");
  ASSERT_EQ(d.FileSystemType, fsFAT32);
  EXPECT_EQ(d.ReadPattern(), rpNormal);
  std::vector<uint8_t> buf(512);
  // The pattern of the source at each of the reads that follow.
  const auto patterns = [&](const std::function<void()>& Reads) {
    const size_t from = log->Reads.size();
    Reads();
    std::vector<int> out;
    for (const TAdvisedDevice::TRead& r : log->Since(from)) out.push_back(r.Pattern);
    return out;
  };
  const auto read = [&] { ASSERT_TRUE(d.ReadSectorsDirect(100, 1, buf.data())); };
  using Patterns = std::vector<int>;
  EXPECT_EQ(patterns(read), Patterns{rpNormal});
  EXPECT_EQ(patterns([&] {
              const TReadPatternScope scattered(d, rpScattered);
              read();
              {
                const TReadPatternScope inOrder(d, rpSequential);
                EXPECT_EQ(d.ReadPattern(), rpSequential);
                read();
              }
              read();
            }),
            (Patterns{rpScattered, rpSequential, rpScattered}));
  // A drive opened again while a pattern holds is read by it from its boot sector on (the
  // volume queries read by their own devices, which close when they are done).
  const size_t reopening = log->Reads.size();
  {
    const TReadPatternScope scattered(d, rpScattered);
    d.Open("F");
    read();
  }
  Patterns reopened;
  for (const TAdvisedDevice::TRead& r : log->Since(reopening))
    if (log->Open[r.Device]) reopened.push_back(r.Pattern);
  EXPECT_GT(reopened.size(), 1u);
  EXPECT_EQ(reopened, Patterns(reopened.size(), rpScattered));
  EXPECT_EQ(d.ReadPattern(), rpNormal);
  EXPECT_EQ(patterns(read), Patterns{rpNormal});

  // A partition of a physical drive passes it on to the drive.
  ASSERT_TRUE(d.OpenPart("0", 2048, 16384));
  d.SetReadPattern(rpSequential);
  EXPECT_EQ(patterns(read), Patterns{rpSequential});
  d.SetReadPattern(rpNormal);
  EXPECT_EQ(patterns(read), Patterns{rpNormal});
}

// The free space of a FAT volume is counted from its table while the volume's own source is
// open: a device keeps in the system's cache what was read of it only while it is open, so the
// reader then finds the table there instead of reading it from the medium again.
TEST_F(LogicalDiskTest, TheFreeSpaceIsCountedWhileTheVolumeIsOpen) {
  const std::vector<unsigned char> image = FixtureBytes("fat32.img");
  ASSERT_FALSE(image.empty());
  auto log = std::make_shared<TAdvisedDevice::TLog>();
  TAdvisedDevice::Map("F", std::make_shared<const std::vector<uint8_t>>(image.begin(), image.end()), log);
  TLogicalDisk d;
  d.Open("F");
  ASSERT_EQ(d.FileSystemType, fsFAT32);
  EXPECT_GT(d.DiskFree, 0);
  // The count reads the table through the volume's own source, in the longest reads of the
  // opening, from its start on.
  uint64_t longest = 0, at = UINT64_MAX;
  for (const auto& r : log->Reads)
    if (r.Length > longest) {
      longest = r.Length;
      at = r.Offset;
    }
  EXPECT_EQ(at, uint64_t(d.ReservedSectors) * 512);
  uint64_t table = 0;
  for (const auto& r : log->Reads)
    if (r.Offset >= at && r.Offset < at + uint64_t(d.SectorsPerFAT) * 512) {
      table += r.Length;
      EXPECT_EQ(r.OpenDevices, 1);
    }
  EXPECT_GE(table, uint64_t(d.SectorsPerFAT) * 512 / 2);
}

// ---- Names and absent drives

TEST_F(LogicalDiskTest, DriveNamesAndAbsentDrives) {
  MapDriveMemory("C", std::vector<uint8_t>(64 * 1024, 0));
  TLogicalDisk d;  // opens C: when created
  EXPECT_EQ(d.Drive, "C:");
  EXPECT_EQ(d.VolumeLabel, "RAW");
  d.Open("c");
  EXPECT_EQ(d.Drive, "C:");
  EXPECT_EQ(d.DriveLetter, 'C');

  d.Open("Q");  // not mapped: like an absent drive, with nothing left of C:
  EXPECT_EQ(d.DriveType, dtUnknown);
  EXPECT_EQ(d.FileSystemType, fsNone);
  EXPECT_EQ(d.TotalSectors, 0);
  EXPECT_EQ(d.SectorsPerCluster, 0u);
  std::vector<uint8_t> buf(512);
  EXPECT_FALSE(d.ReadSectors(0, 1, buf.data()));

  d.Open("7");  // a physical drive that is not there
  EXPECT_EQ(d.FileSystemType, fsNone);
  EXPECT_FALSE(d.IsPhysicalDrive());
  EXPECT_TRUE(HostSink.Messages.empty());
}

// ---- Boot-sector arithmetic

struct TBootCase {
  const char* What;
  std::vector<uint8_t> Image;
  uint8_t Type;
  uint64_t FirstData, RootSector;
  uint32_t BytesPerCluster, MftRecord;
  int64_t TotalSectors;
};

TEST_F(LogicalDiskTest, BootSectorArithmetic) {
  std::vector<TBootCase> cases;
  // 512-byte sectors, 4 per cluster, 1 reserved, 2 FATs of 200 sectors, 512 root entries.
  cases.push_back({"fat16", FatImage(16 << 20, 512, 4, 1, 2, 512, 32768, 200, false), fsFAT16, 433, 401, 2048, 0, 32768});
  // The same on 2,048 sectors: 403 clusters make it FAT12, whatever its label says.
  cases.push_back({"fat12 labelled FAT16", FatImage(1 << 20, 512, 4, 1, 2, 512, 2048, 200, false), fsFAT12, 433, 401,
                   2048, 0, 2048});
  // A FAT of 70000 sectors (above 65535).
  cases.push_back({"fat32 big fat", FatImage(80u << 20, 512, 1, 32, 2, 0, 160000, 70000, true), fsFAT32,
                   32 + 2 * 70000, 32 + 2 * 70000, 512, 0, 160000});
  // Neither FAT label: 2880 sectors of one 512-byte sector per cluster (2,847 clusters) are
  // FAT12 ...
  cases.push_back({"fat12 by its count", FatImage(2880 * 512, 512, 1, 1, 2, 224, 2880, 9, false, nullptr), fsFAT12,
                   33, 19, 512, 0, 2880});
  // ... 20000 sectors of two (9,943 clusters) FAT16.
  cases.push_back({"unlabelled", FatImage(20000 * 512, 512, 2, 1, 2, 512, 20000, 40, false, nullptr), fsFAT16,
                   113, 81, 1024, 0, 20000});
  // Signature 0x28 (no labels) and a 16-bit total of 0: the boot sector of a 40 MiB volume of
  // 20,431 clusters is FAT16 even on a device that holds only its first MiB (the volume is cut
  // to the device, its type is what its own count makes it).
  {
    auto img = FatImage(1 << 20, 512, 4, 4, 2, 512, 81920, 80, false, nullptr);
    img[0x26] = 0x28;
    cases.push_back({"40 MiB without labels", img, fsFAT16, 196, 164, 2048, 0, 2048});
  }
  // 64 KiB clusters keep their size; 1,023 of them make a FAT12 volume.
  cases.push_back({"64k clusters", FatImage(64u << 20, 512, 128, 1, 2, 512, 131072, 8, false), fsFAT12,
                   1 + 16 + 32, 17, 65536, 0, 131072});
  cases.push_back({"ntfs F6", NtfsImage(1 << 20, 512, 8, 2047, 4, 0xF6, 1), fsNTFS, 0, 0, 4096, 1024, 2047});
  cases.push_back({"ntfs 1 cluster", NtfsImage(1 << 20, 512, 8, 2047, 4, 1, 1), fsNTFS, 0, 0, 4096, 4096, 2047});
  // A volume that claims more sectors than its device holds is cut to the device.
  cases.push_back({"ntfs too long", NtfsImage(1 << 20, 512, 8, 1u << 30, 4, 0xF6, 1), fsNTFS, 0, 0, 4096, 1024, 2048});
  // The root cluster lies outside the volume: raw.
  {
    auto img = FatImage(80u << 20, 512, 1, 32, 2, 0, 160000, 70000, true);
    Put32(img, 0x2C, 0x0FFFFFF0);
    cases.push_back({"fat32 bad root", img, fsOther, 0, 0, 512, 1024, 163840});
  }
  // The MFT lies beyond the volume: raw.
  cases.push_back({"ntfs mft outside", NtfsImage(1 << 20, 512, 8, 2047, 1u << 20, 0xF6, 1), fsOther, 0, 0, 512, 1024, 2048});
  // A record size that is no power of two: raw.
  cases.push_back({"ntfs record size", NtfsImage(1 << 20, 512, 8, 2047, 4, 3, 1), fsOther, 0, 0, 512, 1024, 2048});

  for (auto& c : cases) {
    SCOPED_TRACE(c.What);
    MapDriveMemory("B", c.Image);
    TLogicalDisk d;
    d.Open("B");
    EXPECT_EQ(d.FileSystemType, c.Type);
    EXPECT_EQ(d.FirstDataSector, c.FirstData);
    EXPECT_EQ(d.RootSector, c.RootSector);
    EXPECT_EQ(d.BytesPerCluster, c.BytesPerCluster);
    if (c.Type == fsNTFS || c.Type == fsOther) {
      EXPECT_EQ(d.MFTRecordSize, c.MftRecord);
    }
    EXPECT_EQ(d.TotalSectors, c.TotalSectors);
    EXPECT_EQ(d.BytesPerSector, 512);
    if (c.Type == fsOther) {
      EXPECT_EQ(d.SectorsPerCluster, 1u);
      EXPECT_EQ(d.TotalClusters, d.TotalSectors);
      EXPECT_EQ(d.SectorsPerFAT, 0u);
      EXPECT_EQ(d.FirstCluster, 0);
    }
  }
  EXPECT_TRUE(HostSink.Messages.empty());
}

// The medium changes between the volume query and the read of its boot sector: a zero
// sectors-per-cluster field shows the support message and leaves a raw volume, not half a FAT.
TEST_F(LogicalDiskTest, ZeroSectorsPerClusterShowsErr9AndReadsRaw) {
  auto good = std::make_shared<const std::vector<uint8_t>>(FatImage(1 << 20, 512, 4, 1, 2, 512, 2048, 200, false));
  auto badBytes = *good;
  badBytes[0x0D] = 0;
  auto bad = std::make_shared<const std::vector<uint8_t>>(badBytes);
  // The drive map opens the first device (to tell a whole disk from a volume), the volume query
  // the second, the volume itself the third, the count of its free space the fourth: only the
  // volume's own reads the bad boot sector.
  int opened = 0;
  MapDriveDevice("D", [&]() -> std::unique_ptr<TBlockDevice> {
    return std::make_unique<TMemoryDevice>(++opened == 3 ? bad : good);
  }, dtFixed);
  TLogicalDisk d;
  d.Open("D");
  ASSERT_EQ(HostSink.Messages.size(), 1u);
  EXPECT_EQ(HostSink.Messages[0], "Please contact Quorvane Support at support@quorvane.example: Err 9");
  EXPECT_EQ(d.FileSystemType, fsOther);
  EXPECT_EQ(d.SectorsPerCluster, 1u);
  EXPECT_EQ(d.BytesPerCluster, 512u);
  EXPECT_EQ(d.FirstDataSector, 0u);
  EXPECT_EQ(d.SectorsPerFAT, 0u);
  EXPECT_EQ(d.TotalSectors, 2048);
}

TEST_F(LogicalDiskTest, CdVolumeSizeAndItsFallbacks) {
  auto iso = [](uint32_t Blocks, size_t Bytes) {
    std::vector<uint8_t> b(Bytes, 0);
    b[32768] = 1;
    std::memcpy(&b[32769], "CD001", 5);
    Put32(b, 32768 + 80, Blocks);
    std::memcpy(&b[32768 + 40], "VOL", 3);
    return b;
  };
  struct {
    uint32_t Blocks;
    size_t Bytes;
    int64_t Sectors;
  } cases[] = {
      {100, 100 * 2048, 400},         // V x 4: the 16 blocks before the descriptor are inside V
      {0, 40 * 2048, 160},            // no size: the device length
      {1000000, 50 * 2048, 200},      // more than the device holds: the device length
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Blocks);
    MapDriveMemory("K", iso(c.Blocks, c.Bytes));
    TLogicalDisk d;
    d.Open("K");
    EXPECT_EQ(d.FileSystemType, fsCD);
    EXPECT_EQ(d.DriveType, dtCDROM);
    EXPECT_EQ(d.VolumeLabel, "VOL");
    EXPECT_EQ(d.TotalSectors, c.Sectors);
    EXPECT_EQ(d.TotalClusters, c.Sectors / 4);
  }
}

// A disc with a UDF volume (the recognition sequence BEA01, NSR02 or NSR03, TEA01 from block
// 16, no ISO 9660 descriptor) is a CD too.
TEST_F(LogicalDiskTest, UdfDiscIsACd) {
  for (const char* nsr : {"NSR02", "NSR03"}) {
    SCOPED_TRACE(nsr);
    std::vector<uint8_t> b(64 * 2048, 0);
    const char* ids[] = {"BEA01", nsr, "TEA01"};
    for (int i = 0; i < 3; ++i) std::memcpy(&b[(16 + i) * 2048 + 1], ids[i], 5);
    MapDriveMemory("K", b);
    TLogicalDisk d;
    d.Open("K");
    EXPECT_EQ(d.FileSystemName, "UDF");
    EXPECT_EQ(d.FileSystemType, fsCD);
    EXPECT_EQ(d.DriveType, dtCDROM);
  }
}

// ---- Stale state between two drives

TEST_F(LogicalDiskTest, AnotherFileSystemAfterAFatVolumeGetsRawGeometry) {
  MapDriveMemory("E", FatImage(1 << 20, 512, 4, 1, 2, 512, 2048, 200, false));
  std::vector<uint8_t> exfat(3 << 20, 0);
  std::memcpy(&exfat[3], "EXFAT   ", 8);
  MapDriveMemory("X", exfat);
  TLogicalDisk d;
  d.Open("E");
  ASSERT_EQ(d.FileSystemType, fsFAT12);
  d.Open("X");
  EXPECT_EQ(d.FileSystemName, "EXFAT");
  EXPECT_EQ(d.FileSystemType, fsOther);
  EXPECT_EQ(d.TotalSectors, 6144);
  EXPECT_EQ(d.TotalClusters, 6144);
  EXPECT_EQ(d.SectorsPerCluster, 1u);
  EXPECT_EQ(d.BytesPerCluster, 512u);
  EXPECT_EQ(d.SectorsPerFAT, 0u);
  EXPECT_EQ(d.FirstDataSector, 0u);
  EXPECT_EQ(d.RootSector, 0u);
}

TEST_F(LogicalDiskTest, OldHandleIsClosedBeforeTheNextDrive) {
  MapDriveMemory("E", FatImage(1 << 20, 512, 4, 1, 2, 512, 2048, 200, false));
  // A drive type the volume is not opened for (a network drive, 4).
  MapDriveMemory("W", NtfsImage(1 << 20, 512, 8, 2047, 4, 0xF6, 1), 4);
  TLogicalDisk d;
  d.Open("E");
  ASSERT_EQ(d.FileSystemType, fsFAT12);
  d.Open("W");
  EXPECT_EQ(d.DriveType, 4);
  EXPECT_EQ(d.FileSystemType, fsNone);  // nothing read through E's handle
  std::vector<uint8_t> buf(512);
  EXPECT_FALSE(d.ReadSectors(0, 1, buf.data()));
}

// ---- The cache and the read path

class CacheTest : public LogicalDiskTest {
protected:
  void SetUp() override {
    LogicalDiskTest::SetUp();
    MapDriveDevice("0", [this]() -> std::unique_ptr<TBlockDevice> {
      return std::make_unique<TPatternDevice>(Length, BadSector);
    });
  }
  void OpenDisk() {
    Disk.Open("0");
    ASSERT_EQ(Disk.FileSystemType, fsOther);
    TPatternDevice::Reads.clear();
  }
  // (first sector, sectors) of each device read since the last call.
  std::vector<std::pair<uint64_t, uint64_t>> TakeReads() {
    std::vector<std::pair<uint64_t, uint64_t>> r;
    for (auto& x : TPatternDevice::Reads) r.push_back({x.Offset / 512, x.Length / 512});
    TPatternDevice::Reads.clear();
    return r;
  }
  uint64_t Length = 4096 * 512;
  uint64_t BadSector = UINT64_MAX;
  TLogicalDisk Disk;
  std::vector<uint8_t> Buf = std::vector<uint8_t>(512 * 80);
  using Reads = std::vector<std::pair<uint64_t, uint64_t>>;
};

TEST_F(CacheTest, WindowOf32SectorsAtTheRequestedSector) {
  OpenDisk();
  ASSERT_TRUE(Disk.ReadSectors(100, 1, Buf.data()));
  EXPECT_EQ(TakeReads(), (Reads{{100, 32}}));
  EXPECT_TRUE(HoldsPattern(Buf.data(), 100 * 512, 512));
  ASSERT_TRUE(Disk.ReadSectors(131, 1, Buf.data()));
  EXPECT_EQ(TakeReads(), Reads{});
  EXPECT_TRUE(HoldsPattern(Buf.data(), 131 * 512, 512));
  ASSERT_TRUE(Disk.ReadSectors(130, 2, Buf.data()));
  EXPECT_EQ(TakeReads(), Reads{});
  ASSERT_TRUE(Disk.ReadSectors(131, 2, Buf.data()));  // runs past the window
  EXPECT_EQ(TakeReads(), (Reads{{131, 32}}));
  ASSERT_TRUE(Disk.ReadSectors(132, 1, Buf.data()));
  EXPECT_EQ(TakeReads(), Reads{});
  ASSERT_TRUE(Disk.ReadSectors(163, 1, Buf.data()));
  EXPECT_EQ(TakeReads(), (Reads{{163, 32}}));
  EXPECT_TRUE(HoldsPattern(Buf.data(), 163 * 512, 512));
  // Sector 0 always reloads.
  ASSERT_TRUE(Disk.ReadSectors(0, 1, Buf.data()));
  ASSERT_TRUE(Disk.ReadSectors(0, 1, Buf.data()));
  EXPECT_EQ(TakeReads(), (Reads{{0, 32}, {0, 32}}));
  // 32 sectors or more with a window present: a window of 32 is reloaded, more are read directly.
  ASSERT_TRUE(Disk.ReadSectors(500, 32, Buf.data()));
  EXPECT_EQ(TakeReads(), (Reads{{500, 32}}));
  ASSERT_TRUE(Disk.ReadSectors(500, 32, Buf.data()));
  EXPECT_EQ(TakeReads(), Reads{});
  ASSERT_TRUE(Disk.ReadSectors(600, 33, Buf.data()));
  EXPECT_EQ(TakeReads(), (Reads{{600, 33}}));
  EXPECT_TRUE(HoldsPattern(Buf.data(), 600 * 512, 33 * 512));
  // Near the end of the volume (within 34 sectors) the cache stands aside.
  ASSERT_TRUE(Disk.ReadSectors(4096 - 34 + 1, 1, Buf.data()));
  EXPECT_EQ(TakeReads(), (Reads{{4096 - 33, 1}}));
}

// A reader that goes back and forth between two places (an MFT record, then the data of its
// file) keeps both windows: neither is read again while it goes on inside them.
TEST_F(CacheTest, TwoPlacesReadInTurnKeepTheirWindows) {
  OpenDisk();
  for (uint64_t i = 0; i < 8; ++i) {
    ASSERT_TRUE(Disk.ReadSectors(100 + 2 * i, 2, Buf.data()));  // the records, one after another
    EXPECT_TRUE(HoldsPattern(Buf.data(), (100 + 2 * i) * 512, 1024));
    ASSERT_TRUE(Disk.ReadSectors(400 + i, 1, Buf.data()));      // the data of each
    EXPECT_TRUE(HoldsPattern(Buf.data(), (400 + i) * 512, 512));
  }
  EXPECT_EQ(TakeReads(), (Reads{{100, 32}, {400, 32}}));
  // A third place pushes out the one used longest ago.
  ASSERT_TRUE(Disk.ReadSectors(700, 1, Buf.data()));
  ASSERT_TRUE(Disk.ReadSectors(401, 1, Buf.data()));
  ASSERT_TRUE(Disk.ReadSectors(101, 1, Buf.data()));
  EXPECT_EQ(TakeReads(), (Reads{{700, 32}, {101, 32}}));
  EXPECT_TRUE(HoldsPattern(Buf.data(), 101 * 512, 512));
}

TEST_F(CacheTest, RequestOf32WithEmptyCacheIsReadDirectly) {
  OpenDisk();
  ASSERT_TRUE(Disk.ReadSectors(200, 32, Buf.data()));
  ASSERT_TRUE(Disk.ReadSectors(201, 1, Buf.data()));
  EXPECT_EQ(TakeReads(), (Reads{{200, 32}, {201, 32}}));
  // With the cache switched off every request goes to the device as it is.
  Disk.CacheEnabled = false;
  ASSERT_TRUE(Disk.ReadSectors(202, 1, Buf.data()));
  EXPECT_EQ(TakeReads(), (Reads{{202, 1}}));
  EXPECT_TRUE(HoldsPattern(Buf.data(), 202 * 512, 512));
  // A new Open starts with an empty cache and keeps the switch as it was.
  Disk.CacheEnabled = true;
  Disk.Open("0");
  TakeReads();
  ASSERT_TRUE(Disk.ReadSectors(202, 1, Buf.data()));
  EXPECT_EQ(TakeReads(), (Reads{{202, 32}}));
  EXPECT_TRUE(Disk.CacheEnabled);
}

// A window over an unreadable sector keeps every other sector of it: the failed read is read
// again a sector at a time (so the bad one is asked for once more), the bad one is zeros and
// known, and nothing of the window is read again. From then on the drive is read in pieces of
// 32 sectors that leave the bad sector out.
TEST_F(CacheTest, AFailedWindowKeepsWhatCouldBeReadAndTheBadSectorIsAskedForOnceMore) {
  BadSector = 1020;
  OpenDisk();
  ASSERT_TRUE(Disk.ReadSectors(1000, 1, Buf.data()));
  EXPECT_TRUE(HoldsPattern(Buf.data(), 1000 * 512, 512));
  Reads expected{{1000, 32}};
  for (uint64_t s = 1000; s < 1032; ++s) expected.push_back({s, 1});
  EXPECT_EQ(TakeReads(), expected);
  EXPECT_EQ(Disk.UnreadableSectors(0, 4096), std::vector<uint64_t>{1020});
  // The window serves the rest, the bad sector as zeros with a failed answer.
  ASSERT_TRUE(Disk.ReadSectors(1031, 1, Buf.data()));
  std::fill(Buf.begin(), Buf.end(), 0xCC);
  EXPECT_FALSE(Disk.ReadSectors(1019, 3, Buf.data()));
  EXPECT_FALSE(Disk.ReadWasStopped());
  EXPECT_TRUE(HoldsPattern(Buf.data(), 1019 * 512, 512));
  EXPECT_TRUE(std::all_of(Buf.begin() + 512, Buf.begin() + 1024, [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(HoldsPattern(Buf.data() + 1024, 1021 * 512, 512));
  EXPECT_EQ(TakeReads(), Reads{});
  // A long read around it: pieces of 32 that leave it out.
  std::vector<uint8_t> big(100 * 512, 0xCC);
  EXPECT_FALSE(Disk.ReadSectorsDirect(1010, 100, big.data()));
  EXPECT_EQ(TakeReads(), (Reads{{1010, 10}, {1021, 32}, {1053, 32}, {1085, 25}}));
  EXPECT_TRUE(HoldsPattern(big.data(), 1010 * 512, 10 * 512));
  EXPECT_TRUE(std::all_of(big.begin() + 10 * 512, big.begin() + 11 * 512, [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(HoldsPattern(big.data() + 11 * 512, 1021 * 512, 89 * 512));
  EXPECT_EQ(Disk.UnreadableCount(1000, 100), 1u);
  // Past the end of the device: false and zeros, and nothing learnt of the medium.
  std::fill(Buf.begin(), Buf.end(), 0xCC);
  EXPECT_FALSE(Disk.ReadSectorsDirect(4095, 2, Buf.data()));
  EXPECT_TRUE(HoldsPattern(Buf.data(), 4095 * 512, 512));
  EXPECT_TRUE(std::all_of(Buf.begin() + 512, Buf.begin() + 1024, [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(Disk.UnreadableTotal(), 1u);
  // Another drive opened on the same object knows nothing of it.
  Disk.Open("0");
  EXPECT_EQ(Disk.UnreadableTotal(), 0u);
}

TEST_F(CacheTest, SectorNumbersBeyond32BitsAndLongReads) {
  Length = uint64_t(3) << 40;  // 3 TiB: 6 x 2^30 sectors
  OpenDisk();
  EXPECT_EQ(Disk.TotalSectors, int64_t(6) << 30);
  const uint64_t far = (uint64_t(1) << 32) + 12345;
  ASSERT_TRUE(Disk.ReadSectors(far, 1, Buf.data()));
  EXPECT_TRUE(HoldsPattern(Buf.data(), far * 512, 512));
  ASSERT_TRUE(Disk.ReadSectors(far + 5, 2, Buf.data()));
  EXPECT_TRUE(HoldsPattern(Buf.data(), (far + 5) * 512, 1024));
  // 70000 sectors (more than 16 bits of count) in pieces the device can take.
  TakeReads();
  std::vector<uint8_t> big(70000 * 512);
  ASSERT_TRUE(Disk.ReadSectors(far, 70000, big.data()));
  EXPECT_TRUE(HoldsPattern(big.data(), far * 512, big.size()));
  uint64_t sum = 0;
  for (auto& r : TakeReads()) {
    EXPECT_LE(r.second, 2048u);
    sum += r.second;
  }
  EXPECT_EQ(sum, 70000u);
}

TEST_F(CacheTest, AccessModesWithoutAReadPath) {
  OpenDisk();
  std::fill(Buf.begin(), Buf.end(), 0xCC);
  Disk.AccessMode = 2;  // the Windows 9x services: not on this system
  EXPECT_FALSE(Disk.ReadSectorsDirect(5, 1, Buf.data()));
  EXPECT_EQ(Buf[0], 0);
  Disk.AccessMode = 1;
  EXPECT_FALSE(Disk.ReadSectorsDirect(5, 1, Buf.data()));
  EXPECT_TRUE(HostSink.Messages.empty());
  Disk.AccessMode = 0;
  EXPECT_FALSE(Disk.ReadSectorsDirect(5, 1, Buf.data()));
  ASSERT_EQ(HostSink.Messages.size(), 1u);
  EXPECT_EQ(HostSink.Messages[0], "Unable to read sector from this operating system.");
  EXPECT_EQ(TakeReads(), Reads{});
}

// A source the user may not read: the volume query answers, the opening for reading fails.
TEST_F(LogicalDiskTest, UnreadableSourceAsksForAdministratorRights) {
  std::string dir = ScratchDir("logical_denied");
  std::string img = dir + "/locked.img";
  { std::ofstream(img, std::ios::binary) << std::string(65536, '\0'); }
  ASSERT_EQ(::chmod(img.c_str(), 0), 0);
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  // Root reads everything: run the check as an ordinary user in a child process.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
    MapDrive("L", img);
    TLogicalDisk d;
    d.Open("L");
    bool ok = HostSink.Messages.size() == 1 &&
              HostSink.Messages[0] == "Unable to read/write to disk - Administrator rights may be required." &&
              d.FileSystemType == fsNone && d.DriveType == dtFixed;
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "cannot drop root rights here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(HexText, DigitsMostSignificantFirst) {
  EXPECT_EQ(HexByte(0x00), "00");
  EXPECT_EQ(HexByte(0xAF), "AF");
  EXPECT_EQ(HexWord(0x0A1B), "0A1B");
  EXPECT_EQ(HexLongWord(0x0012ABCD), "0012ABCD");
  EXPECT_EQ(HexLongWord(0xFFFFFFFF), "FFFFFFFF");
  EXPECT_EQ(FormatSerial(0x0012ABCD), "0012-ABCD");
  EXPECT_EQ(FormatSerial(0), "0000-0000");
}
