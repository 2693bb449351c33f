// The FAT reader: tables, chains, entries and names on small volumes built here byte by byte, and
// the folder trees, deleted entries and file bytes of the mkfs.vfat/mtools fixture images and of
// the public undelete test image.
#include "volume/fat32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "platform/codepage.h"
#include "platform/drives.h"
#include "support/fixtures.h"
#include "support/manifest.h"
#include "support/failingdevice.h"
#include "support/md5.h"
#include "support/watcheddevice.h"
#include "volume/host.h"
#include "volume/utils.h"

namespace {

// ---- a FAT volume built in memory

void Put16(uint8_t* p, uint32_t v) { p[0] = v & 0xFF; p[1] = (v >> 8) & 0xFF; }
void Put32(uint8_t* p, uint32_t v) { Put16(p, v & 0xFFFF); Put16(p + 2, v >> 16); }

struct TFatImage {
  int Bits;
  uint32_t Spc, Reserved, Fats, Spf, RootEntries, Total;
  uint64_t FirstData;
  std::vector<uint8_t> B;

  TFatImage(int bits, uint32_t total, uint32_t spc, uint32_t spf, uint32_t rootEntries,
            uint32_t reserved = 1, uint32_t fats = 2)
      : Bits(bits), Spc(spc), Reserved(reserved), Fats(fats), Spf(spf),
        RootEntries(bits == 32 ? 0 : rootEntries), Total(total), B(static_cast<size_t>(total) * 512) {
    uint8_t* b = B.data();
    b[0] = 0xEB; b[1] = 0x3C; b[2] = 0x90;
    std::memcpy(b + 3, "MSWIN4.1", 8);
    Put16(b + 0x0B, 512);
    b[0x0D] = static_cast<uint8_t>(spc);
    Put16(b + 0x0E, reserved);
    b[0x10] = static_cast<uint8_t>(fats);
    Put16(b + 0x11, RootEntries);
    if (total < 65536 && bits != 32) Put16(b + 0x13, total);
    else Put32(b + 0x20, total);
    b[0x15] = 0xF8;
    if (bits == 32) {
      Put32(b + 0x24, spf);
      Put32(b + 0x2C, 2);
      b[0x42] = 0x29;
      std::memcpy(b + 0x47, "NO NAME    FAT32   ", 19);
    } else {
      Put16(b + 0x16, spf);
      b[0x26] = 0x29;
      std::memcpy(b + 0x2B, "NO NAME    ", 11);
      std::memcpy(b + 0x36, bits == 12 ? "FAT12   " : "FAT16   ", 8);
    }
    b[510] = 0x55; b[511] = 0xAA;
    FirstData = reserved + uint64_t(fats) * spf + (uint64_t(RootEntries) * 32 + 511) / 512;
    SetFat(0, bits == 12 ? 0xFF8 : bits == 16 ? 0xFFF8 : 0x0FFFFFF8);
    SetFat(1, bits == 12 ? 0xFFF : bits == 16 ? 0xFFFF : 0x0FFFFFFF);
    if (bits == 32) SetFat(2, 0x0FFFFFFF);  // the root directory
  }
  uint32_t Eoc() const { return Bits == 12 ? 0xFFF : Bits == 16 ? 0xFFFF : 0x0FFFFFFF; }
  void SetFat(uint32_t n, uint32_t v) {
    for (uint32_t c = 0; c < Fats; ++c) {
      const uint64_t at = (Reserved + uint64_t(c) * Spf) * 512;
      if (at + 4 * uint64_t(n) + 4 > B.size()) continue;  // a boot sector alone
      uint8_t* f = &B[at];
      if (Bits == 32) Put32(f + 4 * n, v);
      else if (Bits == 16) Put16(f + 2 * n, v);
      else {
        uint8_t* p = f + n + n / 2;
        if (n & 1) { p[0] = (p[0] & 0x0F) | ((v & 0x0F) << 4); p[1] = (v >> 4) & 0xFF; }
        else { p[0] = v & 0xFF; p[1] = (p[1] & 0xF0) | ((v >> 8) & 0x0F); }
      }
    }
  }
  uint8_t* Cluster(uint32_t c) { return &B[(FirstData + uint64_t(c - 2) * Spc) * 512]; }
  uint8_t* Root() { return Bits == 32 ? Cluster(2) : &B[(Reserved + uint64_t(Fats) * Spf) * 512]; }
};

// A short entry: Name11 is the 11 name bytes as they lie on the disk.
TFATDirEntry ShortEntry(const std::string& Name11, uint8_t Attr, uint32_t Cluster, uint32_t Size,
                        uint16_t Date = 0x5865, uint16_t Time = 0x4A20) {
  TFATDirEntry e{};
  std::memcpy(e.data(), Name11.data(), 11);
  e[11] = Attr;
  Put16(&e[14], Time);
  Put16(&e[16], Date);
  Put16(&e[18], Date);
  Put16(&e[20], Cluster >> 16);
  Put16(&e[22], Time);
  Put16(&e[24], Date);
  Put16(&e[26], Cluster & 0xFFFF);
  Put32(&e[28], Size);
  return e;
}

// The long-name slots of Name for a short entry, in disk order (the last part first).
std::vector<TFATDirEntry> LongSlots(const std::u16string& Name, const TFATDirEntry& Short) {
  const uint8_t sum = TFAT32::ShortNameChecksum(Short);
  const size_t n = (Name.size() + 12) / 13;
  std::vector<TFATDirEntry> slots;
  static const int pos[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
  for (size_t k = n; k-- > 0;) {
    TFATDirEntry s{};
    s[0] = static_cast<uint8_t>((k + 1) | (k + 1 == n ? 0x40 : 0));
    s[11] = 0x0F;
    s[13] = sum;
    for (int i = 0; i < 13; ++i) {
      size_t at = k * 13 + i;
      uint16_t c = at < Name.size() ? Name[at] : at == Name.size() ? 0 : 0xFFFF;
      Put16(&s[pos[i]], c);
    }
    slots.push_back(s);
  }
  return slots;
}

void PutEntries(uint8_t* Dir, int& Index, const std::vector<TFATDirEntry>& Entries) {
  for (const auto& e : Entries) std::memcpy(Dir + 32 * Index++, e.data(), 32);
}

void MakeDirCluster(TFatImage& Img, uint32_t Cluster, uint32_t Parent) {
  uint8_t* d = Img.Cluster(Cluster);
  int i = 0;
  PutEntries(d, i, {ShortEntry(".          ", 0x10, Cluster, 0), ShortEntry("..         ", 0x10, Parent, 0)});
}

class FatTest : public ::testing::Test {
protected:
  void SetUp() override {
    UseMappedDrivesOnly();
    SearchAborted = false;
  }
  void TearDown() override { UseMappedDrivesOnly(); }

  // Opens Img as drive F and loads its tables.
  void Open(TFAT32& Fs, const TFatImage& Img) {
    MapDriveMemory("F", Img.B);
    Fs.Disk->Open("F");
    ASSERT_EQ(Fs.Disk->FileSystemType, Img.Bits == 12 ? fsFAT12 : Img.Bits == 16 ? fsFAT16 : fsFAT32);
    ASSERT_TRUE(Fs.Initialise());
  }
};


}  // namespace

// ---- tables and chains

TEST_F(FatTest, Fat12EntriesUnpackFromPairsOfThreeBytes) {
  TFatImage img(12, 2880, 1, 9, 224);
  uint8_t* fat = &img.B[512];
  const uint8_t bytes[] = {0xF8, 0xFF, 0xFF, 0x03, 0x40, 0x00};
  std::memcpy(fat, bytes, sizeof bytes);
  img.SetFat(2846, 0xABC);  // the last cluster, an even entry at the end of a copy
  TFAT32 fs;
  Open(fs, img);
  EXPECT_EQ(fs.EntriesPerFAT, fs.Disk->TotalClusters - 1);
  EXPECT_EQ(fs.GetFATEntry(1, 2), 0x003);
  EXPECT_EQ(fs.GetFATEntry(1, 3), 0x004);
  EXPECT_EQ(fs.GetFATEntry(1, 2846), 0xABC);
  EXPECT_EQ(fs.GetFATEntry(2, 2846), 0xABC);
  EXPECT_EQ(fs.GetFATEntry(2, 2), 0);  // copy 2 was not given the first bytes
  EXPECT_EQ(fs.FATStart(0), 1);
  EXPECT_EQ(fs.FATStart(2), 10);
  EXPECT_EQ(fs.FATStart(9), 10);
}

// The width of a volume's table entries is what its count of clusters makes it, whatever the
// label at 0x36 says: below 4,085 FAT12, from there on FAT16; a boot sector of the FAT32 layout
// is FAT32 (its count may be lower), one of the 16-bit layout stays FAT16 past 65,524 (its table
// holds 16-bit entries). Each volume, of 512-byte clusters, has the chain 5 -> 6 and its last
// cluster in use: the reader, the free count of the volume query and the chain agree.
TEST_F(FatTest, TheTypeIsTheCountOfClustersWhateverTheLabelSays) {
  struct TCase {
    const char* What;
    int Bits;  // the volume's type: 12 and 16 share the 16-bit layout
    uint32_t Clusters;
    const char* Label;  // at 0x36 (and at 0x52 on FAT32)
    uint8_t Signature;
  };
  const TCase cases[] = {
      {"4,084 clusters labelled FAT16", 12, 4084, "FAT16   ", 0x29},
      {"4,085 clusters labelled FAT12", 16, 4085, "FAT12   ", 0x29},
      {"4,085 clusters, signature 0x28, no label", 16, 4085, "        ", 0x28},
      {"4,084 clusters, signature 0x28, no label", 12, 4084, "        ", 0x28},
      {"65,524 clusters labelled FAT12", 16, 65524, "FAT12   ", 0x29},
      {"65,524 clusters labelled FAT32", 16, 65524, "FAT32   ", 0x29},
      {"65,525 clusters of the 16-bit layout", 16, 65525, "FAT16   ", 0x29},
      {"65,525 clusters of the FAT32 layout labelled FAT16", 32, 65525, "FAT16   ", 0x29},
      {"20,000 clusters of the FAT32 layout", 32, 20000, "FAT32   ", 0x29},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const uint64_t entries = uint64_t(c.Clusters) + 2;
    const uint64_t tableBytes = c.Bits == 12 ? (entries * 3 + 1) / 2 : entries * c.Bits / 8;
    const uint32_t spf = static_cast<uint32_t>((tableBytes + 511) / 512);
    const uint32_t reserved = c.Bits == 32 ? 32 : 1, rootSectors = c.Bits == 32 ? 0 : 32;
    TFatImage img(c.Bits, reserved + 2 * spf + rootSectors + c.Clusters, 1, spf, 512, reserved);
    uint8_t* b = img.B.data();
    std::memcpy(b + 0x36, c.Label, 8);
    if (c.Bits == 32) {
      std::memcpy(b + 0x52, c.Label, 8);
      b[0x42] = c.Signature;
    } else {
      b[0x26] = c.Signature;
      if (c.Signature == 0x28) std::memset(b + 0x2B, ' ', 11);
    }
    img.SetFat(5, 6);
    img.SetFat(6, img.Eoc());
    img.SetFat(c.Clusters + 1, img.Eoc());
    std::memcpy(img.Cluster(5), "first", 5);
    std::memcpy(img.Cluster(6), "second", 6);
    TFAT32 fs;
    Open(fs, img);  // the type its count makes it
    EXPECT_EQ(fs.Disk->TotalClusters, int64_t(c.Clusters) + 1);
    EXPECT_EQ(fs.GetFATEntry(1, 5), 6);
    EXPECT_EQ(fs.GetFATEntry(1, 6), img.Eoc());
    EXPECT_TRUE(fs.IsClusterUsed(c.Clusters + 1));
    EXPECT_TRUE(fs.IsClusterFree(c.Clusters));
    EXPECT_TRUE(fs.IsClusterFree(7));
    const int64_t used = c.Bits == 32 ? 4 : 3;  // the chain, the last cluster (and the FAT32 root)
    EXPECT_EQ(fs.Disk->DiskFree, (int64_t(c.Clusters) - used) * 512);
    std::vector<uint8_t> chain;
    uint32_t size = 0;
    ASSERT_TRUE(fs.ReadClusterChain(chain, size, 5));
    ASSERT_EQ(size, 1024u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(chain.data()), 5), "first");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(chain.data() + 512), 6), "second");
  }
}

