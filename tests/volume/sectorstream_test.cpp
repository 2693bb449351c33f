// The stream over a volume's sectors: the swept ones (sectors in use passed over) or all.
#include "volume/sectorstream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "platform/drives.h"
#include "support/fixtures.h"
#include "volume/generic.h"

namespace {

// A raw reader whose volume marks some sectors as in use.
class TUsedSectorsFS : public TCDFS {
public:
  bool IsSectorFree(int64_t Sector) override { return !Used.count(Sector); }
  bool ReadSector(void* Buffer, int64_t Sector) override {
    ++Reads;
    if (Failing.count(Sector)) {
      std::memset(Buffer, 0xEE, 512);  // what a failed read leaves is not to be handed out
      return false;
    }
    return TCDFS::ReadSector(Buffer, Sector);
  }
  std::set<int64_t> Used, Failing;
  int Reads = 0;
};

// Sector n holds the 4-byte number n at every 4 bytes.
std::vector<uint8_t> NumberedSectors(uint32_t Sectors) {
  std::vector<uint8_t> v(size_t(Sectors) * 512);
  for (uint32_t s = 0; s < Sectors; ++s)
    for (int i = 0; i < 512; i += 4) std::memcpy(&v[size_t(s) * 512 + i], &s, 4);
  return v;
}

uint32_t SectorOf(const uint8_t* P) {
  uint32_t v;
  std::memcpy(&v, P, 4);
  return v;
}

class SectorStreamTest : public ::testing::Test {
protected:
  void SetUp() override {
    UseMappedDrivesOnly();
    MapDriveMemory("S", NumberedSectors(2000));
    Fs.Disk->Open("S");
    ASSERT_EQ(Fs.Disk->TotalSectors, 2000);
    Stream.FileSystem = &Fs;
  }
  void TearDown() override { UseMappedDrivesOnly(); }
  TUsedSectorsFS Fs;
  TSectorStream Stream;
};

}  // namespace

// The sectors a window holds, read in reads of Step bytes from position 0.
std::vector<uint32_t> SectorsRead(TSectorStream& S, int64_t Step) {
  std::vector<uint8_t> all(static_cast<size_t>(S.Size()));
  for (int64_t at = 0; at < S.Size(); at += Step)
    EXPECT_EQ(S.ReadAt(at, all.data() + at, std::min(Step, S.Size() - at)), std::min(Step, S.Size() - at));
  std::vector<uint32_t> out;
  for (size_t i = 0; i < all.size(); i += 512) out.push_back(SectorOf(&all[i]));
  return out;
}

// A position maps to the same sector whatever read fetches it: the k-th swept sector from the
// start, sectors in use passed over.
TEST_F(SectorStreamTest, APositionMapsToTheSameSectorWhateverReadFetchesIt) {
  Fs.Used = {1001, 1002, 1005};
  Stream.StartSector = 1000;
  Stream.SetSize(5 * 512);
  const std::vector<uint32_t> want = {1000, 1003, 1004, 1006, 1007};
  for (int64_t step : {5 * 512, 1024, 512, 100, 700}) {
    SCOPED_TRACE(step);
    EXPECT_EQ(SectorsRead(Stream, step), want);
  }
  // Backwards, one sector at a time.
  std::vector<uint8_t> buf(512);
  for (int k = 4; k >= 0; --k) {
    ASSERT_EQ(Stream.ReadAt(k * 512, buf.data(), 512), 512);
    EXPECT_EQ(SectorOf(&buf[0]), want[static_cast<size_t>(k)]) << k;
  }
  EXPECT_EQ(Stream.Position(), 512);
}

// Aimed again, the window begins at its new start, in use or not, and goes on over the swept
// sectors; a reader whose sectors are all in use reads up to the end, then zeros.
TEST_F(SectorStreamTest, EachStartMapsItsOwnWindow) {
  Fs.Used = {1001, 1002, 1005};
  struct {
    int64_t Start;
    std::vector<uint32_t> Sectors;
  } cases[] = {
      {1003, {1003, 1004, 1006}},
      {1000, {1000, 1003, 1004}},
      {1001, {1001, 1003, 1004}},  // a start in use is read, then the swept sectors
      {1004, {1004, 1006, 1007}},
      {1002, {1002, 1003, 1004}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Start);
    Stream.StartSector = c.Start;
    Stream.SetSize(3 * 512);
    EXPECT_EQ(SectorsRead(Stream, 512), c.Sectors);
    EXPECT_EQ(SectorsRead(Stream, 3 * 512), c.Sectors);
  }
}

// Off, the stream reads the sectors one after another, in use or not.
TEST_F(SectorStreamTest, WithoutSkippingEverySectorIsRead) {
  Fs.Used = {1001, 1002, 1005};
  Stream.SkipUsed = false;
  Stream.StartSector = 1000;
  Stream.SetSize(5 * 512);
  for (int64_t step : {5 * 512, 512, 300}) {
    SCOPED_TRACE(step);
    EXPECT_EQ(SectorsRead(Stream, step), (std::vector<uint32_t>{1000, 1001, 1002, 1003, 1004}));
  }
  Stream.SkipUsed = true;
  EXPECT_EQ(SectorsRead(Stream, 512), (std::vector<uint32_t>{1000, 1003, 1004, 1006, 1007}));
}

