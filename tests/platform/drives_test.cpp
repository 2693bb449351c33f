// The drive map and the volume queries of the platform drive layer.
#include "platform/drives.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "support/fixtures.h"

namespace {

// Every test starts with only program-given mappings, and teardown first removes SALVADEX_DRIVES
// and then switches back, so neither a test's variable nor its switched-on sources reach the next
// test.
class DrivesTest : public ::testing::Test {
protected:
  void SetUp() override { UseMappedDrivesOnly(); }
  void TearDown() override {
    unsetenv("SALVADEX_DRIVES");
    UseMappedDrivesOnly();
  }
};

// Runs a shell command and returns all it printed. A failed popen gives an empty string, and
// callers read that, like a tool that prints nothing, as the tool being absent and skip the
// comparison.
std::string RunText(const std::string& Cmd) {
  std::string out;
  FILE* p = popen(Cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

}  // namespace

// The cases show ParseDriveMap's rules. Entries are split by ';' or newlines with spaces trimmed.
// Names are upper-cased and "g:" and "H:\\" shrink to the letter. A trailing ",removable",
// ",cdrom" or ",fixed" in any case gives type 2, 5 or 3, while other commas stay in the path. A
// later duplicate wins and '#' lines are skipped. Two-letter, empty, "1x" or "[" names, and
// entries without a path, are dropped.
TEST_F(DrivesTest, ParsesMapText) {
  struct {
    const char* Text;
    std::map<std::string, std::pair<std::string, uint8_t>> Want;
  } cases[] = {
      {"E=/img/e.img;0=/img/disk.img", {{"E", {"/img/e.img", 0}}, {"0", {"/img/disk.img", 0}}}},
      {" f = /a b/c.img , removable ; g:=/x,cdrom;H:\\=/y,fixed", {{"F", {"/a b/c.img", 2}}, {"G", {"/x", 5}}, {"H", {"/y", 3}}}},
      {"# comment\nE=/one\n\nE=/two\n", {{"E", {"/two", 0}}}},
      {"EE=/x;=/y;1x=/z;[=/w;E=;E", {}},
      {"k=/path,with,commas", {{"K", {"/path,with,commas", 0}}}},
      {"9=/dev/sdb,Removable", {{"9", {"/dev/sdb", 2}}}},
  };
  for (const auto& c : cases) {
    std::map<std::string, TDriveSource> out;
    ParseDriveMap(c.Text, out);
    // Flattened to path and type so that map equality compares just those two fields.
    std::map<std::string, std::pair<std::string, uint8_t>> got;
    for (auto& [k, v] : out) got[k] = {v.Path, v.Type};
    EXPECT_EQ(got, c.Want) << c.Text;
  }
}

// Three sources are layered: the map file below the variable, and both below MapDrive. The
// variable is set before RefreshDriveMap so that the refresh reads it. E comes only from the file,
// F from the variable over the file, and G from the program over both.
TEST_F(DrivesTest, ProgramMapThenVariableThenMapFile) {
  std::string dir = ScratchDir("drives_precedence");
  std::ofstream(dir + "/map.txt") << "E=/from/file\nF=/from/file\nG=/from/file,removable\n";
  SetDriveMapFile(dir + "/map.txt");
  SetDriveEnvironment(true);
  setenv("SALVADEX_DRIVES", "F=/from/env;G=/from/env", 1);
  RefreshDriveMap();
  MapDrive("G", "/from/program", DRIVE_CDROM);
  TDriveSource s;
  // Lookups accept a bare letter, "e:" and "g:\\" alike.
  ASSERT_TRUE(LookupDrive("e:", s));
  EXPECT_EQ(s.Path, "/from/file");
  ASSERT_TRUE(LookupDrive("F", s));
  EXPECT_EQ(s.Path, "/from/env");
  ASSERT_TRUE(LookupDrive("g:\\", s));
  EXPECT_EQ(s.Path, "/from/program");
  EXPECT_EQ(s.Type, DRIVE_CDROM);
  EXPECT_EQ(GetDriveType("G"), DRIVE_CDROM);
  // Removing the program's G uncovers the variable's G, so each source keeps its own entries
  // rather than overwriting the others.
  UnmapDrive("G");
  ASSERT_TRUE(LookupDrive("G", s));
  EXPECT_EQ(s.Path, "/from/env");
  // Each drive is listed once, sorted, though G came from three sources.
  EXPECT_EQ(MappedDrives(), (std::vector<std::string>{"E", "F", "G"}));
  EXPECT_FALSE(LookupDrive("H", s));
  EXPECT_FALSE(LookupDrive("", s));
  EXPECT_FALSE(LookupDrive("EF", s));
  // Switched off, the variable and the file are forgotten.
  UseMappedDrivesOnly();
  EXPECT_FALSE(LookupDrive("E", s));
  EXPECT_TRUE(MappedDrives().empty());
}

TEST_F(DrivesTest, AnswersForAbsentAndUnrecognisedDrives) {
  TVolumeInformation info;
  // A drive that no source names gives ERROR_PATH_NOT_FOUND, DRIVE_NO_ROOT_DIR, no device and no
  // free space.
  EXPECT_EQ(GetVolumeInformation("Q:", info), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(GetDriveType("Q"), DRIVE_NO_ROOT_DIR);
  int error = 0;
  EXPECT_EQ(OpenDriveDevice("Q", &error), nullptr);
  EXPECT_EQ(error, ERROR_PATH_NOT_FOUND);
  int64_t total = 1, free = 1;
  EXPECT_FALSE(GetDiskFreeSpace("Q", total, free));

  // A numbered drive is a whole disk: its device opens, but volume queries answer
  // ERROR_FILE_NOT_FOUND.
  MapDriveMemory("0", std::vector<uint8_t>(4096, 0));
  EXPECT_EQ(GetVolumeInformation("0", info), ERROR_FILE_NOT_FOUND);  // a physical drive has no volume
  EXPECT_NE(OpenDriveDevice("0"), nullptr);

  // 256 KiB of pseudo-random bytes, each the top byte of a linear congruential step. No file
  // system is recognised, yet the drive still counts as fixed.
  std::vector<uint8_t> noise(256 * 1024);
  uint32_t x = 12345;
  for (auto& b : noise) b = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 24);
  MapDriveMemory("N", noise);
  EXPECT_EQ(GetVolumeInformation("N", info), ERROR_UNRECOGNIZED_VOLUME);
  EXPECT_EQ(GetDriveType("N"), DRIVE_FIXED);

  // A FIFO named by the map is refused at once, never waited on.
  const std::string fifo = ScratchDir("drives-fifo") + "/pipe";
  // If opening waited for a writer, this test would hang instead of failing.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  MapDrive("F", fifo);
  EXPECT_EQ(OpenDriveDevice("F", &error), nullptr);
  EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);

  // A missing image file gives two different codes: not ready for the volume query, file not found
  // for the device.
  MapDrive("M", "/nonexistent/salvadex/image.img");
  EXPECT_EQ(GetVolumeInformation("M", info), ERROR_NOT_READY);
  EXPECT_EQ(OpenDriveDevice("M", &error), nullptr);
  EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
}

// FAT12 and FAT16 both report "FAT"; only FAT32 is named apart. Each fixture's label and the low
// half of its serial are checked against the values the fixtures were built with.
TEST_F(DrivesTest, FatVolumesFromTheirOwnStructures) {
  for (const char* name : {"fat12.img", "fat16.img", "fat32.img"}) {
    SCOPED_TRACE(name);
    std::string img = FixturePath(name);
    ASSERT_FALSE(img.empty());
    MapDrive("F", img);
    TVolumeInformation info;
    ASSERT_EQ(GetVolumeInformation("F:\\", info), ERROR_SUCCESS);
    EXPECT_EQ(info.FileSystemName, std::string(name) == "fat32.img" ? "FAT32" : "FAT");
    EXPECT_EQ(info.VolumeLabel, std::string("SDX ") + (std::string(name) == "fat12.img" ? "FAT12" : std::string(name) == "fat16.img" ? "FAT16" : "FAT32"));
    EXPECT_EQ(info.Serial & 0xFFFF, 0xFFEEu);
    EXPECT_EQ(GetDriveType("F"), DRIVE_FIXED);
    // Free space agrees with what mtools counts.
    int64_t total = 0, free = 0;
    ASSERT_TRUE(GetDiskFreeSpace("F", total, free));
    std::string listing = RunText("MTOOLS_SKIP_CHECK=1 mdir -i '" + img + "' :: 2>/dev/null");
    std::smatch m;
    // Spaces are removed so that a number printed in digit groups reads as one run of digits
    // before "bytesfree".
    std::string flat = std::regex_replace(listing, std::regex("[ \u00a0]"), "");
    if (!listing.empty()) {  // mtools is there
      ASSERT_TRUE(std::regex_search(flat, m, std::regex("([0-9]+)bytesfree"))) << listing;
      EXPECT_EQ(free, std::stoll(m[1].str()));
    }
    // These bounds hold whether or not mtools could be run.
    EXPECT_GT(free, 0);
    EXPECT_LT(free, total);
  }
}

// The boot sector's label field at 0x2B is overwritten, yet the label still comes from the
// volume-label entry in the root directory.
TEST_F(DrivesTest, FatLabelComesFromTheRootDirectoryBeforeTheBootSector) {
  std::string img = FixturePath("fat16.img");
  ASSERT_FALSE(img.empty());
  std::ifstream in(img, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  std::memcpy(&bytes[0x2B], "BOOTLABEL  ", 11);
  MapDriveMemory("F", bytes);
  TVolumeInformation info;
  ASSERT_EQ(GetVolumeInformation("F", info), ERROR_SUCCESS);
  EXPECT_EQ(info.VolumeLabel, "SDX FAT16");
  // Without the root entry the boot sector's label stands; "NO NAME" is none.
  const size_t root = 68 * 512;
  ASSERT_EQ(bytes[root + 11], 0x08);
  // 0xE5 marks the entry deleted, which leaves the boot sector as the only source of the label.
  bytes[root] = 0xE5;
  MapDriveMemory("F", bytes);
  ASSERT_EQ(GetVolumeInformation("F", info), ERROR_SUCCESS);
  EXPECT_EQ(info.VolumeLabel, "BOOTLABEL");
  std::memcpy(&bytes[0x2B], "NO NAME    ", 11);
  MapDriveMemory("F", bytes);
  ASSERT_EQ(GetVolumeInformation("F", info), ERROR_SUCCESS);
  EXPECT_EQ(info.VolumeLabel, "");
}

// The label is compared with ntfslabel's output and the free space with ntfsinfo's free clusters
// times cluster size, each only when the tool printed something. The serial is compared with the
// four bytes at 0x48 of the boot sector.
TEST_F(DrivesTest, NtfsLabelSerialAndFreeSpace) {
  std::string img = FixturePath("ntfs-512.img");
  ASSERT_FALSE(img.empty());
  std::string label = RunText("ntfslabel --force '" + img + "' 2>/dev/null");
  while (!label.empty() && (label.back() == '\n' || label.back() == '\r')) label.pop_back();
  MapDrive("N", img);
  TVolumeInformation info;
  ASSERT_EQ(GetVolumeInformation("N", info), ERROR_SUCCESS);
  EXPECT_EQ(info.FileSystemName, "NTFS");
  EXPECT_EQ(info.VolumeLabel, "SDX NTFS 512");
  if (!label.empty()) {
    EXPECT_EQ(info.VolumeLabel, label);
  }
  std::ifstream in(img, std::ios::binary);
  uint8_t boot[512];
  in.read(reinterpret_cast<char*>(boot), 512);
  uint32_t serial;
  std::memcpy(&serial, boot + 0x48, 4);
  EXPECT_EQ(info.Serial, serial);
  int64_t total = 0, free = 0;
  ASSERT_TRUE(GetDiskFreeSpace("N", total, free));
  std::string ntfsinfo = RunText("ntfsinfo -m -f '" + img + "' 2>/dev/null");
  std::smatch m;
  if (!ntfsinfo.empty()) {  // ntfs-3g's tools are there
    ASSERT_TRUE(std::regex_search(ntfsinfo, m, std::regex("Free Clusters:\\s*([0-9]+)")));
    std::smatch c;
    ASSERT_TRUE(std::regex_search(ntfsinfo, c, std::regex("Cluster Size:\\s*([0-9]+)")));
    EXPECT_EQ(free, std::stoll(m[1].str()) * std::stoll(c[1].str()));
  }
  EXPECT_GT(free, 0);
  EXPECT_LT(free, total);
}


// Free space counted from a resident $Bitmap value in record 6 of a small hand-made volume
// (4 KiB clusters, nine of them, MFT at cluster 1); an attribute whose header stops before the
// value's length and offset is not read past the record.
TEST_F(DrivesTest, NtfsFreeSpaceFromResidentBitmap) {
  // Builds a 36 KiB volume with 512-byte sectors and 8 sectors per cluster. Its 72 sectors make
  // nine 4096-byte clusters. The MFT is at byte 4096, so record 6 starts at 4096 + 6 * 1024. The
  // attribute is written as type 0x80 with its length. Only when that length reaches 0x18 are the
  // value's length, its offset 0x18 and the value itself written, followed by an end marker if it
  // fits in the record.
  auto volume = [](size_t AttrOffset, uint32_t AttrLength, const std::vector<uint8_t>& Value) {
    std::vector<uint8_t> img(36 * 1024, 0);
    auto put16 = [&](size_t At, uint16_t V) { std::memcpy(&img[At], &V, 2); };
    auto put32 = [&](size_t At, uint32_t V) { std::memcpy(&img[At], &V, 4); };
    std::memcpy(&img[3], "NTFS    ", 8);
    put16(0x0B, 512);
    img[0x0D] = 8;
    put32(0x28, 72);  // total sectors
    put32(0x30, 1);   // MFT cluster
    img[0x40] = 0xF6;  // 1 KiB records
    const size_t rec = 4096 + 6 * 1024;
    std::memcpy(&img[rec], "FILE", 4);
    put16(rec + 4, 0x30);
    put16(rec + 6, 1);  // no fix-ups
    put16(rec + 0x14, static_cast<uint16_t>(AttrOffset));
    const size_t a = rec + AttrOffset;
    put32(a, 0x80);
    put32(a + 4, AttrLength);
    if (AttrLength >= 0x18) {
      put32(a + 0x10, static_cast<uint32_t>(Value.size()));
      put16(a + 0x14, 0x18);
      std::copy(Value.begin(), Value.end(), img.begin() + static_cast<ptrdiff_t>(a + 0x18));
      if (a + AttrLength + 4 <= rec + 1024) put32(a + AttrLength, 0xFFFFFFFF);
    }
    return img;
  };
  struct TCase {
    const char* What;
    size_t AttrOffset;
    uint32_t AttrLength;
    std::vector<uint8_t> Value;
    int64_t Free;
  };
  // Value 0x0F, 0x01 marks clusters 0 to 3 and 8 in use, so four are free: 4 * 4096 = 16384. A
  // single byte covers only eight of the nine clusters, and the expected free space is then 0. At
  // offset 1008 a 16-byte header ends exactly at the record's 1024-byte end, so the value fields
  // at +0x10 and +0x14 would lie outside the record.
  const TCase cases[] = {
      {"five of nine clusters in use", 0x38, 0x20, {0x0F, 0x01}, 4 * 4096},
      {"bitmap shorter than the volume", 0x38, 0x20, {0x0F}, 0},
      {"16-byte header at the record's end", 1008, 16, {}, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    MapDriveMemory("H", volume(c.AttrOffset, c.AttrLength, c.Value));
    int64_t total = -1, free = -1;
    ASSERT_TRUE(GetDiskFreeSpace("H", total, free));
    // The total comes from the boot sector's sector count in every case, whatever the bitmap
    // holds.
    EXPECT_EQ(total, 9 * 4096);
    EXPECT_EQ(free, c.Free);
  }
}
// The label must equal the volume identifier of the primary descriptor, read as bytes 40 to 71 at
// sector 16 (16 * 2048 = 32768) with trailing spaces cut. The drive reads as a CD-ROM unless the
// map gives a type.
TEST_F(DrivesTest, IsoImageIsACdRom) {
  std::string img = FixturePath("cd.iso");
  ASSERT_FALSE(img.empty());
  MapDrive("D", img);
  TVolumeInformation info;
  ASSERT_EQ(GetVolumeInformation("D", info), ERROR_SUCCESS);
  EXPECT_EQ(info.FileSystemName, "CDFS");
  std::ifstream in(img, std::ios::binary);
  std::vector<uint8_t> pvd(2048);
  in.seekg(32768);
  in.read(reinterpret_cast<char*>(pvd.data()), 2048);
  std::string volid(reinterpret_cast<char*>(&pvd[40]), 32);
  volid.erase(volid.find_last_not_of(' ') + 1);
  EXPECT_EQ(info.VolumeLabel, volid);
  EXPECT_EQ(info.VolumeLabel, "SDX_TEST_CD");
  EXPECT_EQ(GetDriveType("D"), DRIVE_CDROM);
  MapDrive("D", img, DRIVE_REMOVABLE);  // a type given in the map wins
  EXPECT_EQ(GetDriveType("D"), DRIVE_REMOVABLE);
}

// The 16 MiB fixture reports 255 heads, 63 sectors per track and 512-byte sectors. Its cylinders
// are 16777216 / 8225280, which is 2 after integer division.
TEST_F(DrivesTest, GeometryOfImages) {
  std::string img = FixturePath("fat16.img");
  ASSERT_FALSE(img.empty());
  MapDrive("1", img);
  auto dev = OpenDriveDevice("1");
  ASSERT_NE(dev, nullptr);
  TDiskGeometry g;
  ASSERT_TRUE(GetDiskGeometry(*dev, g));
  EXPECT_EQ(g.BytesPerSector, 512u);
  EXPECT_EQ(g.MediaType, 12u);
  EXPECT_EQ(g.TracksPerCylinder, 255u);
  EXPECT_EQ(g.SectorsPerTrack, 63u);
  EXPECT_EQ(g.Cylinders, 16777216 / (255 * 63 * 512));
  int64_t length = 0;
  ASSERT_TRUE(GetPartitionLength(*dev, length));
  EXPECT_EQ(length, 16777216);
  // Reads at any offset; what lies past the end is zero and the read reports it.
  std::vector<uint8_t> buf(1024, 0xAB);
  // Byte 510 holds the first byte of the boot signature 0x55 0xAA.
  EXPECT_TRUE(dev->ReadAt(0, buf.data(), 512));
  EXPECT_EQ(buf[510], 0x55);
  // A read over the last 512 bytes and 512 past the end fills the missing half with zeros and
  // returns false.
  EXPECT_FALSE(dev->ReadAt(16777216 - 512, buf.data(), 1024));
  EXPECT_EQ(buf[1023], 0);
  // An offset near the top of the 64-bit range must fail rather than wrap around to the start.
  EXPECT_FALSE(dev->ReadAt(UINT64_MAX - 10, buf.data(), 100));
}

// An image file is read ahead by the system as its reader says: after reads in order, the pages
// the system holds of the file are the ones read when the reads are scattered, and more when the
// system may guess (read-ahead). Counted with mincore over a file whose pages were dropped.
TEST_F(DrivesTest, AnImageIsReadAheadAsItsReaderSays) {
  // An 8 MiB file is read in 16 KiB pieces. 32 of them make 512 KiB, which is 128 pages at 4096
  // bytes. The mapping is only a window for mincore and is never touched, so it brings no pages in
  // itself.
  const std::string path = ScratchDir("drives-readahead") + "/image.img";
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE)), bytes = 8 << 20, piece = 16384;
  {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(bytes, 'r');
  }
  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  void* map = ::mmap(nullptr, bytes, PROT_READ, MAP_SHARED, fd, 0);
  ASSERT_NE(map, MAP_FAILED);
  // Pages of the file the system holds in memory.
  const auto held = [&] {
    std::vector<unsigned char> in(bytes / page);
    // mincore sets the low bit of each page's byte when that page of the file is in memory.
    EXPECT_EQ(::mincore(map, bytes, in.data()), 0);
    return std::count_if(in.begin(), in.end(), [](unsigned char c) { return c & 1; });
  };
  // The pages held after 32 reads in order from the start, with the pattern told first.
  const auto readInOrder = [&](TReadPattern Pattern) {
    ::fdatasync(fd);
    // Pages still being read ahead for the last round are not dropped: the drop is asked again
    // until the system holds none of the file.
    for (int attempt = 0; attempt < 100; ++attempt) {
      ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
      if (held() == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    TFileDevice image;
    EXPECT_EQ(image.Open(path, false), 0);
    image.Advise(rpScattered);  // what was told before counts no more
    image.Advise(Pattern);
    std::vector<uint8_t> buffer(piece);
    for (size_t at = 0; at < 32 * piece; at += piece) EXPECT_TRUE(image.ReadAt(at, buffer.data(), piece));
    return held();
  };
  const auto read = static_cast<std::ptrdiff_t>(32 * piece / page);
  // If normal reading holds no more pages than were read, there is no read-ahead to compare with,
  // so the test skips. Otherwise scattered reading must hold exactly the pages read, and
  // sequential reading must hold more.
  if (readInOrder(rpNormal) <= read) {
    ::munmap(map, bytes);
    ::close(fd);
    GTEST_SKIP() << "the file system of " << path << " reads nothing ahead, or keeps its files in memory";
  }
  EXPECT_EQ(readInOrder(rpScattered), read);
  EXPECT_GT(readInOrder(rpSequential), read);
  ::munmap(map, bytes);
  ::close(fd);
}

// An image file tells which of its stretches were never written; a file with none, and bytes in
// memory, tell of none.
TEST_F(DrivesTest, SparseImagesTellTheirHoles) {
  // Writing the first and third mebibytes and then growing the file to 4 MiB leaves the second and
  // fourth unwritten.
  const std::string dir = ::testing::TempDir();
  const std::string sparse = dir + "/sdx-holes.img", dense = dir + "/sdx-dense.img";
  const uint64_t block = 1 << 20;
  {
    // Written: the first and the third mebibyte; the second and the fourth never.
    std::ofstream out(sparse, std::ios::binary | std::ios::trunc);
    const std::string data(block, 'x');
    out.write(data.data(), static_cast<std::streamsize>(block));
    out.seekp(static_cast<std::streamoff>(2 * block));
    out.write(data.data(), static_cast<std::streamsize>(block));
    std::ofstream(dense, std::ios::binary | std::ios::trunc) << std::string(block, 'y');
  }
  std::filesystem::resize_file(sparse, 4 * block);
  TFileDevice file;
  ASSERT_EQ(file.Open(sparse, false), 0);
  // Holes come as [start, end) byte pairs. The argument bounds how many are returned, as Holes(1)
  // giving one of the two shows.
  const auto holes = file.Holes(16);
  if (holes.empty()) GTEST_SKIP() << "the file system of " << dir << " keeps no holes";
  // A file system may keep a little more than was written as data, never less.
  ASSERT_EQ(holes.size(), 2u);
  EXPECT_GE(holes[0].first, block);
  EXPECT_LE(holes[0].second, 2 * block);
  EXPECT_GE(holes[1].first, 3 * block);
  EXPECT_EQ(holes[1].second, 4 * block);
  EXPECT_EQ(file.Holes(1).size(), 1u);
  std::vector<uint8_t> zeros(holes[0].second - holes[0].first, 0xAB);
  // Reading a hole must succeed and give zeros, overwriting the 0xAB filler.
  ASSERT_TRUE(file.ReadAt(holes[0].first, zeros.data(), zeros.size()));
  EXPECT_EQ(std::count(zeros.begin(), zeros.end(), 0), static_cast<std::ptrdiff_t>(zeros.size()));

  TFileDevice full;
  ASSERT_EQ(full.Open(dense, false), 0);
  EXPECT_TRUE(full.Holes(16).empty());
  EXPECT_TRUE(TMemoryDevice(std::vector<uint8_t>(block)).Holes(16).empty());
  std::filesystem::remove(sparse);
  std::filesystem::remove(dense);
}

// A FAT builder sets the usual boot-sector fields: sector size, cluster size, reserved sectors,
// FAT count, root entries, media byte, total sectors, and the FAT size at 0x16 or at 0x24 for
// FAT32. Each image claims far more than its 8 KiB. The test asks only that probing returns and
// never reports negative free space.
TEST_F(DrivesTest, HostileBootSectorsAreProbedSafely) {
  // Boot sectors whose numbers point far outside the device, or at nothing.
  std::vector<std::vector<uint8_t>> images;
  auto fat = [](uint16_t bps, uint8_t spc, uint16_t res, uint8_t fats, uint16_t root, uint32_t total, uint32_t spf, bool fat32) {
    std::vector<uint8_t> b(8192, 0);
    b[0] = 0xEB;
    b[0x0B] = bps & 0xFF;
    b[0x0C] = bps >> 8;
    b[0x0D] = spc;
    b[0x0E] = res & 0xFF;
    b[0x0F] = res >> 8;
    b[0x10] = fats;
    b[0x11] = root & 0xFF;
    b[0x12] = root >> 8;
    b[0x15] = 0xF8;
    std::memcpy(&b[0x20], &total, 4);
    if (fat32) {
      std::memcpy(&b[0x24], &spf, 4);
      uint32_t rc = 0x0FFFFFF0;
      std::memcpy(&b[0x2C], &rc, 4);
    } else {
      b[0x16] = spf & 0xFF;
      b[0x17] = (spf >> 8) & 0xFF;
    }
    return b;
  };
  images.push_back(fat(512, 128, 1, 255, 65535, 0xFFFFFFFF, 65535, false));
  images.push_back(fat(4096, 128, 65535, 255, 0, 0xFFFFFFFF, 0xFFFFFFFF, true));
  images.push_back(fat(512, 1, 1, 1, 16, 0xFFFFFFFF, 1, true));
  std::vector<uint8_t> ntfs(8192, 0);
  std::memcpy(&ntfs[3], "NTFS    ", 8);
  // 0x0B and 0x0C give 512-byte sectors. The total sector count and the MFT cluster are all ones,
  // and 0xF6 gives 1 KiB records.
  ntfs[0x0B] = 0;
  ntfs[0x0C] = 2;
  ntfs[0x0D] = 0xF4;  // 4096 sectors per cluster
  std::memset(&ntfs[0x28], 0xFF, 16);
  ntfs[0x40] = 0xF6;
  images.push_back(ntfs);
  for (auto& img : images) {
    MapDriveMemory("H", img);
    TVolumeInformation info;
    GetVolumeInformation("H", info);
    int64_t total, free;
    GetDiskFreeSpace("H", total, free);
    EXPECT_GE(free, 0);
  }
}

// Discovery over a block-device tree laid out as sysfs lays it out (never the machine's own).
TEST_F(DrivesTest, DiscoveryGivesLettersToVolumesAndNumbersToDisks) {
  namespace fs = std::filesystem;
  fs::path root = ScratchDir("drives_sysfs");
  // Each node is a devices/<path> folder with size, an optional removable file and, for
  // partitions, a partition file. A class/<name> link to it stands where discovery looks.
  auto node = [&](const std::string& Rel, const std::string& Size, const char* Removable, bool Partition) {
    fs::path d = root / "devices" / Rel;
    fs::create_directories(d);
    std::ofstream(d / "size") << Size << "\n";
    if (Removable) std::ofstream(d / "removable") << Removable << "\n";
    if (Partition) std::ofstream(d / "partition") << "1\n";
    fs::create_directories(root / "class");
    fs::create_directory_symlink(d, root / "class" / d.filename());
  };
  // Size-0 loop0 and zram0 are absent from the expected table, while size-0 sr0 becomes a CD-ROM.
  // Partitions take letters from C in numeric order, so sda10 comes after sda2, and mapped D is
  // skipped. Whole disks take numbers from 0, skipping mapped 1. nvme0n1 gets only a number.
  node("sda", "1000", "0", false);
  node("sda/sda1", "500", nullptr, true);
  node("sda/sda2", "400", nullptr, true);
  node("sda/sda10", "10", nullptr, true);
  node("sdb", "100", "1", false);
  node("sdb/sdb1", "90", nullptr, true);
  node("sr0", "0", "1", false);
  node("loop0", "0", "0", false);
  node("loop1", "8", "0", false);
  node("zram0", "100", "0", false);
  node("nvme0n1", "100", "0", false);
  SetBlockDeviceClassDir((root / "class").string());
  SetAutoDiscovery(true);
  MapDrive("D", "/images/d.img");
  MapDrive("1", "/images/disk.img");
  struct {
    const char* Drive;
    const char* Path;
    uint8_t Type;
  } want[] = {
      {"C", "/dev/sda1", DRIVE_FIXED},   {"D", "/images/d.img", 0},      {"E", "/dev/sda2", DRIVE_FIXED},
      {"F", "/dev/sda10", DRIVE_FIXED},  {"G", "/dev/sdb1", DRIVE_REMOVABLE}, {"H", "/dev/sr0", DRIVE_CDROM},
      {"0", "/dev/loop1", DRIVE_FIXED},  {"1", "/images/disk.img", 0},   {"2", "/dev/nvme0n1", DRIVE_FIXED},
      {"3", "/dev/sda", DRIVE_FIXED},    {"4", "/dev/sdb", DRIVE_REMOVABLE},
  };
  for (const auto& w : want) {
    TDriveSource s;
    ASSERT_TRUE(LookupDrive(w.Drive, s)) << w.Drive;
    EXPECT_EQ(s.Path, w.Path) << w.Drive;
    EXPECT_EQ(s.Type, w.Type) << w.Drive;
  }
  EXPECT_EQ(MappedDrives(), (std::vector<std::string>{"C", "D", "E", "F", "G", "H", "0", "1", "2", "3", "4"}));
  // An explicit mapping of a device takes it away from discovery.
  setenv("SALVADEX_DRIVES", "Z=/dev/sda2", 1);
  SetDriveEnvironment(true);
  TDriveSource s;
  ASSERT_TRUE(LookupDrive("E", s));
  EXPECT_EQ(s.Path, "/dev/sda10");
  ASSERT_TRUE(LookupDrive("Z", s));
  EXPECT_EQ(s.Path, "/dev/sda2");
  // Teardown does not reset the class folder, so it is cleared here and later tests never see this
  // scratch tree.
  SetBlockDeviceClassDir("");
}
