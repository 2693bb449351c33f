// The partition table of a physical drive: the four entries of a master boot record, the logical
// partitions of an extended one, a GUID partition table, disks of 4096-byte sectors, and tables
// that are damaged or hostile (no signature, bad marks, entries past the disk, a looping chain,
// sums that do not check out).
#include "volume/partitiontable.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <utility>
#include <vector>

#include "platform/drives.h"
#include "support/disktables.h"
#include "support/fixtures.h"
#include "volume/logical.h"

namespace {

using Spans = std::vector<std::pair<int64_t, int64_t>>;

class PartitionTable : public ::testing::Test {
protected:
  void SetUp() override { UseMappedDrivesOnly(); }
  void TearDown() override { UseMappedDrivesOnly(); }
  // The table of drive 0 as the physical drive is opened; Read: what ReadPartitionTable said.
  Spans Table(bool& Read) {
    TLogicalDisk disk;
    disk.Open("0");
    std::vector<TPartitionSpan> parts;
    Read = ReadPartitionTable(disk, parts);
    Spans out;
    for (const TPartitionSpan& p : parts) out.emplace_back(p.First, p.Count);
    return out;
  }
};

// The disks as sfdisk wrote them, and copies whose tables were damaged afterwards
// (damage_tables.py): a GUID table whose primary header or entries fail their sums is read from
// its backup, whose entries lie where its own header says; one whose backup fails too is none.
TEST_F(PartitionTable, TheFixtureDisksAsSfdiskLaidThemOut) {
  const Spans gpt = {{2048, 2048}, {4096, 2048}};
  const struct {
    const char* Image;
    bool Read;
    Spans Expected;
  } cases[] = {
      {"mbr-disk.img", true, {{2048, 16384}, {18432, 16384}}},
      {"formatted.img", true, {{78808, 68648}}},
      // The logical partitions of the extended one (4096 + 4096), not the extended one itself.
      {"ebr-disk.img", true, {{2048, 1024}, {4160, 1024}, {6144, 2048}}},
      {"ebr-whole-first.img", true, {{0, 8192}, {2048, 1024}, {4160, 1024}, {6144, 2048}}},
      {"gpt-disk.img", true, gpt},
      {"gpt-bad-header.img", true, gpt},
      {"gpt-bad-entries.img", true, gpt},
      {"gpt-both-bad.img", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Image);
    const std::string path = FixturePath(c.Image);
    ASSERT_FALSE(path.empty());
    MapDrive("0", path);
    bool read = !c.Read;
    EXPECT_EQ(Table(read), c.Expected);
    EXPECT_EQ(read, c.Read);
  }
  // Six partitions of sfdisk's, then forty nested ones from the highest start down.
  MapDrive("0", FixturePath("gpt-many-volumes.img"));
  bool read = false;
  const Spans many = Table(read);
  EXPECT_TRUE(read);
  ASSERT_EQ(many.size(), 46u);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(many[k], std::make_pair(int64_t{2048} + 512 * k, int64_t{512}));
  for (int k = 0; k < 40; ++k) EXPECT_EQ(many[6 + k], std::make_pair(int64_t{5159} - k, int64_t{8159} - (5159 - k)));
}

TEST_F(PartitionTable, DamagedAndHostileTables) {
  constexpr size_t Sectors = 4096;
  const struct {
    const char* What;
    void (*Make)(std::vector<uint8_t>&);
    bool Read;
    Spans Expected;
  } cases[] = {
      {"no boot signature", [](std::vector<uint8_t>&) {}, false, {}},
      {"a signature and no entries", [](std::vector<uint8_t>& D) { D[510] = 0x55, D[511] = 0xAA; }, true, {}},
      {"a boot mark that is neither 00 nor 80",
       [](std::vector<uint8_t>& D) {
         Entry(D, 0, 0, 0x80, 0x06, 64, 100);
         Entry(D, 0, 1, 0x12, 0x06, 200, 100);
       },
       false, {}},
      {"an entry past the disk, one running past its end, one without sectors",
       [](std::vector<uint8_t>& D) {
         Entry(D, 0, 0, 0, 0x06, 5000, 100);
         Entry(D, 0, 1, 0, 0x07, 4000, 1000);
         Entry(D, 0, 2, 0, 0x0C, 100, 0);
         Entry(D, 0, 3, 0, 0x0C, 63, 37);
       },
       true, {{4000, 96}, {63, 37}}},
      {"an extended chain whose second link points back at the first",
       [](std::vector<uint8_t>& D) {
         Entry(D, 0, 0, 0, 0x0F, 1000, 3000);
         Entry(D, 1000, 0, 0, 0x83, 10, 100);    // logical: 1010 + 100
         Entry(D, 1000, 1, 0, 0x05, 500, 400);   // next link at 1500
         Entry(D, 1500, 0, 0, 0x83, 10, 200);    // logical: 1510 + 200
         Entry(D, 1500, 1, 0, 0x05, 0, 400);     // back to 1000
       },
       true, {{1010, 100}, {1510, 200}}},
      {"an extended chain that leaves the disk",
       [](std::vector<uint8_t>& D) {
         Entry(D, 0, 0, 0, 0x05, 1000, 3000);
         Entry(D, 1000, 0, 0, 0x83, 10, 100);
         Entry(D, 1000, 1, 0, 0x05, 0xFFFFFF00, 400);
       },
       true, {{1010, 100}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    std::vector<uint8_t> disk(Sectors * 512, 0);
    c.Make(disk);
    MapDriveMemory("0", disk);
    bool read = !c.Read;
    EXPECT_EQ(Table(read), c.Expected);
    EXPECT_EQ(read, c.Read);
  }
}

// A GUID table whose header or entries were changed after their sums were written is not read:
// the backup at the disk's last sector is read in its place, and where that was changed too there
// is no table. A table whose sums check out is read, whatever it holds.
TEST_F(PartitionTable, AGuidTableIsReadOnlyWhenItsSumsCheckOut) {
  const std::vector<unsigned char> image = FixtureBytes("gpt-disk.img");
  ASSERT_EQ(image.size(), 8192u * 512);
  // Byte offsets of the two headers and of their entry arrays (sfdisk's places).
  constexpr size_t Primary[] = {512, 1024}, Backup[] = {8191 * 512, 8159 * 512};
  auto resum = [](std::vector<uint8_t>& D, const size_t* At) {
    uint8_t* h = D.data() + At[0];
    const uint32_t entries = crc32(0, D.data() + At[1], 128 * 128);
    std::memcpy(h + 88, &entries, 4);
    std::memset(h + 16, 0, 4);
    const uint32_t header = crc32(0, h, 92);
    std::memcpy(h + 16, &header, 4);
  };
  enum TWhere { InPrimary = 1, InBackup = 2, InBoth = 3 };
  const Spans whole = {{2048, 2048}, {4096, 2048}};
  const struct {
    const char* What;
    void (*Change)(std::vector<uint8_t>& D, size_t Header, size_t Entries);
    int Where;
    bool Resum;
    bool Read;
    Spans Expected;
  } cases[] = {
      {"as made", [](std::vector<uint8_t>&, size_t, size_t) {}, InBoth, false, true, whole},
      {"an entry's last sector changed", [](std::vector<uint8_t>& D, size_t, size_t E) { D[E + 40] ^= 1; },
       InPrimary, false, true, whole},
      {"an entry's last sector changed in both", [](std::vector<uint8_t>& D, size_t, size_t E) { D[E + 40] ^= 1; },
       InBoth, false, false, {}},
      {"the header's entry count changed", [](std::vector<uint8_t>& D, size_t H, size_t) { D[H + 80] = 4; },
       InPrimary, false, true, whole},
      {"the header's entry count changed in both", [](std::vector<uint8_t>& D, size_t H, size_t) { D[H + 80] = 4; },
       InBoth, false, false, {}},
      {"the signature changed", [](std::vector<uint8_t>& D, size_t H, size_t) { D[H] = 'X'; }, InPrimary, false,
       true, whole},
      {"the signature changed in both", [](std::vector<uint8_t>& D, size_t H, size_t) { D[H] = 'X'; }, InBoth,
       false, false, {}},
      {"the header's disk GUID changed in both", [](std::vector<uint8_t>& D, size_t H, size_t) { D[H + 56] ^= 1; },
       InBoth, false, false, {}},
      {"the backup alone changed", [](std::vector<uint8_t>& D, size_t H, size_t) { D[H + 56] ^= 1; }, InBackup,
       false, true, whole},
      // A header is read only in its own place: the backup's says it lies in the last sector.
      {"the primary header gone, the backup saying it lies elsewhere, summed again",
       [](std::vector<uint8_t>& D, size_t H, size_t) {
         if (H == 512) D[H] = 'X';
         else D[H + 24] ^= 1;
       },
       InBoth, true, false, {}},
      {"a partition past the disk, summed again",
       [](std::vector<uint8_t>& D, size_t, size_t E) {
         const uint64_t first = 9000, last = 9999;
         std::memcpy(&D[E + 128 + 32], &first, 8);
         std::memcpy(&D[E + 128 + 40], &last, 8);
       },
       InPrimary, true, true, {{2048, 2048}}},
      {"a partition whose last sector lies before its first, summed again",
       [](std::vector<uint8_t>& D, size_t, size_t E) {
         const uint64_t last = 100;
         std::memcpy(&D[E + 40], &last, 8);
       },
       InPrimary, true, true, {{4096, 2048}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    std::vector<uint8_t> disk(image.begin(), image.end());
    for (const size_t* at : {Primary, Backup}) {
      if (!(c.Where & (at == Primary ? InPrimary : InBackup))) continue;
      c.Change(disk, at[0], at[1]);
      if (c.Resum) resum(disk, at);
    }
    MapDriveMemory("0", disk);
    bool read = !c.Read;
    EXPECT_EQ(Table(read), c.Expected);
    EXPECT_EQ(read, c.Read);
  }
}

// A disk of 4096-byte sectors counts its table in those: the partitions come out in 512-byte
// sectors, as every reader counts.
class TLargeSectorDevice : public TBlockDevice {
public:
  explicit TLargeSectorDevice(std::vector<uint8_t> Bytes) : Memory(std::move(Bytes)) {}
  bool ReadAt(uint64_t Offset, void* Buffer, size_t Length) override { return Memory.ReadAt(Offset, Buffer, Length); }
  uint64_t Length() const override { return Memory.Length(); }
  uint32_t SectorSize() const override { return 4096; }

private:
  TMemoryDevice Memory;
};

TEST_F(PartitionTable, ADiskOfLargeSectorsCountsInThem) {
  std::vector<uint8_t> disk(1024 * 4096, 0);
  Entry(disk, 0, 0, 0x80, 0x07, 256, 512);
  Entry(disk, 0, 1, 0x00, 0x0C, 800, 1000);  // runs past the disk's 1024 sectors
  MapDriveDevice("0", [disk] { return std::make_unique<TLargeSectorDevice>(disk); });
  bool read = false;
  EXPECT_EQ(Table(read), (Spans{{256 * 8, 512 * 8}, {800 * 8, 224 * 8}}));
  EXPECT_TRUE(read);
}

}  // namespace