TEST_F(FatTest, WithoutTablesEveryClusterIsUsedAndChainsFail) {
  TFAT32 fs;
  EXPECT_FALSE(fs.HasFAT());
  EXPECT_EQ(fs.GetFATEntry(1, 5), 0xFFFFFFFFLL);
  EXPECT_TRUE(fs.IsClusterUsed(5));
  EXPECT_FALSE(fs.IsClusterFree(5));
  std::vector<uint8_t> buf;
  uint32_t size = 1;
  EXPECT_FALSE(fs.ReadClusterChain(buf, size, 5));
  EXPECT_EQ(size, 0u);
}

TEST_F(FatTest, ChainsStopAtLoopsAndWhereTheImageEnds) {
  TFatImage img(16, 8300, 1, 33, 512);
  img.SetFat(5, 6);
  img.SetFat(6, 5);  // a loop
  std::memset(img.Cluster(5), 'a', 512);
  std::memset(img.Cluster(6), 'b', 512);
  img.SetFat(10, 11);
  img.SetFat(11, 12);
  img.SetFat(12, img.Eoc());
  TFAT32 fs;
  Open(fs, img);
  std::vector<uint8_t> buf;
  uint32_t size = 0;
  ASSERT_TRUE(fs.ReadClusterChain(buf, size, 5));
  ASSERT_EQ(size, 1024u);
  EXPECT_EQ(buf[0], 'a');
  EXPECT_EQ(buf[512], 'b');

  // The volume claims more clusters than the image holds: a chain into the missing part ends
  // there, with the clusters before it; one that starts there gives nothing.
  const int64_t last = fs.Disk->TotalClusters;
  std::memset(img.Cluster(last), 'z', 512);
  MapDriveMemory("F", img.B);
  fs.Disk->Open("F");
  ASSERT_TRUE(fs.Initialise());
  fs.Disk->TotalClusters = last + 100;
  fs.FATEntries[last - 2] = static_cast<uint32_t>(last + 1);  // last -> last+1 (past the image)
  fs.FATEntries[last - 3] = static_cast<uint32_t>(last);      // last-1 -> last -> last+1
  ASSERT_TRUE(fs.ReadClusterChain(buf, size, last - 1));
  EXPECT_EQ(size, 1024u);
  EXPECT_EQ(buf[512], 'z');
  EXPECT_FALSE(fs.ReadClusterChain(buf, size, last + 1));
  EXPECT_TRUE(buf.empty());
  EXPECT_EQ(size, 0u);
}

// A table sector that cannot be read is taken from the other copy; where no copy reads it, its
// entries are unknown: in use, and a chain through them ends there. Both are told, with the
// sectors. FAT12 entries that lie across two sectors count with either.
TEST_F(FatTest, AnUnreadableTableSectorIsTakenFromTheOtherCopyOrUnknown) {
  TFatImage img(12, 2880, 1, 9, 224);  // copy 1 in sectors 1-9, copy 2 in 10-18
  for (uint32_t c = 338; c < 342; ++c) img.SetFat(c, c + 1);  // cluster 341's entry: bytes 511 and 512
  img.SetFat(342, img.Eoc());
  auto bytes = std::make_shared<const std::vector<uint8_t>>(img.B);
  struct TLines : THostSink {
    void Log(uint8_t, const std::string& Msg) override { Lines.push_back(Msg); }
    std::vector<std::string> Lines;
  } host;
  SetHost(&host);
  for (const bool bothCopies : {false, true}) {
    SCOPED_TRACE(bothCopies);
    auto disk = TFailingDisk::Of(bytes);
    disk->Bad = bothCopies ? std::set<uint64_t>{2, 11} : std::set<uint64_t>{2};
    MapDriveDevice("F", [disk] { return std::make_unique<TFailingDevice>(disk); });
    host.Lines.clear();
    TFAT32 fs;
    fs.Disk->Open("F");
    ASSERT_TRUE(fs.Initialise());
    std::vector<uint8_t> buf;
    uint32_t size = 0;
    ASSERT_TRUE(fs.ReadClusterChain(buf, size, 338));
    EXPECT_FALSE(fs.IsClusterUsed(100));  // described by the first sector, which reads
    if (!bothCopies) {
      EXPECT_EQ(host.Lines, std::vector<std::string>{"FAT sectors 2 of drive F: could not be read; their "
                                                     "entries were taken from another copy."});
      for (uint32_t c = 338; c < 342; ++c) EXPECT_EQ(fs.GetFATEntry(1, c), c + 1);
      EXPECT_EQ(size, 5u * 512);
      EXPECT_FALSE(fs.IsClusterUsed(600));
    } else {
      EXPECT_EQ(host.Lines, std::vector<std::string>{"FAT sectors 2, 11 of drive F: could not be read in any copy: "
                                                     "the clusters they describe are taken as in use, and a chain "
                                                     "through them ends there."});
      EXPECT_EQ(fs.GetFATEntry(1, 340), 341);
      EXPECT_EQ(fs.GetFATEntry(1, 341), 0xFFF);
      EXPECT_EQ(fs.GetFATEntry(2, 342), 0xFFF);
      EXPECT_EQ(size, 4u * 512);
      EXPECT_TRUE(fs.IsClusterUsed(600));
    }
    // Loaded again (as the sweep does), nothing more is asked of the bad sectors nor told.
    disk->Forget();
    host.Lines.clear();
    ASSERT_TRUE(fs.LoadFATs());
    EXPECT_EQ(disk->Failed(), 0u);
    EXPECT_TRUE(host.Lines.empty());
  }
  SetHost(nullptr);
}

TEST_F(FatTest, ReadClusterRefusesClustersOutsideTheVolume) {
  TFatImage img(16, 8300, 1, 33, 512);
  std::memset(img.Cluster(2), 'x', 512);
  TFAT32 fs;
  Open(fs, img);
  std::vector<uint8_t> buf(512, 0);
  const int64_t total = fs.Disk->TotalClusters;
  for (int64_t c : {int64_t(-1), int64_t(0), int64_t(1), total + 1, int64_t(1) << 40}) {
    EXPECT_FALSE(fs.ReadCluster(buf.data(), c)) << c;
    EXPECT_EQ(buf[0], 0) << c;  // no other cluster's bytes were copied in
  }
  EXPECT_TRUE(fs.ReadCluster(buf.data(), 2));
  EXPECT_EQ(buf[0], 'x');
  EXPECT_TRUE(fs.ReadCluster(buf.data(), total));
  EXPECT_FALSE(fs.ReadSector(buf.data(), -1));
  EXPECT_FALSE(fs.ReadSector(buf.data(), fs.Disk->TotalSectors + 1));
}

TEST_F(FatTest, SectorStateFollowsItsClusterAndClampsOutsideTheDataArea) {
  TFAT32 fs;
  fs.Disk->FileSystemType = fsFAT16;
  fs.Disk->FirstDataSector = 600;
  fs.Disk->SectorsPerCluster = 8;
  fs.Disk->TotalClusters = 101;
  fs.EntriesPerFAT = 100;
  fs.FATEntries.assign(100, 0);
  fs.FATEntries[0] = 0xFFFF;           // cluster 2 used
  fs.FATEntries[3] = 0xFFFF;           // cluster 5 used
  EXPECT_FALSE(fs.IsSectorFree(595));  // state of cluster 2
  EXPECT_TRUE(fs.IsSectorFree(0));     // state of the last cluster (free)
  EXPECT_FALSE(fs.IsSectorFree(600 + 3 * 8 + 7));
  EXPECT_TRUE(fs.IsSectorFree(600 + 4 * 8));
  fs.FATEntries[99] = 0xFFFF;
  EXPECT_FALSE(fs.IsSectorFree(0));
  EXPECT_FALSE(fs.IsSectorFree(1'000'000));
  EXPECT_TRUE(fs.IsClusterFree(3));
  EXPECT_FALSE(fs.IsClusterUsed(4));
}

TEST_F(FatTest, LoadsFatsLargerThan65535SectorsInPieces) {
  // A FAT32 volume whose two FATs of 70,000 sectors each hold 140,000 sectors, in a sparse file.
  const uint32_t spf = 70000, reserved = 32;
  const uint64_t clusters = uint64_t(spf) * 128 - 2;
  const uint64_t total = reserved + 2ull * spf + clusters;
  TFatImage boot(32, 1, 1, spf, 0, reserved);  // only its boot sector is used
  std::vector<uint8_t> bs(boot.B.begin(), boot.B.begin() + 512);
  Put16(&bs[0x13], 0);
  Put32(&bs[0x20], static_cast<uint32_t>(total));
  const std::string path = ScratchDir("fat_bigfat") + "/big.img";
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bs.data()), 512);
    auto putEntry = [&](uint32_t copy, uint64_t n, uint32_t v) {
      uint8_t le[4];
      Put32(le, v);
      out.seekp(static_cast<std::streamoff>((reserved + uint64_t(copy) * spf) * 512 + 4 * n));
      out.write(reinterpret_cast<const char*>(le), 4);
    };
    for (uint32_t c = 0; c < 2; ++c) {
      putEntry(c, 0, 0x0FFFFFF8);
      putEntry(c, 1, 0x0FFFFFFF);
      putEntry(c, 2, 0x0FFFFFFF);
      putEntry(c, clusters + 1, 0x0FFFFFF7 - c);  // the last entry of each copy
      putEntry(c, 8'900'000, 8'900'001);
      putEntry(c, 8'900'001, 0x0FFFFFFF);
    }
    out.seekp(static_cast<std::streamoff>(total * 512 - 1));
    out.put(0);
  }
  MapDrive("G", path);
  TFAT32 fs;
  fs.Disk->Open("G");
  ASSERT_EQ(fs.Disk->FileSystemType, fsFAT32);
  ASSERT_EQ(fs.Disk->FirstDataSector, reserved + 2ull * spf);
  ASSERT_TRUE(fs.LoadFATs());
  EXPECT_EQ(fs.EntriesPerFAT, static_cast<int64_t>(clusters));
  EXPECT_EQ(fs.GetFATEntry(1, 8'900'000), 8'900'001);
  EXPECT_EQ(fs.GetFATEntry(2, 8'900'000), 8'900'001);
  EXPECT_EQ(fs.GetFATEntry(1, clusters + 1), 0x0FFFFFF7);
  EXPECT_EQ(fs.GetFATEntry(2, clusters + 1), 0x0FFFFFF6);
  EXPECT_TRUE(fs.IsClusterFree(8'899'999));
}

