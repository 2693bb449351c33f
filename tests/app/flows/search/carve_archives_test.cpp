// The archive and mail samples deleted from a FAT volume come back from free space: each one
// found by the lost-file sweep with every archive and mail driver selected, byte-identical
// where its driver walks to its end, with the same member or message rows as the sample
// itself gives; a personal folder file whose header names a size past the volume ends at
// the volume's end; and crafted headers in every sector of free space list little.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "tests/app/carvesupport.h"
#include "app/flows/search/carving.h"
#include "app/flows/results/collectingsink.h"
#include "app/flows/files/readfile.h"
#include "tests/app/flowsupport.h"
#include "platform/drives.h"
#include "recognition/builtin.h"
#include "recognition/filedrivers.h"
#include "support/fixtures.h"
#include "support/md5.h"
#include "volume/fat32.h"
#include "volume/stream.h"

namespace {

const char* const OurDrivers[] = {"RAR Driver", "CAB Driver", "ZIP Driver", "LZH Driver",
                                  "TAR Driver", "GZIP Driver", "WAB Driver", "Generic Email Driver",
                                  "PST Driver", "DBX Driver"};

struct TSample {
  std::string Name, Md5;
  int64_t Size = 0;
};

std::vector<uint8_t> Bytes(const std::string& Path) {
  std::vector<unsigned char> b = FixtureBytes(Path);
  return {b.begin(), b.end()};
}

// The fixture folder of a sample and the name it is stored under.
std::string SamplePath(const std::string& Name) {
  const bool mail = Name.rfind("mbox-", 0) == 0 || Name.rfind("dbx-", 0) == 0 ||
                    Name.rfind("pst-", 0) == 0 || Name.rfind("wab-", 0) == 0;
  return (mail ? "mail/" : "archives/") + Name;
}

class CarveArchives : public ::testing::TestWithParam<int> {
protected:
  void SetUp() override {
    ResetFlowSettings();
    Image = FixturePath("archives/carve.img");
    if (Image.empty()) GTEST_SKIP() << "carve.img not present";
    std::istringstream manifest([] {
      std::vector<unsigned char> m = FixtureBytes("archives/carve.manifest.txt");
      return std::string(m.begin(), m.end());
    }());
    TSample s;
    while (manifest >> s.Name >> s.Size >> s.Md5) Samples.push_back(s);
    PrepareFixtureDrive(Drivers, Image);
    for (int32_t i = 1; i <= Drivers.Count(); ++i) {
      TFileDriver* d = Drivers.Driver(i);
      d->Info.Selected = std::find(std::begin(OurDrivers), std::end(OurDrivers), d->Info.Name) !=
                         std::end(OurDrivers);
      for (int32_t j = 1; j <= d->SubDriverCount(); ++j) d->SubDriver(j)->Info.Selected = false;
    }
  }
  void TearDown() override {
    ClearDriveMappings();
    ResetFlowSettings();
  }
  std::string Image;
  std::vector<TSample> Samples;
  TRecordingHost Host;
  TFileDrivers Drivers;
};

TEST_P(CarveArchives, EverySampleComesBack) {
  Level = static_cast<uint8_t>(GetParam());
  TFatSweep sweep(Drivers);
  ASSERT_TRUE(sweep.Run());
  TCollectingSink& sink = sweep.Sink;
  ASSERT_EQ(Samples.size(), 28u);
  std::vector<std::vector<uint8_t>> carved;
  std::vector<std::string> md5s;
  for (const TFileEntry& e : sink.Files) {
    carved.push_back(FoundBytes(e));
    md5s.push_back(Md5Hex(carved.back()));
  }

  for (const TSample& s : Samples) {
    SCOPED_TRACE(s.Name);
    const std::vector<uint8_t> sample = Bytes(SamplePath(s.Name));
    ASSERT_EQ(static_cast<int64_t>(sample.size()), s.Size);
    // gzip files are given 5 MB and address books 1 MB: only their start can be compared.
    const bool fixed = s.Name.rfind("gz-", 0) == 0 || s.Name.rfind("wab-", 0) == 0;
    const TFileEntry* found = nullptr;
    for (size_t i = 0; i < sink.Files.size() && !found; ++i) {
      const std::vector<uint8_t>& b = carved[i];
      if (fixed ? b.size() >= sample.size() && std::equal(sample.begin(), sample.end(), b.begin())
                : md5s[i] == s.Md5)
        found = &sink.Files[i];
    }
    ASSERT_NE(found, nullptr) << "not carved whole";
    if (!fixed) EXPECT_EQ(found->Size, s.Size);
    // The rows of the carved file are those of the sample on its own.
    TFileDriver* d = Drivers.Driver(found->DriverIndex);
    ASSERT_NE(d, nullptr);
    TMemoryStream alone{std::vector<uint8_t>(sample)};
    d->Stream = &alone;
    d->Analyse(false);
    EXPECT_EQ(found->Information.Contents, d->Details.Contents) << d->Info.Name;
    const bool listed = s.Name.rfind("mbox-", 0) != 0 && s.Name.rfind("pst-", 0) != 0 &&
                        s.Name != "gz-noname.gz" && !fixed;
    if (listed) EXPECT_FALSE(found->Information.Contents.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(ClustersAndSectors, CarveArchives, ::testing::Values(0, 1));

// Every built-in driver registered, only the one named selected (with its sub-types).
void SelectOnly(TFileDrivers& Drivers, const std::string& Name) {
  RegisterBuiltInDrivers(Drivers);
  Drivers.SortByPriority();
  for (int32_t i = 1; i <= Drivers.Count(); ++i) {
    TFileDriver* d = Drivers.Driver(i);
    d->Info.Selected = d->Info.Name == Name;
    for (int32_t j = 1; j <= d->SubDriverCount(); ++j) d->SubDriver(j)->Info.Selected = d->Info.Selected;
  }
}

// A personal folder file whose header claims 4 GB: the found file ends with the volume.
TEST(CarvePST, SizeEndsAtTheVolume) {
  ResetFlowSettings();
  TFileDrivers drivers;
  SelectOnly(drivers, "PST Driver");
  TFakeVolume v(256, 1);
  TCollectingSink sink(&drivers);
  v.Put(200 * 512, "!BDN");
  v.Put32(200 * 512 + 168, 0xFFFFFFF0u);
  SweepVolume(drivers, v, sink, u"T:");
  ASSERT_EQ(sink.Files.size(), 1u);
  EXPECT_EQ(sink.Files[0].Size, (256 - 200) * 512);
  ResetFlowSettings();
}

// Crafted headers in every sector of a run of free space, swept with the one driver of their
// type: the sweep lists a bounded record per find and, in all, sizes in proportion to the
// volume; a chain of headers is listed once, not again from each of its sectors.
struct TCraftedShape {
  const char* Name;
  const char* Driver;
  std::vector<uint8_t> Sector;  // the 512 bytes repeated in every sector of the run
  size_t MostFiles;             // files the sweep may list
};

std::vector<uint8_t> SectorOf(std::vector<uint8_t> Head, uint8_t Fill = 0) {
  Head.resize(512, Fill);
  return Head;
}

void PutLE(std::vector<uint8_t>& B, size_t At, uint64_t V, int Bytes) {
  for (int i = 0; i < Bytes; ++i) B[At + i] = static_cast<uint8_t>(V >> (8 * i));
}

void PutBE(std::vector<uint8_t>& B, size_t At, uint64_t V, int Bytes) {
  for (int k = Bytes - 1; k >= 0; --k, V >>= 8) B[At + static_cast<size_t>(k)] = static_cast<uint8_t>(V);
}

// A stored (level 0) LZH member with Packed bytes of data: header size and sum, method, packed
// and original size, DOS time, attribute, level, a name of one letter and the CRC.
std::vector<uint8_t> LzhMember(uint32_t Packed) {
  std::vector<uint8_t> m = {0, 0, '-', 'l', 'h', '0', '-'};
  m.resize(21, 0);
  PutLE(m, 7, Packed, 4);
  PutLE(m, 11, Packed, 4);
  PutLE(m, 15, 0x5A8C6000, 4);
  m[19] = 0x20;
  m.insert(m.end(), {1, 'm', 0, 0});
  m[0] = static_cast<uint8_t>(m.size() - 2);
  return m;
}

std::vector<TCraftedShape> CraftedShapes() {
  std::vector<TCraftedShape> out;
  // A ZIP local header whose stored data runs to the next sector; no central directory.
  {
    std::vector<uint8_t> s(512, 'x');
    std::fill(s.begin(), s.begin() + 30, 0);
    PutLE(s, 0, 0x04034B50, 4);
    PutLE(s, 4, 20, 2);
    PutLE(s, 18, 512 - 31, 4);
    PutLE(s, 22, 512 - 31, 4);
    PutLE(s, 26, 1, 2);  // name length 1, no extra field
    s[30] = 'm';
    out.push_back({"zip chain", "ZIP Driver", s, 2});
    // The same written to a stream: no sizes in the header, no data descriptor behind the data.
    PutLE(s, 6, 8, 2);
    PutLE(s, 18, 0, 4);
    PutLE(s, 22, 0, 4);
    out.push_back({"zip streamed chain", "ZIP Driver", s, 2});
  }
  // A RAR start (marker, archive header), fifteen file headers and an old comment block.
  {
    std::vector<uint8_t> s = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00, 0, 0, 0x73, 0, 0, 13, 0, 0, 0, 0, 0, 0, 0};
    for (int k = 0; k < 15; ++k) {
      std::vector<uint8_t> h(32, 0);
      h[2] = 0x74;
      h[5] = 32;
      h[7 + 19] = 16;
      s.insert(s.end(), h.begin(), h.end());
    }
    s.insert(s.end(), {0, 0, 0x75, 0, 0, 12, 0});
    out.push_back({"rar chain", "RAR Driver", SectorOf(s), 2});
  }
  // A Cabinet header claiming 10 MB and 65535 entries, entries in the rest of the sector.
  {
    std::vector<uint8_t> s(36, 0);
    s[0] = 'M', s[1] = 'S', s[2] = 'C', s[3] = 'F';
    PutLE(s, 8, 10 << 20, 4);
    PutLE(s, 16, 36, 4);
    PutLE(s, 24, 0x0103, 2);
    PutLE(s, 26, 1, 2);
    PutLE(s, 28, 65535, 2);
    while (s.size() + 18 <= 512) {
      std::vector<uint8_t> e(18, 0);
      PutLE(e, 0, 100, 4);
      PutLE(e, 10, 0x21, 2);
      e[16] = 'a';
      s.insert(s.end(), e.begin(), e.end());
    }
    out.push_back({"cab chain", "CAB Driver", SectorOf(s), 2});
  }
  // A personal folder header claiming 66 MB.
  {
    std::vector<uint8_t> s(512, 0);
    s[0] = '!', s[1] = 'B', s[2] = 'D', s[3] = 'N';
    PutLE(s, 168, 66000000, 4);
    out.push_back({"pst claims", "PST Driver", s, 1000});
  }
  // A compound-document header with nothing behind it: damaged, of the type's largest size.
  {
    std::vector<uint8_t> s = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    s = SectorOf(s);
    PutLE(s, 0x18, 0x3E, 2);
    PutLE(s, 0x1A, 3, 2);
    PutLE(s, 0x1C, 0xFFFE, 2);
    PutLE(s, 0x1E, 9, 2);
    out.push_back({"ole damaged", "OLE Driver", s, 1000});
  }
  // Chains of media structures, each sector one link: a movie atom, a MIDI header whose track
  // chunk reaches to the next sector's track chunk, an ASF header object of one sector.
  {
    std::vector<uint8_t> s(512, 0);
    PutBE(s, 0, 512, 4);
    std::copy_n("mdat", 4, s.begin() + 4);
    out.push_back({"movie atom chain", "MOV Driver", s, 2});
  }
  {
    std::vector<uint8_t> s = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 3, 0, 96, 'M', 'T', 'r', 'k'};
    s = SectorOf(s);
    PutBE(s, 18, 504, 4);
    out.push_back({"midi track chain", "MIDI Driver", s, 2});
  }
  {
    std::vector<uint8_t> s = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                              0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
    s = SectorOf(s);
    PutLE(s, 16, 512, 8);
    out.push_back({"asf object chain", "WMV Driver", s, 2});
  }
  // Stored LZH members of one sector each, every member's data reaching to the next header.
  {
    std::vector<uint8_t> s = LzhMember(512 - LzhMember(0).size());
    out.push_back({"lzh chain", "LZH Driver", SectorOf(s, 'x'), 2});
  }
  // MPEG packs one sector apart: the packs every 2,048 bytes are one program stream.
  {
    std::vector<uint8_t> s = {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 0, 0x03, 0xF8};
    out.push_back({"mpeg pack chain", "MPEG Driver", SectorOf(s), 2});
  }
  // Headers whose size is only claimed, each find ended where the next begins: an LZH member of
  // 2 GiB, RIFF sizes of 0xFFFFFFF0, a bitmap of 4 GiB, an Outlook Express folder of 4 GB
  // whose message index lies far ahead, and the types of a fixed size.
  {
    out.push_back({"lzh claims", "LZH Driver", SectorOf(LzhMember(0x80000000u)), 1000});
    std::vector<uint8_t> s = SectorOf({'R', 'I', 'F', 'F', 0xE8, 0xFF, 0xFF, 0xFF, 'A', 'V', 'I', ' ',
                                       'L', 'I', 'S', 'T', 68, 0, 0, 0, 'h', 'd', 'r', 'l',
                                       'a', 'v', 'i', 'h', 56, 0, 0, 0});
    out.push_back({"avi claims", "AVI Driver", s, 1000});
    s = SectorOf({'R', 'I', 'F', 'F', 0xE8, 0xFF, 0xFF, 0xFF, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    PutLE(s, 16, 16, 4);
    PutLE(s, 20, 1, 2);
    PutLE(s, 22, 2, 2);
    out.push_back({"wave claims", "WAVE Driver", s, 1000});
    s = SectorOf({'B', 'M', 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 54, 0, 0, 0, 40});
    PutLE(s, 18, 32768, 4);
    PutLE(s, 22, 32768, 4);
    PutLE(s, 26, 1, 2);
    PutLE(s, 28, 24, 2);
    out.push_back({"bmp claims", "BMP Driver", s, 1000});
    s = SectorOf({0xCF, 0xAD, 0x12, 0xFE, 0xC5, 0xFD, 0x74, 0x6F, 0x66, 0xE3, 0xD1, 0x11, 0x9A, 0x4E, 0x00, 0xC0});
    PutLE(s, 124, 0xF0000000u, 4);
    PutLE(s, 228, 256 * 1024, 4);
    out.push_back({"dbx claims", "DBX Driver", s, 1000});
    out.push_back({"gzip headers", "GZIP Driver", SectorOf({0x1F, 0x8B, 8, 0, 0, 0x60, 0x8C, 0x5A, 0, 3}), 1000});
    s = SectorOf({0x9C, 0xCB, 0xCB, 0x8D, 0x13, 0x75, 0xD2, 0x11});
    PutLE(s, 36, 1, 4);
    PutLE(s, 52, 1, 4);
    out.push_back({"wab headers", "WAB Driver", s, 1000});
  }
  return out;
}

TEST(CarveCrafted, HeadersInEverySectorListLittle) {
  constexpr int64_t Sectors = 2048, First = 100, Run = 1000;
  for (const TCraftedShape& shape : CraftedShapes()) {
    SCOPED_TRACE(shape.Name);
    ASSERT_EQ(shape.Sector.size(), 512u);
    for (uint8_t level : {uint8_t{0}, uint8_t{1}}) {
      SCOPED_TRACE(level == 0 ? "clusters" : "sectors");
      ResetFlowSettings();
      Level = level;
      TFileDrivers drivers;
      SelectOnly(drivers, shape.Driver);
      TFakeVolume v(Sectors, 1);
      for (int64_t k = 0; k < Run; ++k)
        v.Put((First + k) * 512, std::string(shape.Sector.begin(), shape.Sector.end()));
      TCollectingSink sink(&drivers);
      SweepVolume(drivers, v, sink, u"T:");
      ASSERT_GE(sink.Files.size(), 1u);
      EXPECT_LE(sink.Files.size(), shape.MostFiles);
      EXPECT_EQ(sink.Files[0].StartPosition, First);
      int64_t listed = 0;
      for (const TFileEntry& e : sink.Files) {
        listed += e.Size;
        EXPECT_LE(e.Information.Contents.size(), TInformation::MaxContentRows);
      }
      EXPECT_LE(listed, 2 * Sectors * 512);
    }
  }
  ResetFlowSettings();
}

// An archive of more members than a found file keeps rows for: the log says which file's list
// was cut and how many rows it kept.
TEST(CarveCrafted, CutListsAreLogged) {
  ResetFlowSettings();
  TRecordingHost host;
  TFileDrivers drivers;
  SelectOnly(drivers, "LZH Driver");
  TFakeVolume v(1024, 1);
  // Members of 32 bytes (a 7-byte data each), sixteen to a sector, over 300 sectors.
  std::vector<uint8_t> member = LzhMember(7);
  member.resize(32, 'x');
  std::string run;
  for (int k = 0; k < 300 * 16; ++k) run.append(member.begin(), member.end());
  v.Put(100 * 512, run);
  TCollectingSink sink(&drivers);
  SweepVolume(drivers, v, sink, u"T:");
  ASSERT_EQ(sink.Files.size(), 1u);
  EXPECT_EQ(sink.Files[0].Information.ValueOf("Files"), "4800");
  EXPECT_EQ(sink.Files[0].Information.Contents.back(), InformationCutText);
  EXPECT_TRUE(host.Logged("Entries of the file at sector/cluster 100 past the first 4095 are not kept"));
  ResetFlowSettings();
}

}  // namespace