// What a scan found empty in one window holds in the next over the same sectors, across the
// sectors in use it passes over; not for a window that starts in use, reads every sector, or
// reads another volume.
TEST_F(SectorStreamTest, ScansFoundEmptyHoldForEveryWindowOverTheSameSectors) {
  Fs.Used = {1001, 1002, 1005};
  const uint64_t key = 7;
  Stream.StartSector = 1000;
  Stream.SetSize(8 * 512);
  Stream.MarkClean(key, 100, 3 * 512 + 10);  // up to byte 10 of sector 1006
  EXPECT_EQ(Stream.KnownClean(key, 50), 50);
  EXPECT_EQ(Stream.KnownClean(key, 600), 3 * 512 + 10);
  EXPECT_EQ(Stream.KnownClean(key + 1, 600), 600);
  Stream.StartSector = 1004;  // 1004, 1006, ...
  EXPECT_EQ(Stream.KnownClean(key, 0), 512 + 10);
  EXPECT_EQ(Stream.KnownClean(key, 512 + 10), 512 + 10);
  Stream.StartSector = 1002;  // in use: its first sector is not what the scan saw
  EXPECT_EQ(Stream.KnownClean(key, 0), 0);
  Stream.StartSector = 1003;
  Stream.SkipUsed = false;    // 1003, 1004, 1005 (in use), ...
  EXPECT_EQ(Stream.KnownClean(key, 0), 0);
  Stream.SkipUsed = true;
  EXPECT_EQ(Stream.KnownClean(key, 0), 2 * 512 + 10);
  // A scan made over every sector holds for a window that reads every sector.
  Stream.SkipUsed = false;
  Stream.StartSector = 1000;
  Stream.MarkClean(key, 0, 3 * 512);
  Stream.StartSector = 1001;
  EXPECT_EQ(Stream.KnownClean(key, 0), 2 * 512);
  TUsedSectorsFS other;
  MapDriveMemory("T", NumberedSectors(2000));
  other.Disk->Open("T");
  Stream.FileSystem = &other;
  EXPECT_EQ(Stream.KnownClean(key, 0), 0);
}

// How far the reads have come: the end of the furthest bytes read, whatever came between, or of
// what an earlier scan is known to have passed; never past the window, and 0 again when set so.
TEST_F(SectorStreamTest, ReachIsTheFurthestByteReadOrKnown) {
  Stream.StartSector = 1000;
  Stream.SetSize(8 * 512);
  std::vector<uint8_t> buf(600);
  Stream.ReadAt(700, buf.data(), 10);
  Stream.ReadAt(100, buf.data(), 10);
  EXPECT_EQ(Stream.Reach, 710);
  Stream.ReadAt(8 * 512 - 4, buf.data(), 600);  // cut at the end of the window
  EXPECT_EQ(Stream.Reach, 8 * 512);
  Stream.Reach = 0;
  Stream.ReadAt(9 * 512, buf.data(), 10);  // past the end: nothing read
  EXPECT_EQ(Stream.Reach, 0);
  const uint64_t key = 7;
  Stream.MarkClean(key, 0, 3 * 512);
  EXPECT_EQ(Stream.Reach, 0);
  EXPECT_EQ(Stream.KnownClean(key, 10), 3 * 512);
  EXPECT_EQ(Stream.Reach, 3 * 512);
  Stream.SetSize(512);  // a window shorter than what the scan passed
  Stream.Reach = 0;
  Stream.KnownClean(key, 10);
  EXPECT_EQ(Stream.Reach, 512);
}

TEST_F(SectorStreamTest, ReadsAcrossSectorBoundariesAndBuffersOneSector) {
  Stream.StartSector = 10;
  Stream.SetSize(4096);
  std::vector<uint8_t> buf(600);
  Stream.Seek(500, soBeginning);
  ASSERT_EQ(Stream.Read(buf.data(), 600), 600);
  EXPECT_EQ(SectorOf(&buf[0]), 10u);    // bytes 500..511 of sector 10
  EXPECT_EQ(SectorOf(&buf[12]), 11u);   // then sector 11 from its start
  EXPECT_EQ(SectorOf(&buf[524]), 12u);
  int before = Fs.Reads;
  Stream.Seek(1100, soBeginning);       // still sector 12: no new read
  ASSERT_EQ(Stream.Read(buf.data(), 4), 4);
  EXPECT_EQ(SectorOf(&buf[0]), 12u);
  EXPECT_EQ(Fs.Reads, before);
}