TEST_F(FatTest, BootSectorsThatPromiseMoreThanTheVolumeHoldsDoNotLoad) {
  TFatImage img(16, 8300, 1, 33, 512);
  TFAT32 fs;
  Open(fs, img);
  const auto entries = fs.FATEntries;
  // FATs reaching past the end of the volume.
  fs.Disk->SectorsPerFAT = 0xFFFFFFF0u;
  EXPECT_FALSE(fs.LoadFATs());
  EXPECT_EQ(fs.FATEntries, entries);  // the tables loaded before stay
  fs.Disk->SectorsPerFAT = 33;
  // A cluster count far beyond what one FAT copy can describe: only what it describes is kept.
  fs.Disk->TotalClusters = int64_t(1) << 40;
  ASSERT_TRUE(fs.LoadFATs());
  EXPECT_EQ(fs.EntriesPerFAT, 33 * 256 - 2);
  EXPECT_EQ(fs.GetFATEntry(1, int64_t(1) << 39), 0);
}

// ---- entries and names

TEST_F(FatTest, EntryValidity) {
  TFAT32 fs;
  fs.Disk->FileSystemType = fsFAT16;
  fs.Disk->TotalClusters = 1000;
  fs.Disk->TotalSectors = 10000;
  struct TCase {
    const char* What;
    TFATDirEntry Entry;
    bool Valid;
  };
  auto withTime = [](uint16_t t) { return ShortEntry("FILE    TXT", 0x20, 5, 10, 0x5865, t); };
  auto withDate = [](uint16_t d) { return ShortEntry("FILE    TXT", 0x20, 5, 10, d, 0); };
  TFATDirEntry highWord = ShortEntry("FILE    TXT", 0x20, 0x10005, 10);
  TFATDirEntry attr40 = ShortEntry("FILE    TXT", 0x60, 5, 10);
  TFATDirEntry labelWithCluster = ShortEntry("LABEL      ", 0x08, 5, 0);
  TFATDirEntry slotEmpty{};
  slotEmpty[11] = 0x0F;
  TFATDirEntry slotFull = slotEmpty;
  Put16(&slotFull[1], 'a');
  TFATDirEntry slotPad = slotEmpty;
  Put16(&slotPad[1], 0xFFFF);
  const std::vector<TCase> cases = {
      {"plain", ShortEntry("FILE    TXT", 0x20, 5, 10), true},
      {"deleted", ShortEntry("\xE5ILE    TXT", 0x20, 5, 10), true},
      {"0x05 first byte", ShortEntry("\x05\x8F\x95\x5C    TXT", 0x20, 5, 10), true},
      {"kanji with a 0x5C trail byte", ShortEntry("\x95\x5C      TXT", 0x20, 5, 10), true},
      {"katakana so (0x83 0x5C) in the extension", ShortEntry("A       \x83\x5C ", 0x20, 5, 10), true},
      {"plus", ShortEntry("FI+E    TXT", 0x20, 5, 10), false},
      {"bracket", ShortEntry("FI[E    TXT", 0x20, 5, 10), false},
      {"backslash alone", ShortEntry("FI\\E    TXT", 0x20, 5, 10), false},
      {"control byte", ShortEntry("FI\x01" "E    TXT", 0x20, 5, 10), false},
      {"0x05 not first", ShortEntry("F\x05LE    TXT", 0x20, 5, 10), false},
      {"0xFF", ShortEntry("FI\xFF" "E    TXT", 0x20, 5, 10), false},
      {"cluster 1", ShortEntry("FILE    TXT", 0x20, 1, 10), false},
      {"cluster beyond the volume", ShortEntry("FILE    TXT", 0x20, 1002, 10), false},
      {"cluster one past the last", ShortEntry("FILE    TXT", 0x20, 1001, 10), true},
      {"empty file", ShortEntry("FILE    TXT", 0x20, 0, 0), true},
      {"high cluster word on FAT16", highWord, false},
      {"attribute bit 0x40", attr40, false},
      {"label with a cluster", labelWithCluster, false},
      {"label", ShortEntry("LABEL      ", 0x08, 0, 0), true},
      {"size beyond the volume", ShortEntry("FILE    TXT", 0x20, 5, 10001 * 512), false},
      {"seconds field 30", withTime(30), false},
      {"minute 60", withTime(60 << 5), false},
      {"hour 24", withTime(24 << 11), false},
      {"23:59:58", withTime((23 << 11) | (59 << 5) | 29), true},
      {"month 13", withDate((13 << 5) | 1), false},
      {"day 0", withDate(1 << 5), false},
      {"no date", withDate(0), true},
      {"slot with a first character", slotFull, true},
      {"slot without a first character", slotEmpty, false},
      {"slot padded", slotPad, false},
  };
  for (const auto& c : cases) EXPECT_EQ(fs.IsValidEntry(c.Entry), c.Valid) << c.What;
  fs.Disk->FileSystemType = fsFAT32;
  fs.Disk->TotalClusters = 0x20000;
  EXPECT_TRUE(fs.IsValidEntry(highWord));
  EXPECT_EQ(fs.FirstClusterOf(highWord), 0x10005);
}

TEST_F(FatTest, ShortNamesInCodePage932) {
  struct TCase {
    std::string Raw, Expected;
  };
  const std::vector<TCase> cases = {
      {"README  TXT", "README.TXT"},
      {"readme  txt", "README.TXT"},
      {"NOEXT      ", "NOEXT"},
      {".          ", "."},
      {"..         ", ".."},
      {"\xE5OCUMENTTXT", "_OCUMENT.TXT"},
      // 0x05 stands for a first byte 0xE5 (a lead byte): 0xE5 0x8F is a kanji.
      {"\x05\x8F      TXT", "\xE5\x8F.TXT"},
      // ッ is 0x83 0x62: its trail byte is not a lower-case 'b' (upper-casing it would give ィ).
      {"\x83\x62\x83\x76    txt", "\x83\x62\x83\x76.TXT"},
      {"a\x83\x62     b\x83\x61", "A\x83\x62.B\x83\x61"},
      // 削除 (8D ED 8F 9C) deleted: ED is the orphaned trail byte of the lost lead byte 8D.
      {"\xE5\xED\x8F\x9C    TXT", "__\x8F\x9C.TXT"},
      // ﾃｽﾄｯ deleted: the lost first byte was a single-byte character.
      {"\xE5\xBD\xC4\xAF    TXT", "_\xBD\xC4\xAF.TXT"},
      // A deleted name whose second byte starts a whole character keeps it.
      {"\xE5\x83\x62     TXT", "_\x83\x62.TXT"},
      // A lead byte without its trail byte at the end of a part does not take the dot along.
      {"AB\x9C     \x83\x62\x9C", "AB_.\x83\x62_"},
  };
  for (const auto& c : cases) {
    TFATDirEntry e = ShortEntry(c.Raw, 0x20, 5, 1);
    EXPECT_EQ(TFAT32::ShortName(e), c.Expected) << c.Raw;
  }
  EXPECT_EQ(TFAT32::FormatShortName(ShortEntry("A B     C D", 0x20, 0, 0)), "AB.CD");
  EXPECT_EQ(TFAT32::ShortNameChecksum(ShortEntry("README  TXT", 0x20, 0, 0)), 0x73);
}

// Byte 12 says a part was written in lower case (0x08 the name, 0x10 the extension): the name
// comes out as it was written, live and deleted; double-byte characters are left alone.
TEST_F(FatTest, ShortNamesInTheCaseTheirFlagsGive) {
  struct TCase {
    std::string Raw;
    uint8_t Flags;
    std::string Expected;
  };
  const std::vector<TCase> cases = {
      {"ARCHIVE ZIP", 0x18, "archive.zip"},
      {"README  TXT", 0x08, "readme.TXT"},
      {"NOTES   TXT", 0x10, "NOTES.txt"},
      {"NOEXT      ", 0x18, "noext"},
      {"FILE_1  C  ", 0x18, "file_1.c"},
      {"\xE5RCHIVE ZIP", 0x18, "_rchive.zip"},
      {"\xE5OOK    XLS", 0x18, "_ook.xls"},
      {"\xE5SM     WAV", 0x10, "_SM.wav"},
      // ア is 0x83 0x41: its trail byte is no capital 'A'.
      {"\x83\x41" "B     TXT", 0x18, "\x83\x41" "b.txt"},
      // Other bits of byte 12 say nothing about the case.
      {"README  TXT", 0xE7, "README.TXT"},
      {".          ", 0x18, "."},
      {"..         ", 0x18, ".."},
  };
  for (const auto& c : cases) {
    TFATDirEntry e = ShortEntry(c.Raw, 0x20, 5, 1);
    e[12] = c.Flags;
    EXPECT_EQ(TFAT32::ShortName(e), c.Expected) << c.Raw;
  }
}

// A FAT16 reader that reads nothing: its entries come from buffers the test fills.
void EntriesOnly(TFAT32& Fs) {
  Fs.Disk->FileSystemType = fsFAT16;
  Fs.Disk->TotalClusters = 1000;
  Fs.Disk->TotalSectors = 10000000;
  Fs.Disk->SectorsPerCluster = 1;
  Fs.Disk->Drive = "C:";
  Fs.Disk->RootCluster = 1;
}

TEST_F(FatTest, LongNamesLiveAndDeleted) {
  TFAT32 fs;
  EntriesOnly(fs);
  fs.Disk->SectorsPerCluster = 8;

  std::vector<uint8_t> dir(32 * 64, 0);
  int i = 0;
  TFATDirEntry doc = ShortEntry("DOCUMENTTXT", 0x20, 7, 5000, 0x5865, 0x4A20);
  std::vector<TFATDirEntry> slots = LongSlots(u"Document with a long name.txt", doc);
  // deleted: every slot and the entry start with 0xE5
  for (auto& s : slots) s[0] = 0xE5;
  doc[0] = 0xE5;
  PutEntries(dir.data(), i, slots);
  const uint32_t deletedIndex = i;
  PutEntries(dir.data(), i, {doc});
  TFATDirEntry plain = ShortEntry("DOCUMENTTXT", 0x20, 9, 10);
  plain[0] = 0xE5;
  const uint32_t plainIndex = i;
  PutEntries(dir.data(), i, {plain});
  TFATDirEntry jp = ShortEntry("\x93\xFA\x96\x7B    TXT", 0x20, 11, 3u << 30);  // 3 GiB
  const uint32_t jpIndex = i + 1;
  PutEntries(dir.data(), i, LongSlots(u"日本語の名前.txt", jp));
  PutEntries(dir.data(), i, {jp});
  TFATDirEntry empty = ShortEntry("EMPTY      ", 0x20, 0, 0);
  const uint32_t emptyIndex = i;
  PutEntries(dir.data(), i, {empty});
  const uint32_t size = static_cast<uint32_t>(dir.size());

  TFileEntry f;
  ASSERT_TRUE(fs.ReadDirectoryEntry(dir.data(), size, deletedIndex, f, true));
  EXPECT_EQ(f.Name, u"Document with a long name.txt");
  EXPECT_EQ(f.Kind, fkDeleted);
  EXPECT_EQ(f.Extension, u"txt");
  EXPECT_EQ(f.Folder, u"C:\\");
  EXPECT_EQ(f.FileSystem, &fs);
  EXPECT_EQ(f.Size, 5000);
  ASSERT_EQ(f.Runs.PairCount(), 1);
  EXPECT_EQ(f.Runs.GetStart(0), 7);
  EXPECT_EQ(f.Runs.GetCount(0), 2);
  EXPECT_EQ(f.WriteTime, DosDateTimeToFileTime64(0x5865, 0x4A20));
  EXPECT_EQ(f.ChangeTime, f.WriteTime);
  EXPECT_EQ(f.CreationTime, f.WriteTime);
  EXPECT_EQ(f.AccessTime, DosDateTimeToFileTime64(0x5865, 0));
  EXPECT_EQ(f.Attributes, 0x20);

  ASSERT_TRUE(fs.ReadDirectoryEntry(dir.data(), size, plainIndex, f, true));
  EXPECT_EQ(f.Name, u"_OCUMENT.TXT");  // the slots before it belong to the other entry

  ASSERT_TRUE(fs.ReadDirectoryEntry(dir.data(), size, jpIndex, f, true));
  EXPECT_EQ(f.Name, u"日本語の名前.txt");
  EXPECT_EQ(f.Kind, fkAllocated);
  EXPECT_EQ(f.Size, int64_t(3) << 30);  // read unsigned
  EXPECT_EQ(f.Runs.GetCount(0), (int64_t(3) << 30) / 4096);

  ASSERT_TRUE(fs.ReadDirectoryEntry(dir.data(), size, emptyIndex, f, true));
  EXPECT_EQ(f.Name, u"EMPTY");
  EXPECT_EQ(f.Extension, u"");
  EXPECT_EQ(f.Runs.GetStart(0), 0);
  EXPECT_EQ(f.Runs.GetCount(0), 0);

  // Slots are not files, nor are entries past the buffer.
  EXPECT_FALSE(fs.ReadDirectoryEntry(dir.data(), size, 0, f, true));
  EXPECT_FALSE(fs.ReadDirectoryEntry(dir.data(), size, 64, f, true));
  EXPECT_EQ(f.StartPosition, -1);  // reset
}