TEST_F(SectorStreamTest, SizeEndsAtTheEndOfTheVolume) {
  struct {
    int64_t Start, Request, Size;
  } cases[] = {
      {1990, 8192, 5120},
      {0, 8192, 8192},
      {1999, 512, 512},
      {2000, 4096, 0},
      {2500, 4096, 0},  // beyond the end: nothing, never a negative size
      {10, -5, 0},
  };
  for (const auto& c : cases) {
    Stream.StartSector = c.Start;
    Stream.SetSize(c.Request);
    EXPECT_EQ(Stream.Size(), c.Size) << c.Start << " " << c.Request;
  }
}

TEST_F(SectorStreamTest, ReadsAtTheEndPastItAndAtNegativePositions) {
  Stream.StartSector = 1990;
  Stream.SetSize(8192);
  std::vector<uint8_t> buf(8192, 0xAB);
  Stream.Seek(5000, soBeginning);
  EXPECT_EQ(Stream.Read(buf.data(), 1000), 120);  // a short read returns its count
  EXPECT_EQ(Stream.Position(), 5120);
  EXPECT_EQ(Stream.Read(buf.data(), 10), 0);      // at the end
  EXPECT_EQ(Stream.Position(), 5120);
  Stream.Seek(100000, soBeginning);               // seeking past the end is allowed
  EXPECT_EQ(Stream.Read(buf.data(), 10), 0);
  EXPECT_EQ(Stream.Position(), 100000);
  Stream.Seek(-512, soBeginning);
  EXPECT_EQ(Stream.Read(buf.data(), 1024), 0);
  EXPECT_EQ(Stream.Position(), -512);
  Stream.Seek(0, soBeginning);
  EXPECT_EQ(Stream.Read(buf.data(), 0), 0);
  EXPECT_EQ(Stream.Read(buf.data(), -4), 0);
  EXPECT_EQ(Stream.Seek(-10, soEnd), 5110);
  EXPECT_THROW(Stream.Write(buf.data(), 1), EStreamError);
}

TEST_F(SectorStreamTest, UnreadableSectorsReadAsZeros) {
  Fs.Failing = {51};
  Stream.StartSector = 50;
  Stream.SetSize(3 * 512);
  std::vector<uint8_t> buf(3 * 512, 0xAB);
  ASSERT_EQ(Stream.Read(buf.data(), 3 * 512), 3 * 512);
  EXPECT_EQ(SectorOf(&buf[0]), 50u);
  EXPECT_TRUE(std::all_of(buf.begin() + 512, buf.begin() + 1024, [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(SectorOf(&buf[1024]), 52u);
}

TEST_F(SectorStreamTest, UsedSectorsUpToTheEndStopAtTheEnd) {
  for (int64_t s = 1998; s < 2000; ++s) Fs.Used.insert(s);
  Stream.StartSector = 1997;
  Stream.SetSize(1024);
  std::vector<uint8_t> buf(1024, 0xAB);
  ASSERT_EQ(Stream.Read(buf.data(), 1024), 1024);
  EXPECT_EQ(SectorOf(&buf[0]), 1997u);
  // The search for a free sector ends at the volume's end; that sector cannot be read.
  EXPECT_TRUE(std::all_of(buf.begin() + 512, buf.end(), [](uint8_t b) { return b == 0; }));
}

TEST_F(SectorStreamTest, AnotherReaderDoesNotSeeTheBufferedSectorOfTheFirst) {
  Stream.StartSector = 7;
  Stream.SetSize(512);
  std::vector<uint8_t> buf(512);
  ASSERT_EQ(Stream.Read(buf.data(), 4), 4);
  EXPECT_EQ(SectorOf(&buf[0]), 7u);
  TUsedSectorsFS other;
  std::vector<uint8_t> bytes = NumberedSectors(100);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] ^= 0xFF;
  MapDriveMemory("T", bytes);
  other.Disk->Open("T");
  Stream.FileSystem = &other;
  Stream.Seek(0, soBeginning);
  ASSERT_EQ(Stream.Read(buf.data(), 4), 4);
  EXPECT_EQ(SectorOf(&buf[0]), ~7u);
}

// A volume of 4096-byte sectors is read in 512-byte units: nothing overflows, every byte agrees.
TEST(SectorStreamOnImages, Ntfs4096ByteSectors) {
  UseMappedDrivesOnly();
  std::string img = FixturePath("ntfs-4k.img");
  ASSERT_FALSE(img.empty());
  MapDrive("V", img);
  TCDFS fs;
  fs.Disk->Open("V");
  ASSERT_EQ(fs.Disk->NativeBytesPerSector, 4096u);
  ASSERT_EQ(fs.Disk->BytesPerSector, 512);
  TSectorStream s;
  s.FileSystem = &fs;
  s.StartSector = 0;
  s.SetSize(64 * 1024);
  std::vector<uint8_t> got(64 * 1024);
  ASSERT_EQ(s.Read(got.data(), static_cast<int64_t>(got.size())), static_cast<int64_t>(got.size()));
  FILE* f = std::fopen(img.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::vector<uint8_t> want(got.size());
  ASSERT_EQ(std::fread(want.data(), 1, want.size(), f), want.size());
  std::fclose(f);
  EXPECT_EQ(got, want);
  UseMappedDrivesOnly();
}