// A deleted entry's long name is shown only when its slots make it whole: they carry the checksum
// of the short name with a first byte a short name may begin with, the name ends in the last of
// them (its terminator followed by padding, or filling it), and its extension agrees with the
// short one's. Otherwise the short name is shown, its first character '_'. Cut: the name's last
// slots (those of its end) lie in another cluster, the buffer begins with its first ones.
TEST_F(FatTest, DeletedLongNamesAreShownOnlyWhole) {
  TFAT32 fs;
  EntriesOnly(fs);
  struct TCase {
    const char* What;
    std::u16string Name;
    std::string Short11;
    size_t Cut;  // slots of the name's end not in the buffer
    std::u16string Expected;
  };
  const std::vector<TCase> cases = {
      {"whole", u"Datei_mit_langem_Namen_16.bin", "DATEI~16BIN", 0, u"Datei_mit_langem_Namen_16.bin"},
      {"its end in the cluster before", u"Datei_mit_langem_Namen_16.bin", "DATEI~16BIN", 2, u"_ATEI~16.BIN"},
      {"its last slot in the cluster before", u"Datei_mit_langem_Namen_16.bin", "DATEI~16BIN", 1, u"_ATEI~16.BIN"},
      {"a dot in what is left", u"Bericht 2024.final.version.docx", "BERICH~1DOC", 1, u"_ERICH~1.DOC"},
      {"13 characters fill their slot", u"IMG_0815.HEIC", "IMG_08~1HEI", 0, u"IMG_0815.HEIC"},
      {"26 characters, no extension", u"Ein_Name_aus_26_Zeichen_xy", "EIN_NA~1   ", 0, u"Ein_Name_aus_26_Zeichen_xy"},
      {"a leading dot is no extension", u".bashrc", "BASHRC~1   ", 0, u".bashrc"},
      {"the last dot's extension", u"archive.tar.gz", "ARCHIV~1GZ ", 0, u"archive.tar.gz"},
      {"blanks left out, a short name's forbidden characters '_'", u"a+b c.t;x y", "A_BC~1  T_X", 0,
       u"a+b c.t;x y"},
      {"an extension after a dot among digits", u"v1.2 release", "V12REL~12RE", 0, u"v1.2 release"},
      {"blanks of the extension left out", u"libbz2-1.0 copyright", "LIBBZ2~10CO", 0, u"libbz2-1.0 copyright"},
      {"blanks of the extension taking places (mtools)", u"libbz2-1.0 copyright", "LIBBZ2~10C ", 0,
       u"libbz2-1.0 copyright"},
      {"lower-case letters", u"Mixed Case.Txt", "MIXEDC~1TXT", 0, u"Mixed Case.Txt"},
      {"beyond ASCII in the code page's bytes", u"メモ.テキスト", "\x83\x81\x83\x82~1  \x83\x65 ", 0,
       u"メモ.テキスト"},
      {"an extension the short one does not have", u"photo.jpg", "PHOTO~1 PNG", 0, u"_HOTO~1.PNG"},
      {"no extension where the short one has one", u"Readme", "README~1TXT", 0, u"_EADME~1.TXT"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    ASSERT_EQ(c.Short11.size(), 11u);
    TFATDirEntry e = ShortEntry(c.Short11, 0x20, 7, 100);
    std::vector<TFATDirEntry> slots = LongSlots(c.Name, e);  // the checksum of the name as written
    for (auto& slot : slots) slot[0] = 0xE5;
    e[0] = 0xE5;
    std::vector<uint8_t> dir(32 * 16, 0);
    int i = 0;
    if (c.Cut == 0) PutEntries(dir.data(), i, {ShortEntry("OTHER   TXT", 0x20, 9, 10)});
    PutEntries(dir.data(), i, std::vector<TFATDirEntry>(slots.begin() + c.Cut, slots.end()));
    const uint32_t index = i;
    PutEntries(dir.data(), i, {e});
    TFileEntry f;
    ASSERT_TRUE(fs.ReadDirectoryEntry(dir.data(), static_cast<uint32_t>(dir.size()), index, f, true));
    EXPECT_EQ(WideToUtf8(f.Name), WideToUtf8(c.Expected));
  }

  // Slots that do not make a name of this entry: their checksum is that of a short name beginning
  // with a blank; the name's terminator followed by characters that are no padding.
  TFATDirEntry e = ShortEntry("PHOTO   JPG", 0x20, 7, 100);
  TFATDirEntry blank = e;
  blank[0] = ' ';
  std::vector<TFATDirEntry> other = LongSlots(u"photo.jpg", blank);
  std::vector<TFATDirEntry> garbled = LongSlots(u"photo.jpg", e);
  garbled[0][28] = 'x';
  for (const auto* slots : {&other, &garbled}) {
    std::vector<uint8_t> dir(32 * 4, 0);
    int i = 0;
    std::vector<TFATDirEntry> deleted = *slots;
    for (auto& slot : deleted) slot[0] = 0xE5;
    TFATDirEntry gone = e;
    gone[0] = 0xE5;
    PutEntries(dir.data(), i, deleted);
    const uint32_t index = i;
    PutEntries(dir.data(), i, {gone});
    TFileEntry f;
    ASSERT_TRUE(fs.ReadDirectoryEntry(dir.data(), static_cast<uint32_t>(dir.size()), index, f, true));
    EXPECT_EQ(f.Name, u"_HOTO.JPG");
  }
}

// Where the slots found reach back to an open start of the folder bytes read (a cluster read
// after one that is not tied to it, or the buffer's start), a name that fills its slots there may
// go on in a cluster that was not read: the short name stands in, unless the name shows that it
// ends there (its terminator, or the mark of the last slot of a name that is not deleted). The
// slots before an open start are never taken, whatever they hold: a deleted entry's checksum no
// longer tells its own slots from another's.
TEST_F(FatTest, NamesThatEndAtAnOpenStart) {
  TFAT32 fs;
  EntriesOnly(fs);
  struct TCase {
    const char* What;
    std::u16string Name;
    std::string Short11;
    size_t Cut;  // slots of the name's end that lie in the cluster not read
    bool Deleted;
    std::u16string Expected;
  };
  const std::vector<TCase> cases = {
      {"no extension, its last slot found full", u"Datei_mit_langem_Namen_vier", "DATEI_~1   ", 1, true, u"_ATEI_~1"},
      {"a dot and the short extension cut off", u"Budget 2024.xls backup of march.xls", "BUDGET~1XLS", 1, true,
       u"_UDGET~1.XLS"},
      {"two slots cut off", u"Datei_mit_langem_Namen_vier_und_mehr", "DATEI_~2   ", 2, true, u"_ATEI_~2"},
      {"whole, its terminator in the slot at the open start", u"Datei_mit_langem_Namen_vier", "DATEI_~1   ", 0, true,
       u"Datei_mit_langem_Namen_vier"},
      {"whole, but filling its slots: nothing shows it ends", u"Ein_Name_aus_26_Zeichen_xy", "EIN_NA~1   ", 0, true,
       u"_IN_NA~1"},
      {"not deleted, its last slot marked", u"Ein_Name_aus_26_Zeichen_xy", "EIN_NA~1   ", 0, false,
       u"Ein_Name_aus_26_Zeichen_xy"},
      {"not deleted, cut", u"Datei_mit_langem_Namen_vier", "DATEI_~1   ", 1, false, u"DATEI_~1"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TFATDirEntry e = ShortEntry(c.Short11, 0x20, 7, 100);
    std::vector<TFATDirEntry> slots = LongSlots(c.Name, e);
    if (c.Deleted) {
      for (auto& slot : slots) slot[0] = 0xE5;
      e[0] = 0xE5;
    }
    // Two clusters of 16 entries, the second read after the first without being tied to it.
    // The first ends with a deleted file's entry, or with the slots of the name cut off.
    std::vector<uint8_t> dir(32 * 32, 0);
    for (const bool continued : {false, true}) {
      SCOPED_TRACE(continued ? "the name's end in the cluster before" : "another file's entry before");
      TFATDirEntry other = ShortEntry("OTHER   TXT", 0x20, 9, 10);
      other[0] = 0xE5;
      int i = 15;
      PutEntries(dir.data(), i, {other});
      i = 16 - static_cast<int>(c.Cut);
      if (continued) PutEntries(dir.data(), i, std::vector<TFATDirEntry>(slots.begin(), slots.begin() + c.Cut));
      i = 16;
      PutEntries(dir.data(), i, std::vector<TFATDirEntry>(slots.begin() + c.Cut, slots.end()));
      const uint32_t index = i;
      PutEntries(dir.data(), i, {e});
      const std::vector<uint32_t> openStarts = {0, 16};
      TFileEntry f;
      ASSERT_TRUE(fs.ReadDirectoryEntry(dir.data(), static_cast<uint32_t>(dir.size()), index, f, false, &openStarts));
      EXPECT_EQ(WideToUtf8(f.Name), WideToUtf8(c.Expected));
      // Read as the folder goes on, what comes before shows where the name begins.
      const std::vector<uint32_t> tied = {0};
      ASSERT_TRUE(fs.ReadDirectoryEntry(dir.data(), static_cast<uint32_t>(dir.size()), index, f, false, &tied));
      if (c.Cut == 0 || continued) EXPECT_EQ(WideToUtf8(f.Name), WideToUtf8(c.Name));
    }
  }
}

TEST_F(FatTest, LongNamePartTakesItsThreeGroups) {
  static const int pos[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
  auto slot = [&](const std::vector<uint16_t>& Chars) {
    TFATDirEntry s{};
    s[11] = 0x0F;
    for (size_t i = 0; i < 13; ++i) Put16(&s[pos[i]], i < Chars.size() ? Chars[i] : 0xFFFF);
    return s;
  };
  const uint16_t F = 0xFFFF;
  struct TCase {
    std::vector<uint16_t> Chars;
    std::u16string Expected;
  };
  const std::vector<TCase> cases = {
      {{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm'}, u"abcdefghijklm"},
      {{'a', 'b', 0, F, F, F, F, F, F, F, F, F, F}, u"ab"},
      // a group that starts with 0 or 0xFFFF is left out, the next one is still taken
      {{'a', 'b', 'c', 'd', 'e', 0, 'x', 'x', 'x', 'x', 'x', 'y', 'z'}, u"abcdeyz"},
      {{'a', 'b', 'c', 'd', 'e', F, F, F, F, F, F, 'y', 0}, u"abcdey"},
      {{'a', 0, 'q', 'q', 'q', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm'}, u"afghijklm"},
      {{u'写', u'真', '.', 'j', 'p', 'g', 0, F, F, F, F, F, F}, u"写真.jpg"},
  };
  for (const auto& c : cases) EXPECT_EQ(TFAT32::LongNamePart(slot(c.Chars)), c.Expected);
}

TEST_F(FatTest, LongNameCutAt255BytesKeepsWholeCharacters) {
  // 200 kanji: 400 bytes in code page 932; the cut falls at 254 bytes, not inside a character.
  std::u16string name(200, u'漢');
  TFATDirEntry e = ShortEntry("KANJI   TXT", 0x20, 5, 10);
  std::vector<uint8_t> dir(32 * 32, 0);
  int i = 0;
  PutEntries(dir.data(), i, LongSlots(name, e));
  const uint32_t index = i;
  PutEntries(dir.data(), i, {e});
  const std::string got = TFAT32::LongName(dir.data(), static_cast<uint32_t>(dir.size()), index, e);
  EXPECT_EQ(got.size(), 254u);
  EXPECT_EQ(AnsiToWide(got), std::u16string(127, u'漢'));
  // A single-byte character fills the last byte.
  std::u16string mixed = u"a" + std::u16string(199, u'漢');
  std::fill(dir.begin(), dir.end(), 0);
  i = 0;
  PutEntries(dir.data(), i, LongSlots(mixed, e));
  PutEntries(dir.data(), i, {e});
  EXPECT_EQ(TFAT32::LongName(dir.data(), static_cast<uint32_t>(dir.size()), i - 1, e).size(), 255u);
}

// ---- folder tree

TEST_F(FatTest, FolderPathsEndWithoutBackslashAndOnlyTheRootIdIsTheRoot) {
  TFAT32 fs;
  fs.Disk->Drive = "C:";
  fs.Disk->RootCluster = 1;  // FAT12/16
  fs.AddDirectory("", false, 1, 0);
  fs.AddDirectory("Docs", false, 2, 1);  // the first folder created starts at cluster 2
  fs.AddDirectory("Old", true, 30, 2);
  fs.AddDirectory("Loop", false, 40, 41);
  fs.AddDirectory("Back", false, 41, 40);
  fs.SortDirectories();
  EXPECT_EQ(fs.GetFolderPath(1), "C:\\");
  EXPECT_EQ(fs.GetFolderPath(0), "C:\\");
  EXPECT_EQ(fs.GetFolderPath(2), "C:\\Docs");
  EXPECT_EQ(fs.GetFolderPath(30), "C:\\Docs\\Old");
  EXPECT_EQ(fs.GetFolderPath(99), "C:\\");
  EXPECT_EQ(fs.GetFolderPath(40).rfind("C:\\", 0), 0u);  // a parent loop ends
  fs.Disk->RootCluster = 2;  // FAT32 with its root at cluster 2
  EXPECT_EQ(fs.GetFolderPath(2), "C:\\");
}

// A damaged tree may chain folders deeper than any real path, or loop among folders: a path never
// passes the longest real path and names no folder twice. The folders too deep to show whole show
// as the deepest folder above them that leaves room, "\…" and their own name: they share that
// place, so a save makes each of them once there, not a chain of thousands of folders for each.
TEST_F(FatTest, FolderPathsNeverPassTheLongestRealPath) {
  TFAT32 fs;
  fs.Disk->Drive = "C:";
  fs.Disk->RootCluster = 2;
  fs.AddDirectory("", false, 2, 0);
  const int64_t depth = 10000;  // eight bytes a step: 80,000 bytes in all
  for (int64_t i = 1; i <= depth; ++i) fs.AddDirectory("abcdefg", false, 10 + i, i == 1 ? 2 : 9 + i);
  fs.AddDirectory("LoopLoopLoop", false, 3, 4);  // a loop
  fs.AddDirectory("BackBackBack", false, 4, 3);
  fs.SortDirectories();
  EXPECT_EQ(fs.GetFolderPath(12), "C:\\abcdefg\\abcdefg");
  const std::u16string tail = u"\\\u2026\\abcdefg";
  std::u16string shared;
  for (int64_t id : {int64_t(10) + depth, int64_t(10) + depth - 1, int64_t(10) + depth - 1000}) {
    const std::u16string path = fs.SharedFolderPath(id).str();
    EXPECT_EQ(path.rfind(u"C:\\abcdefg\\", 0), 0u);
    EXPECT_LE(WideToAnsi(path).size(), TFAT32::MaxFolderPathBytes);
    EXPECT_GT(WideToAnsi(path).size(), TFAT32::MaxFolderPathBytes - 600);
    ASSERT_EQ(path.substr(path.size() - tail.size()), tail);
    const std::u16string above = path.substr(0, path.size() - tail.size());
    if (shared.empty()) shared = above;
    EXPECT_EQ(above, shared);
  }
  EXPECT_EQ(fs.GetFolderPath(3), "C:\\BackBackBack\\LoopLoopLoop");
  EXPECT_EQ(fs.GetFolderPath(4), "C:\\BackBackBack");
}

TEST_F(FatTest, FolderAtClusterTwoOnFat16IsNotTheRoot) {
  TFatImage img(16, 8300, 1, 33, 512);
  MakeDirCluster(img, 2, 0);
  img.SetFat(2, img.Eoc());
  int r = 0;
  PutEntries(img.Root(), r, {ShortEntry("FIRST      ", 0x10, 2, 0)});
  int d = 2;
  PutEntries(img.Cluster(2), d, {ShortEntry("INNER   TXT", 0x20, 3, 100)});
  img.SetFat(3, img.Eoc());
  TFAT32 fs;
  Open(fs, img);
  fs.ReadFolderStructure();
  ASSERT_EQ(fs.DirectoryCount(), 2);
  EXPECT_EQ(fs.GetFolderPath(2), "F:\\FIRST");
  std::vector<uint8_t> buf;
  uint32_t size = 0;
  ASSERT_TRUE(fs.ReadDirectory(false, buf, size, 2));
  TFileEntry f;
  ASSERT_TRUE(fs.ReadDirectoryEntry(buf.data(), size, 2, f, false));
  EXPECT_EQ(f.Name, u"INNER.TXT");
  EXPECT_EQ(fs.GetFolderPath(2) + "\\" + WideToAnsi(f.Name), "F:\\FIRST\\INNER.TXT");
}

TEST_F(FatTest, DeletedFoldersAreMarkedAndPropagated) {
  TFatImage img(16, 8300, 1, 33, 512);
  // root: LIVE (3) and deleted GONE (4) with SUB (5) inside; SUB's entry is live; a deleted
  // folder entry whose cluster no longer holds its "." (6) and a file that claims the
  // directory bit of a cluster of file data (7) are not folders.
  MakeDirCluster(img, 3, 0);
  MakeDirCluster(img, 4, 0);
  MakeDirCluster(img, 5, 4);
  std::memset(img.Cluster(6), 'z', 512);
  img.SetFat(3, img.Eoc());
  img.SetFat(5, img.Eoc());
  int r = 0;
  TFATDirEntry gone = ShortEntry("\xE5ONE       ", 0x10, 4, 0);
  std::vector<TFATDirEntry> goneSlots = LongSlots(u"Gone Folder", ShortEntry("GONE       ", 0x10, 4, 0));
  for (auto& s : goneSlots) s[0] = 0xE5;
  PutEntries(img.Root(), r, {ShortEntry("LIVE       ", 0x10, 3, 0)});
  PutEntries(img.Root(), r, goneSlots);
  PutEntries(img.Root(), r, {gone, ShortEntry("\xE5" "EUSED     ", 0x10, 6, 0),
                             ShortEntry("SELF       ", 0x10, 1, 0)});
  int d = 2;
  PutEntries(img.Cluster(4), d, {ShortEntry("SUB        ", 0x10, 5, 0)});
  d = 2;
  PutEntries(img.Cluster(5), d, {ShortEntry("LOOP       ", 0x10, 4, 0)});  // back up: known
  TFAT32 fs;
  Open(fs, img);
  fs.ReadFolderStructure();
  ASSERT_EQ(fs.DirectoryCount(), 4);
  EXPECT_EQ(fs.Directories[0].Id, 1);
  EXPECT_EQ(fs.Directories[1].Name, "LIVE");
  EXPECT_FALSE(fs.Directories[1].Deleted);
  EXPECT_EQ(fs.Directories[2].Name, "Gone Folder");
  EXPECT_TRUE(fs.Directories[2].Deleted);
  EXPECT_EQ(fs.Directories[3].Name, "SUB");
  EXPECT_EQ(fs.Directories[3].ParentId, 4);
  EXPECT_FALSE(fs.Directories[3].Deleted);
  fs.PropagateDeleted();
  EXPECT_TRUE(fs.Directories[3].Deleted);
  EXPECT_FALSE(fs.Directories[1].Deleted);
  EXPECT_EQ(fs.GetFolderPath(5), "F:\\Gone Folder\\SUB");
}

TEST_F(FatTest, DeepFolderChainIsWalkedWithoutRecursion) {
  // 30,000 folders, each inside the one before: a recursive walk would run out of stack.
  const uint32_t depth = 30000;
  TFatImage img(16, 1 + 2 * 120 + 32 + depth + 10, 1, 120, 512);
  int r = 0;
  PutEntries(img.Root(), r, {ShortEntry("D          ", 0x10, 2, 0)});
  for (uint32_t c = 2; c < depth + 2; ++c) {
    MakeDirCluster(img, c, c == 2 ? 0 : c - 1);
    img.SetFat(c, img.Eoc());
    if (c + 1 < depth + 2) {
      int i = 2;
      PutEntries(img.Cluster(c), i, {ShortEntry("D          ", 0x10, c + 1, 0)});
    }
  }
  TFAT32 fs;
  Open(fs, img);
  fs.ReadFolderStructure();
  ASSERT_EQ(fs.DirectoryCount(), static_cast<int32_t>(depth + 1));
  EXPECT_EQ(fs.Directories.back().Id, depth + 1);
  EXPECT_EQ(fs.Directories.back().ParentId, depth);
}

TEST_F(FatTest, AbortStopsTheFolderWalk) {
  TFatImage img(16, 8300, 1, 33, 512);
  MakeDirCluster(img, 3, 0);
  img.SetFat(3, img.Eoc());
  int r = 0;
  PutEntries(img.Root(), r, {ShortEntry("A          ", 0x10, 3, 0)});
  TFAT32 fs;
  Open(fs, img);
  SearchAborted = true;
  fs.ReadFolderStructure();
  SearchAborted = false;
  EXPECT_EQ(fs.DirectoryCount(), 1);  // the root only
}

// ---- the fixture images

namespace {

struct TManifestItem {
  bool Deleted;
  bool Dir;
  std::string Path;  // UTF-8, '/'-separated
  int64_t Size;
  std::string Md5;
  std::string Time;
  std::vector<std::pair<int64_t, int64_t>> Runs;  // first, last cluster
  std::string Note;
};

std::vector<TManifestItem> ReadManifest(const std::string& Path) {
  std::vector<TManifestItem> items;
  for (std::vector<std::string> f : ReadManifestRows(Path)) {
    while (f.size() < 8) f.emplace_back();
    TManifestItem m{f[0] == "deleted", f[1] == "dir", f[2], std::stoll(f[3]), f[4], f[5], {}, f[7]};
    if (f[6] != "-") {
      std::stringstream rs(f[6]);
      std::string part;
      while (std::getline(rs, part, ',')) {
        auto dash = part.find('-');
        int64_t a = std::stoll(part.substr(0, dash));
        int64_t b = dash == std::string::npos ? a : std::stoll(part.substr(dash + 1));
        m.Runs.push_back({a, b});
      }
    }
    items.push_back(m);
  }
  return items;
}

// A name that mtools stores as a short entry alone: 8.3, each part in one case (a lower-case part
// gets its case flag in byte 12).
bool IsPlainShortName(const std::string& Name) {
  auto dot = Name.find('.');
  std::string base = Name.substr(0, dot), ext = dot == std::string::npos ? "" : Name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3 || ext.find('.') != std::string::npos) return false;
  for (const std::string& part : {base, ext}) {
    const bool upper = std::any_of(part.begin(), part.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
    for (char c : part)
      if (!((c >= (upper ? 'A' : 'a') && c <= (upper ? 'Z' : 'z')) || (c >= '0' && c <= '9') || c == '_'))
        return false;
  }
  return true;
}

// The path a reader shows for a manifest path: a deleted folder or file without a long name has
// lost its first character.
std::string ShownPath(const std::map<std::string, bool>& DeletedByPath, const std::string& Path) {
  std::string out, sofar;
  std::stringstream ss(Path);
  std::string part;
  while (std::getline(ss, part, '/')) {
    if (part.empty()) continue;
    sofar += "/" + part;
    auto it = DeletedByPath.find(sofar);
    if (it != DeletedByPath.end() && it->second && IsPlainShortName(part)) part[0] = '_';
    out += "/" + part;
  }
  return out;
}

int64_t FileTimeOf(const std::string& Stamp) {
  int y, mo, d, h, mi, s;
  if (std::sscanf(Stamp.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) != 6) return -1;
  return DateTimeToFileTime64(EncodeDateTime(y, mo, d, h, mi, s, 0));
}

// "F:\A\B" -> "/A/B" (UTF-8); the root "F:\" -> "".
std::string SlashPath(const std::string& Folder) {
  std::string p = AnsiToUtf8(Folder.substr(2));
  for (auto& c : p)
    if (c == '\\') c = '/';
  if (p == "/") p.clear();
  return p;
}

struct TFound {
  TFileEntry Entry;
  std::string Path;  // UTF-8, '/'-separated
};

// Walks every folder of the tree like the deleted-file search and lists every file entry.
std::vector<TFound> ScanAllEntries(TFAT32& Fs) {
  std::vector<TFound> found;
  for (const auto& dir : Fs.Directories) {
    std::vector<uint8_t> buf;
    uint32_t size = 0;
    const bool isRoot = dir.Id == static_cast<int64_t>(Fs.Disk->RootCluster);
    if (!Fs.ReadDirectory(isRoot, buf, size, dir.Id)) continue;
    for (uint32_t k = 0; k < size / 32; ++k) {
      TFileEntry e;
      if (!Fs.ReadDirectoryEntry(buf.data(), size, k, e, isRoot)) continue;
      found.push_back({e, SlashPath(Fs.GetFolderPath(dir.Id)) + "/" + WideToUtf8(e.Name)});
    }
  }
  return found;
}

std::vector<uint8_t> ReadRuns(TFAT32& Fs, const std::vector<std::pair<int64_t, int64_t>>& Runs,
                              int64_t Size) {
  std::vector<uint8_t> out;
  std::vector<uint8_t> cluster(Fs.Disk->BytesPerCluster);
  for (auto [first, last] : Runs)
    for (int64_t c = first; c <= last; ++c) {
      if (!Fs.ReadCluster(cluster.data(), c)) return {};
      out.insert(out.end(), cluster.begin(), cluster.end());
    }
  if (static_cast<int64_t>(out.size()) < Size) return {};
  out.resize(static_cast<size_t>(Size));
  return out;
}

class FatFixtureTest : public FatTest, public ::testing::WithParamInterface<const char*> {};

}  // namespace

TEST_P(FatFixtureTest, TreeEntriesAndBytesAreWhatTheImageHolds) {
  const std::string name = GetParam();
  const std::string img = FixturePath(name + ".img");
  const std::string manifestPath = FixturePath(name + ".manifest.txt");
  ASSERT_FALSE(img.empty()) << name;
  ASSERT_FALSE(manifestPath.empty()) << name;
  const auto manifest = ReadManifest(manifestPath);
  ASSERT_FALSE(manifest.empty());
  std::map<std::string, bool> deletedByPath;
  for (const auto& m : manifest) deletedByPath[m.Path] = m.Deleted;

  MapDrive("F", img);
  TFAT32 fs;
  fs.Disk->Open("F");
  ASSERT_TRUE(fs.Initialise());
  fs.ClearDirectories();
  fs.ReadFolderStructure();
  fs.PropagateDeleted();

  // The folder tree: every folder of the manifest, live and deleted, and nothing else.
  std::map<std::string, bool> folders;  // shown path -> deleted
  for (const auto& d : fs.Directories)
    if (d.Id != static_cast<int64_t>(fs.Disk->RootCluster)) folders[SlashPath(fs.GetFolderPath(d.Id))] = d.Deleted;
  std::map<std::string, bool> expectedFolders;
  for (const auto& m : manifest)
    if (m.Dir) expectedFolders[ShownPath(deletedByPath, m.Path)] = m.Deleted;
  EXPECT_EQ(folders, expectedFolders);
  for (const auto& m : manifest)
    if (m.Dir && !m.Runs.empty()) {
      auto* d = fs.FindDirectory(m.Runs[0].first);
      ASSERT_NE(d, nullptr) << m.Path;
    }

  // Every file entry, live and deleted, with its name, folder, size, time and run.
  const auto found = ScanAllEntries(fs);
  std::map<std::string, const TFound*> byPath;
  for (const auto& f : found) {
    EXPECT_EQ(byPath.count(f.Path), 0u) << "twice: " << f.Path;
    byPath[f.Path] = &f;
  }
  size_t files = 0, compared = 0;
  const int64_t cs = fs.Disk->BytesPerCluster;
  for (const auto& m : manifest) {
    if (m.Dir) continue;
    ++files;
    const std::string shown = ShownPath(deletedByPath, m.Path);
    auto it = byPath.find(shown);
    ASSERT_NE(it, byPath.end()) << "not found: " << shown;
    const TFileEntry& e = it->second->Entry;
    EXPECT_EQ(e.Kind, m.Deleted ? fkDeleted : fkAllocated) << shown;
    EXPECT_EQ(e.Size, m.Size) << shown;
    EXPECT_EQ(e.WriteTime, FileTimeOf(m.Time)) << shown;
    EXPECT_EQ(e.CreationTime, FileTimeOf(m.Time)) << shown;
    ASSERT_EQ(e.Runs.PairCount(), 1) << shown;
    EXPECT_EQ(e.Runs.GetStart(0), m.Runs.empty() ? 0 : m.Runs[0].first) << shown;
    EXPECT_EQ(e.Runs.GetCount(0), (m.Size + cs - 1) / cs) << shown;
    if (m.Runs.empty() || m.Note.find("reused") != std::string::npos) continue;
    // The bytes: through the file's real clusters always; through the entry's own run list
    // when that run is the file's (a fragmented file's one run is not).
    EXPECT_EQ(Md5Hex(ReadRuns(fs, m.Runs, m.Size)), m.Md5) << shown;
    const std::vector<std::pair<int64_t, int64_t>> own = {
        {e.Runs.GetStart(0), e.Runs.GetStart(0) + e.Runs.GetCount(0) - 1}};
    if (own == m.Runs) {
      EXPECT_EQ(Md5Hex(ReadRuns(fs, own, e.Size)), m.Md5) << shown;
      ++compared;
    }
  }
  EXPECT_EQ(found.size(), files);
  EXPECT_GT(compared, files / 2);
}

// fat16-4k has 4096-byte sectors, which the logical disk turns into 512-byte units. The -case
// images hold names that mtools wrote as short entries with the case flags of byte 12.
INSTANTIATE_TEST_SUITE_P(Images, FatFixtureTest,
                         ::testing::Values("fat12", "fat16", "fat32", "fat16-4k", "fat12-case",
                                           "fat16-case", "fat32-case"));

TEST_F(FatTest, FirstFolderMadeByMtoolsOnFat12And16KeepsItsPath) {
  // On a fresh volume the first folder created takes cluster 2.
  for (const char* bits : {"12", "16"}) {
    const std::string dir = ScratchDir(std::string("fat_first_folder") + bits);
    const std::string img = dir + "/v.img";
    const std::string cmd = "cd '" + dir + "' && export MTOOLS_SKIP_CHECK=1 && printf 'inside' > in.txt && " +
                            "mkfs.vfat -C -F " + bits + " v.img " + (bits[1] == '2' ? "1440" : "16384") +
                            " && mmd -i v.img ::/FIRST && mcopy -i v.img in.txt ::/FIRST/IN.TXT >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "mkfs.vfat or mtools missing";
    MapDrive("F", img);
    TFAT32 fs;
    fs.Disk->Open("F");
    ASSERT_TRUE(fs.Initialise()) << bits;
    fs.ReadFolderStructure();
    ASSERT_EQ(fs.DirectoryCount(), 2) << bits;
    EXPECT_EQ(fs.Directories[1].Id, 2) << bits;
    EXPECT_EQ(fs.GetFolderPath(2), "F:\\FIRST") << bits;
    const auto found = ScanAllEntries(fs);
    ASSERT_EQ(found.size(), 1u) << bits;
    EXPECT_EQ(found[0].Path, "/FIRST/IN.TXT") << bits;
    std::vector<uint8_t> cluster(fs.Disk->BytesPerCluster);
    ASSERT_TRUE(fs.ReadCluster(cluster.data(), found[0].Entry.Runs.GetStart(0)));
    EXPECT_EQ(std::string(cluster.begin(), cluster.begin() + 6), "inside") << bits;
  }
}


// The public FAT undelete image (dftt #6): six deleted files and two deleted folders made and
// deleted by Windows XP, which wrote the lower-case 8.3 names with the case flags of byte 12.
// Deleted 8.3 names have lost their first character.
TEST_F(FatTest, PublicUndeleteImage) {
  const std::string img = FixturePath("dftt/6-fat-undel.dd");
  if (img.empty()) GTEST_SKIP() << "dftt/6-fat-undel.dd not present";
  MapDrive("F", img);
  TFAT32 fs;
  fs.Disk->Open("F");
  ASSERT_EQ(fs.Disk->FileSystemType, fsFAT16);
  ASSERT_TRUE(fs.Initialise());
  fs.ReadFolderStructure();
  fs.PropagateDeleted();
  std::map<std::string, bool> folders;
  for (const auto& d : fs.Directories) folders[SlashPath(fs.GetFolderPath(d.Id))] = d.Deleted;
  const std::map<std::string, bool> expectedFolders = {
      {"", false},
      {"/System Volume Information", true},
      {"/System Volume Information/_restore{A25F48CA-6632-4143-8EF8-3586A84AB5AF}", true},
      {"/_ir1", true},        // \dir1
      {"/_ir1/dir2", true},   // \dir1\dir2, inside the deleted folder
  };
  EXPECT_EQ(folders, expectedFolders);

  const auto found = ScanAllEntries(fs);
  std::map<std::string, const TFileEntry*> files;
  for (const auto& f : found) files[f.Path] = &f.Entry;
  struct TExpected {
    const char* Path;
    int64_t Size;
    const char* Md5;  // of the bytes read through the entry's one run
    bool Deleted;
  };
  const TExpected expected[] = {
      {"/_ing.dat", 780, "59b20779f69ff9f0ac5fcd2c38835a79", true},
      {"/_ult1.dat", 3801, "ffd27bd782bdce67750b6b9ee069d2ef", true},
      {"/_ir1/mult2.dat", 1715, "59cf0e9cd107bc1e75afb7374f6e05bb", false},
      // fragmented: one run from the first cluster gives the image's documented wrong bytes
      {"/_rag1.dat", 1584, "c4f3b9a0f17d464f4fc61b94ecf6cc21", true},
      {"/_rag2.dat", 3873, "965370acfa85aa7e26ab04bbd45cdcae", true},
      {"/_ir1/dir2/frag3.dat", 2027, "a7a14ac62f79fdea4056ed5e8bcf97ef", false},
  };
  EXPECT_EQ(files.size(), std::size(expected));
  for (const auto& x : expected) {
    auto it = files.find(x.Path);
    ASSERT_NE(it, files.end()) << x.Path;
    const TFileEntry& e = *it->second;
    EXPECT_EQ(e.Size, x.Size) << x.Path;
    EXPECT_EQ(e.Kind, x.Deleted ? fkDeleted : fkAllocated) << x.Path;
    ASSERT_EQ(e.Runs.PairCount(), 1) << x.Path;
    const std::vector<std::pair<int64_t, int64_t>> run = {
        {e.Runs.GetStart(0), e.Runs.GetStart(0) + e.Runs.GetCount(0) - 1}};
    EXPECT_EQ(Md5Hex(ReadRuns(fs, run, e.Size)), x.Md5) << x.Path;
  }
}

// Short names written in code page 932 by Japanese DOS: a deleted name whose lost first byte was
// a lead byte shows its orphaned trail byte as "_" and keeps its dot and extension.
TEST_F(FatTest, CodePage932ShortNamesOfLiveAndDeletedFiles) {
  const std::string img = FixturePath("fat12-cp932.img");
  ASSERT_FALSE(img.empty());
  MapDrive("F", img);
  TFAT32 fs;
  fs.Disk->Open("F");
  ASSERT_TRUE(fs.Initialise());
  fs.ReadFolderStructure();
  std::map<std::string, const TFileEntry*> files;
  const auto found = ScanAllEntries(fs);
  for (const auto& f : found) files[f.Path] = &f.Entry;
  struct TExpected {
    const char* Path;
    const char* Md5;
    bool Deleted;
  };
  const TExpected expected[] = {
      {"/ロケット.TXT", "926b54a2491594a67a4db9a2d98f236c", false},
      {"/蕁麻.TXT", "156b53e8a0fc312e13d2d49328880416", false},
      {"/ｶﾀｶﾅ.TXT", "01a7405a584664b358d81f1153224d82", false},
      {"/__除.TXT", "44ae4687243bbb45505e0aa9d9d2af91", true},
      {"/_ｽﾄｯ.TXT", "cbe4c6ec6e2fb4a40d78f26dd5a712b2", true},
  };
  EXPECT_EQ(files.size(), std::size(expected));
  for (const auto& x : expected) {
    auto it = files.find(x.Path);
    ASSERT_NE(it, files.end()) << x.Path;
    const TFileEntry& e = *it->second;
    EXPECT_EQ(e.Kind, x.Deleted ? fkDeleted : fkAllocated) << x.Path;
    EXPECT_EQ(e.Extension, u"TXT") << x.Path;
    const std::vector<std::pair<int64_t, int64_t>> run = {
        {e.Runs.GetStart(0), e.Runs.GetStart(0) + e.Runs.GetCount(0) - 1}};
    EXPECT_EQ(Md5Hex(ReadRuns(fs, run, e.Size)), x.Md5) << x.Path;
  }
}

// A directory holds up to 65,536 entries (2 MiB): a chain read takes all of them, and stops at
// the cluster that passes 2 MiB.
TEST_F(FatTest, ABigFolderIsReadUpToTwoMebibytesAndOneCluster) {
  TFatImage img(16, 20000, 4, 20, 512);  // 2 KiB clusters
  const uint32_t first = 10, count = 1100;  // 2.2 MB of chain
  for (uint32_t c = first; c < first + count; ++c) img.SetFat(c, c + 1 < first + count ? c + 1 : img.Eoc());
  std::memset(img.Cluster(first + 1023), 'z', 2048);  // entries 65,472 .. 65,535
  TFAT32 fs;
  Open(fs, img);
  std::vector<uint8_t> buf;
  uint32_t size = 0;
  ASSERT_TRUE(fs.ReadDirectory(false, buf, size, first));
  EXPECT_EQ(size, (1024u + 1) * 2048);
  EXPECT_EQ(buf[65535u * 32], 'z');
}

// Folders whose chains all run on through one shared chain: each cluster is read as the data
// of one folder only, so every folder's walk does not read the rest of the chain again (and a
// file of the shared part belongs to one folder, not to each before it).
TEST_F(FatTest, ClustersOfASharedChainAreReadAsOneFolderOnly) {
  const uint32_t folders = 300;
  TFatImage img(16, 8300, 1, 33, 512);
  int r = 0;
  PutEntries(img.Root(), r, {ShortEntry("D          ", 0x10, 3, 0)});
  for (uint32_t c = 3; c < 3 + folders; ++c) {
    MakeDirCluster(img, c, c == 3 ? 0 : c - 1);
    img.SetFat(c, c + 1 < 3 + folders ? c + 1 : img.Eoc());
    int i = 2;
    if (c + 1 < 3 + folders) PutEntries(img.Cluster(c), i, {ShortEntry("D          ", 0x10, c + 1, 0)});
  }
  TFAT32 fs;
  Open(fs, img);
  fs.ReadFolderStructure();
  EXPECT_EQ(fs.DirectoryCount(), static_cast<int32_t>(folders + 1));
  std::unordered_set<int64_t> claimed;
  std::vector<uint8_t> buf;
  uint32_t size = 0;
  uint64_t bytes = 0;
  for (const TDirectoryEntry& d : fs.Directories) {
    if (fs.ReadDirectory(d.Id == fs.Disk->RootCluster, buf, size, d.Id, &claimed)) bytes += size;
  }
  EXPECT_EQ(bytes, uint64_t(512) * (32 + folders));  // the fixed root and each cluster once
  EXPECT_EQ(claimed.size(), folders);
}

// A host that notes each position the progress bar is shown at.
struct TProgressSteps : THostSink {
  void UpdateProgressForm() override { Shown.push_back(ProgressPos); }
  std::vector<int32_t> Shown;
};

// A deleted folder whose first cluster is full goes on in a cluster that lies somewhere in the
// stretch before the next folder's first cluster, with the data of files that only it lists:
// just after the first cluster's files (the folder grew as the files were added) or after its
// own files' data (the entries were written after the data). Either way it is found and tied
// without reading the stretch of unknown data, and nothing is read of the never-written
// stretches; a never-written stretch that begins inside a cluster leaves that cluster to be read.
TEST_F(FatTest, LaterClustersAreFoundWithoutReadingTheUnknownData) {
  const uint32_t stretch = 1000, nextFolder = 2000;
  for (const bool entriesAfterData : {false, true}) {
    SCOPED_TRACE(entriesAfterData ? "entries written after the data" : "folder grown as files were added");
    TFatImage img(16, 8300, 1, 33, 512);
    int r = 0;
    PutEntries(img.Root(), r, {ShortEntry("\xE5" "A         ", 0x10, 3, 0), ShortEntry("B          ", 0x10, nextFolder, 0)});
    MakeDirCluster(img, 3, 0);
    MakeDirCluster(img, nextFolder, 0);
    img.SetFat(nextFolder, img.Eoc());
    // A's first cluster: 14 deleted files of one cluster each, after it.
    int i = 2;
    for (uint32_t k = 0; i < 16; ++k) {
      char name[12];
      std::snprintf(name, sizeof name, "\xE5" "A%05u TXT", k);
      PutEntries(img.Cluster(3), i, {ShortEntry(name, 0x20, 4 + k, 300)});
    }
    // The later cluster: ten deleted files of a hundred clusters each, each cluster holding text
    // in its first 384 bytes.
    const uint32_t later = entriesAfterData ? 18 + stretch : 18;
    const uint32_t data = entriesAfterData ? 18 : 19;
    i = 0;
    for (uint32_t k = 0; k < 10; ++k) {
      char name[12];
      std::snprintf(name, sizeof name, "\xE5" "B%05u TXT", k);
      PutEntries(img.Cluster(later), i, {ShortEntry(name, 0x20, data + k * 100, 100 * 512)});
    }
    for (uint32_t c = data; c < data + stretch; ++c) std::memset(img.Cluster(c), 'x', 384);
    // Never written: from the middle of the cluster before the free tail up to the next folder,
    // and after it.
    const uint64_t tail = static_cast<uint64_t>(img.Cluster(19 + stretch) - img.B.data());
    const uint64_t next = static_cast<uint64_t>(img.Cluster(nextFolder) - img.B.data());
    const std::vector<std::pair<uint64_t, uint64_t>> holes = {{tail - 128, next}, {next + 512, img.B.size()}};
    auto bytes = std::make_shared<const std::vector<uint8_t>>(img.B);
    auto read = std::make_shared<uint64_t>(0);
    MapDriveDevice("F", [=] { return std::make_unique<TWatchedDevice>(bytes, holes, read); });
    TFAT32 fs;
    fs.Disk->Open("F");
    ASSERT_TRUE(fs.Initialise());
    // The progress bar follows the pass over the volume's clusters.
    TProgressSteps progress;
    SetHost(&progress);
    *read = 0;
    fs.ReadFolderStructure();
    SetHost(nullptr);
    EXPECT_EQ(progress.ProgressHigh, fs.Disk->TotalClusters);
    ASSERT_FALSE(progress.Shown.empty());
    EXPECT_TRUE(std::is_sorted(progress.Shown.begin(), progress.Shown.end()));
    EXPECT_EQ(fs.FoundClusters, (std::map<int64_t, std::vector<int64_t>>{{3, {later}}}));
    EXPECT_LT(*read, uint64_t{stretch} * 512 / 4) << "bytes read by the folder walk";
    std::vector<uint8_t> buf;
    uint32_t size = 0;
    ASSERT_TRUE(fs.ReadDirectory(false, buf, size, 3));
    ASSERT_EQ(size, 2u * 512);
    EXPECT_EQ(buf[512 + 1], 'B');
  }
}

// Two deleted folders made one after the other and then filled: A's second cluster lies after
// B's first, between B's first and second. Clusters of directory entries among the free ones
// are tied to the deleted folder whose full cluster they follow, unless a folder's first
// cluster lies between or their entries were made before the folder's; what cannot be tied is
// a folder of its own under the root.
TEST_F(FatTest, LaterClustersOfDeletedFoldersAreTiedOrKeptApart) {
  TFatImage img(16, 8300, 1, 33, 512);
  int r = 0;
  PutEntries(img.Root(), r, {ShortEntry("\xE5" "A         ", 0x10, 3, 0), ShortEntry("\xE5" "B         ", 0x10, 4, 0)});
  // A full directory cluster of 14 deleted files (16 after "." and "..") made at Time.
  uint32_t nextFile = 100;
  auto fill = [&](uint32_t Cluster, int From, char Letter, uint16_t Time) {
    int i = From;
    for (int k = 0; i < 16; ++k) {
      char name[12];
      std::snprintf(name, sizeof name, "\xE5%c%05d TXT", Letter, nextFile);
      PutEntries(img.Cluster(Cluster), i, {ShortEntry(name, 0x20, nextFile++, 100, 0x5865, Time)});
    }
  };
  MakeDirCluster(img, 3, 0);
  MakeDirCluster(img, 4, 0);
  fill(3, 2, 'A', 0x4A20);  // A's first cluster
  fill(4, 2, 'B', 0x4A60);  // B's first cluster, filled after A's second
  fill(5, 0, 'A', 0x4A40);  // A's second: after B's first cluster, made before B's entries
  fill(6, 0, 'B', 0x4A80);  // B's second
  int i = 0;
  PutEntries(img.Cluster(7), i, {ShortEntry("\xE5" "B00200 TXT", 0x20, 200, 100, 0x5865, 0x4AA0)});  // B's third
  fill(40, 0, 'C', 0x4A20);  // a cluster of another folder altogether, far after
  TFAT32 fs;
  Open(fs, img);
  fs.ReadFolderStructure();
  const int64_t lost = fs.Disk->TotalClusters + 2;
  EXPECT_EQ(fs.FoundClusters, (std::map<int64_t, std::vector<int64_t>>{{4, {6, 7}}, {lost, {5, 40}}}));
  ASSERT_NE(fs.FindDirectory(lost), nullptr);
  EXPECT_TRUE(fs.IsDirectoryDeleted(lost));
  EXPECT_EQ(AnsiToUtf8(fs.GetFolderPath(lost)), std::string("F:\\") + TFAT32::LostFolderName);
  EXPECT_EQ(fs.DirectoryCount(), 4);
  std::vector<uint8_t> buf;
  uint32_t size = 0;
  ASSERT_TRUE(fs.ReadDirectory(false, buf, size, 4));
  EXPECT_EQ(size, 3u * 512);
  ASSERT_TRUE(fs.ReadDirectory(false, buf, size, lost));
  EXPECT_EQ(size, 2u * 512);
  EXPECT_EQ(buf[1], 'A');
  EXPECT_EQ(buf[512 + 1], 'C');
}

// A FAT32 volume of 512-byte clusters whose table marks clusters 2 to Top in use, with the
// FSInfo sector at sector 1 holding Hint (Signed: with its signatures).
TFatImage AllocatedVolume(uint32_t Sectors, uint32_t Top, uint32_t Hint, bool Signed = true) {
  const uint32_t clusters = Sectors - 32;  // about; the table is sized for all of them
  TFatImage img(32, Sectors, 1, (clusters + 2) * 4 / 512 + 1, 0, 32);
  for (uint32_t c = 3; c <= Top; ++c) img.SetFat(c, c < Top ? c + 1 : img.Eoc());
  Put16(img.B.data() + 48, 1);
  uint8_t* info = img.B.data() + 512;
  if (Signed) {
    Put32(info, 0x41615252);
    Put32(info + 484, 0x61417272);
  }
  Put32(info + 492, Hint);
  return img;
}

// Where the volume has allocated up to: the highest cluster its table marks in use (a bad cluster
// is no allocation), or the FSInfo hint of the next free cluster when it names a higher cluster
// of the volume. Only a hint at or past the highest cluster in use tells that nothing was
// allocated past the end.
TEST_F(FatTest, AllocationEndIsTheHighestClusterInUseOrTheHint) {
  struct TCase {
    const char* What;
    uint32_t Hint;
    bool Signed;
    uint32_t Bad;  // a cluster marked bad, 0 for none
    int64_t End;
    bool Hinted;
  };
  const TCase cases[] = {
      {"a hint past the clusters in use", 900, true, 0, 901, true},
      {"a hint at the highest cluster in use", 500, true, 0, 501, true},
      {"a hint wrapped round below them", 40, true, 0, 501, false},
      {"an unknown hint", 0xFFFFFFFF, true, 0, 501, false},
      {"a hint past the volume", 9000, true, 0, 501, false},
      {"a sector without the signatures", 900, false, 0, 501, false},
      {"a bad cluster past the clusters in use", 0xFFFFFFFF, true, 3000, 501, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TFatImage img = AllocatedVolume(8300, 500, c.Hint, c.Signed);
    if (c.Bad) img.SetFat(c.Bad, 0x0FFFFFF7);
    TFAT32 fs;
    Open(fs, img);
    bool hinted = !c.Hinted;
    EXPECT_EQ(fs.AllocationEnd(&hinted), c.End);
    EXPECT_EQ(hinted, c.Hinted);
  }
  // FAT16 keeps no hint: the table alone.
  TFatImage img(16, 8300, 1, 33, 512);
  img.SetFat(700, img.Eoc());
  img.SetFat(800, 0xFFF7);
  TFAT32 fs;
  Open(fs, img);
  bool hinted = true;
  EXPECT_EQ(fs.AllocationEnd(&hinted), 701);
  EXPECT_FALSE(hinted);
}

// Directory clusters of deleted files among the free ones, below the volume's allocation end
// (150, above the clusters in use), past it (1000) and far past it (40000). The complete search
// finds all three; the quick one reads what the volume has allocated, on past it only while it
// keeps finding directory clusters when the volume keeps no hint that says nothing lies there,
// and never the rest of the free space: the progress bar follows it and Stop ends it.
TEST_F(FatTest, AQuickSearchReadsUpToTheAllocationEndAndFindsWhatLiesThere) {
  const uint32_t sectors = 70000, top = 100;
  struct TCase {
    const char* What;
    bool All;
    uint32_t Hint;
    std::vector<int64_t> Found;
    uint64_t MostBytes;  // read by the folder search
  };
  const uint64_t volume = uint64_t{sectors} * 512;
  const uint64_t gap = TFAT32::MaxSearchGapBytes;
  const TCase cases[] = {
      {"complete search", true, 200, {150, 1000, 40000}, volume},
      {"quick search, a hint past the clusters in use", false, 200, {150}, 200 * 512 + 64 * 1024},
      // up to the last found, then the gap, and the rest of the step read when it was found
      {"quick search, no hint", false, 0xFFFFFFFF, {150, 1000}, 1000 * 512 + gap + (1 << 20) + 64 * 1024},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TFatImage img = AllocatedVolume(sectors, top, c.Hint);
    for (uint32_t at : {150u, 1000u, 40000u}) {
      int i = 0;
      for (uint32_t k = 0; k < 3; ++k) {
        char name[12];
        std::snprintf(name, sizeof name, "\xE5%c%05u TXT", 'A' + k, at);
        PutEntries(img.Cluster(at), i, {ShortEntry(name, 0x20, at + 1 + k, 300)});
      }
    }
    auto bytes = std::make_shared<const std::vector<uint8_t>>(img.B);
    auto read = std::make_shared<uint64_t>(0);
    MapDriveDevice("F", [=] { return std::make_unique<TWatchedDevice>(bytes, std::vector<std::pair<uint64_t, uint64_t>>{}, read); });
    TFAT32 fs;
    fs.Disk->Open("F");
    ASSERT_TRUE(fs.Initialise());
    fs.SearchAllFree = c.All;
    TProgressSteps progress;
    SetHost(&progress);
    *read = 0;
    fs.ReadFolderStructure();
    SetHost(nullptr);
    const int64_t lost = fs.Disk->TotalClusters + 2;
    EXPECT_EQ(fs.FoundClusters, (std::map<int64_t, std::vector<int64_t>>{{lost, c.Found}}));
    EXPECT_LE(*read, c.MostBytes);
    ASSERT_FALSE(progress.Shown.empty());
    EXPECT_TRUE(std::is_sorted(progress.Shown.begin(), progress.Shown.end()));
    EXPECT_LE(progress.Shown.back(), progress.ProgressHigh);
    if (c.All) EXPECT_EQ(progress.ProgressHigh, fs.Disk->TotalClusters);
    else if (c.Hint == 200) EXPECT_EQ(progress.ProgressHigh, 200);

    // Stop at the first step of the pass.
    struct TStop : THostSink {
      void UpdateProgressForm() override { SearchAborted = true; }
    } stop;
    SetHost(&stop);
    *read = 0;
    fs.ClearDirectories();
    fs.ReadFolderStructure();
    SetHost(nullptr);
    SearchAborted = false;
    EXPECT_TRUE(fs.FoundClusters.empty());
    EXPECT_LT(*read, uint64_t{1} << 20);
  }
}
