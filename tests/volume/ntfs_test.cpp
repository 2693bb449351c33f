#include "volume/ntfs.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <map>

#include "platform/codepage.h"
#include "platform/drives.h"
#include "support/failingdevice.h"
#include "support/fixtures.h"
#include "support/md5.h"
#include "support/ntfsimage.h"
#include "volume/host.h"
#include "volume/mftrecord.h"
#include "volume/stream.h"

using namespace ntfstest;

namespace {

constexpr int64_t T1 = 127224800000000000LL;

class RecordingSink : public THostSink {
public:
  void Log(uint8_t Level, const std::string& Msg) override { Lines.push_back(Msg); }
  void UpdateProgressForm() override { ++Updates; }
  int MessageBox(const std::string& Text, const std::string&, unsigned) override {
    Boxes.push_back(Text);
    return IDOK;
  }
  bool Has(const std::string& Line) const {
    return std::find(Lines.begin(), Lines.end(), Line) != Lines.end();
  }
  std::vector<std::string> Lines, Boxes;
  int Updates = 0;
};

class NTFSTest : public ::testing::Test {
protected:
  void SetUp() override {
    UseMappedDrivesOnly();
    SetHost(&Sink);
    SearchAborted = false;
  }
  void TearDown() override {
    SetHost(nullptr);
    ClearDriveMappings();
  }
  // Opens the image as drive N: and initialises a reader on it.
  std::unique_ptr<TNTFS> Open(std::vector<uint8_t> Image, bool Initialise = true) {
    MapDriveMemory("N", std::move(Image));
    auto fs = std::make_unique<TNTFS>();
    fs->Disk->Open("N:");
    EXPECT_EQ(fs->Disk->FileSystemType, fsNTFS);
    if (Initialise) {
      EXPECT_TRUE(fs->Initialise());
    }
    return fs;
  }
  RecordingSink Sink;
};

std::vector<uint8_t> FileRecord(uint32_t Size, uint16_t Flags, uint32_t Number, uint64_t Parent,
                                const std::u16string& Name,
                                const std::vector<std::pair<int64_t, int64_t>>& Runs = {},
                                int64_t RealSize = 0) {
  RecordBuilder r(Size, Flags, Number);
  r.StandardInformation(T1, T1 + 1, T1 + 2, T1 + 3);
  r.FileName(Parent, Name, nsWin32);
  if (!Runs.empty()) {
    int64_t clusters = 0;
    for (auto& p : Runs) clusters += p.second;
    r.NonResident(atData, Runs, 0, clusters * 4096, RealSize);
  }
  return r.Finish();
}

std::vector<uint8_t> DirRecord(uint32_t Size, uint16_t Flags, uint32_t Number, uint64_t Parent,
                               const std::vector<std::pair<std::u16string, uint8_t>>& Names) {
  RecordBuilder r(Size, Flags | mrfDirectory, Number);
  r.StandardInformation(T1, T1, T1, T1);
  for (auto& [name, ns] : Names) r.FileName(Parent, name, ns);
  return r.Finish();
}

std::vector<std::pair<int64_t, int64_t>> RunsOf(const TPairList& L) {
  std::vector<std::pair<int64_t, int64_t>> r;
  for (const TPair& p : L.Items()) r.emplace_back(p.Start, p.Count);
  return r;
}

// ---- synthetic volumes

TEST_F(NTFSTest, MapMFTClusterFollowsTheRuns) {
  TNTFS fs;
  TPairList runs;
  runs.Add(1000, 16);
  runs.Add(5000, 16);
  EXPECT_EQ(fs.MapMFTCluster(20, runs), 20);  // not loaded: the caller adds the MFT's start
  fs.MFTLoaded = true;
  EXPECT_EQ(fs.MapMFTCluster(20, runs), 5004);
  EXPECT_EQ(fs.MapMFTCluster(0, runs), 1000);
  EXPECT_EQ(fs.MapMFTCluster(32, runs), -1);  // beyond the runs
  EXPECT_EQ(fs.MapMFTCluster(-1, runs), -1);
  TPairList holes;
  holes.Add(-1, 4);
  holes.Add(300, 4);
  EXPECT_EQ(fs.MapMFTCluster(2, holes), -1);
  EXPECT_EQ(fs.MapMFTCluster(5, holes), 301);
}

TEST_F(NTFSTest, InitialiseLoadsMFTAndBitmapWithItsLogLines) {
  VolumeBuilder v(4096, 1024, 512, 4, 64);
  v.UsedClusters = {100, 101, 200};
  auto fs = Open(v.Build());
  EXPECT_TRUE(fs->MFTLoaded);
  EXPECT_EQ(fs->Disk->MFTRecordSize, 1024u);
  EXPECT_EQ(fs->RecordCount(), 64);
  EXPECT_EQ(fs->Bitmap.size(), 4096u);  // one cluster covers 512 clusters
  EXPECT_TRUE(Sink.Has("Reading MFT on drive N:"));
  EXPECT_TRUE(Sink.Has("Reading Bitmap..."));
  EXPECT_TRUE(Sink.Has("BitMap RunList:"));
  EXPECT_TRUE(Sink.Has(std::to_string(v.BitmapCluster()) + " : 1"));
  EXPECT_TRUE(Sink.Has("Filename:$MFT  MFT:0"));
  EXPECT_TRUE(Sink.Has("RunList:4 :16"));
  EXPECT_TRUE(fs->IsClusterUsed(100));
  EXPECT_TRUE(fs->IsClusterUsed(4));    // the MFT
  EXPECT_FALSE(fs->IsClusterUsed(102));
  EXPECT_TRUE(fs->IsClusterFree(102));
  EXPECT_TRUE(fs->IsClusterUsed(-5));   // a negative cluster counts as used
  EXPECT_TRUE(fs->IsClusterUsed(4096 * 8));  // beyond the bitmap
  EXPECT_FALSE(fs->IsSectorFree(800));  // cluster 100
  EXPECT_TRUE(fs->IsSectorFree(30 * 8 + 3));
  EXPECT_FALSE(fs->IsSectorFree(-8));
  std::vector<uint8_t> buf(4096);
  ASSERT_TRUE(fs->ReadSector(buf.data(), 0));
  EXPECT_EQ(std::memcmp(buf.data() + 3, "NTFS", 4), 0);
  EXPECT_FALSE(fs->ReadSector(buf.data(), fs->Disk->TotalSectors + 1));
  EXPECT_FALSE(fs->ReadSector(buf.data(), -1));
  ASSERT_TRUE(fs->ReadCluster(buf.data(), v.BitmapCluster()));
  EXPECT_EQ(buf[100 / 8], 1 << (100 % 8) | 1 << (101 % 8));
  EXPECT_FALSE(fs->ReadCluster(buf.data(), -1));
  EXPECT_FALSE(fs->ReadCluster(buf.data(), INT64_MAX / 2));
  fs->MarkClusterUsed(300);
  EXPECT_TRUE(fs->IsClusterUsed(300));
  fs->MarkClusterUsed(-1);
  fs->MarkClusterUsed(INT64_MAX);
}

TEST_F(NTFSTest, IsSectorFreeAsksForTheClusterThatHoldsIt) {
  class Probe : public TNTFS {
  public:
    bool IsClusterFree(int64_t Cluster) override {
      Asked = Cluster;
      return true;
    }
    int64_t Asked = -1;
  } fs;
  fs.Disk->SectorsPerCluster = 8;
  EXPECT_TRUE(fs.IsSectorFree(17));
  EXPECT_EQ(fs.Asked, 2);
}

TEST_F(NTFSTest, WithoutBitmapEveryClusterIsUsed) {
  TNTFS fs;
  EXPECT_TRUE(fs.IsClusterUsed(0));
  EXPECT_TRUE(fs.IsClusterUsed(12345));
}

TEST_F(NTFSTest, ReadsRecordsSmallerAndLargerThanACluster) {
  // 4 KiB clusters, 1 KiB records: record 7 lies in VCN 1 at offset 3,072.
  VolumeBuilder v(4096, 1024, 256, 4, 32);
  v.SetRecord(7, FileRecord(1024, 1, 7, 5, u"seven.txt", {{50, 1}}, 10));
  auto fs = Open(v.Build());
  TFileEntry e;
  ASSERT_TRUE(fs->ReadMFTEntry(e, 7));
  EXPECT_EQ(e.Name, u"seven.txt");
  EXPECT_EQ(e.RecordNumber, 7);
  EXPECT_EQ(fs->Disk->MFTStartCluster * 4096 + 7 * 1024, (4 + 1) * 4096 + 3072);

  // Before the MFT is loaded, records are read as if the MFT were contiguous at its start.
  auto raw = Open(v.Image, false);
  std::vector<uint8_t> rec(1024);
  ASSERT_TRUE(raw->ReadMFTRecord(rec.data(), 7));
  EXPECT_EQ(std::memcmp(rec.data(), "FILE", 4), 0);
}

TEST_F(NTFSTest, MapsEachClusterOfARecordLargerThanACluster) {
  // 512-byte clusters, 1 KiB records; the MFT is split in two runs so that record 10 has its
  // first half at the end of run one and its second half at the start of run two.
  const uint32_t c = 512;
  VolumeBuilder v(c, 1024, 400, 10, 11);
  RecordBuilder mft(1024, 1, 0);
  mft.StandardInformation(1, 2, 3, 4, 6);
  mft.FileName(5, u"$MFT", 3);
  mft.NonResident(atData, {{10, 21}, {100, 100}}, 0, 121 * c, 40 * 1024);
  v.SetRecord(0, mft.Finish());
  auto rec10 = FileRecord(1024, 1, 10, 5, u"split-record.bin", {{300, 2}}, 1000);
  v.Build();
  // the MFT's own runs: clusters 10..30 hold VCN 0..20, clusters 100.. hold VCN 21..
  std::copy(rec10.begin(), rec10.begin() + c, v.Image.begin() + 30 * c);
  std::copy(rec10.begin() + c, rec10.end(), v.Image.begin() + 100 * c);
  std::fill(v.Image.begin() + 31 * c, v.Image.begin() + 32 * c, 0xEE);  // where it is not
  // $Bitmap record placed by Build sits at VCN 12..13 (clusters 22, 23): still in run one.
  auto fs = Open(v.Image);
  TFileEntry e;
  ASSERT_TRUE(fs->ReadMFTEntry(e, 10));
  EXPECT_EQ(e.Name, u"split-record.bin");
  EXPECT_EQ(RunsOf(e.Runs), (std::vector<std::pair<int64_t, int64_t>>{{300, 2}}));
  // A record past the MFT's size is not read even though its clusters are mapped.
  std::vector<uint8_t> buf(1024);
  EXPECT_EQ(fs->RecordCount(), 40);
  EXPECT_FALSE(fs->ReadMFTRecord(buf.data(), 40));
}

TEST_F(NTFSTest, Reads4096ByteRecords) {
  VolumeBuilder v(4096, 4096, 256, 4, 32);
  v.SetRecord(30, FileRecord(4096, 0, 30, 5, u"gone.dat", {{60, 3}, {-1, 2}, {70, 1}}, 20000));
  auto fs = Open(v.Build());
  EXPECT_EQ(fs->Disk->MFTRecordSize, 4096u);
  TFileEntry e;
  ASSERT_TRUE(fs->ReadMFTEntry(e, 30));
  EXPECT_EQ(e.Kind, fkDeleted);
  EXPECT_EQ(e.Name, u"gone.dat");
  EXPECT_EQ(e.Extension, u"dat");
  EXPECT_EQ(e.Size, 20000);
  EXPECT_EQ(e.CreationTime, T1);
  EXPECT_EQ(e.WriteTime, T1 + 1);
  EXPECT_EQ(RunsOf(e.Runs), (std::vector<std::pair<int64_t, int64_t>>{{60, 3}, {-1, 2}, {70, 1}}));
}

TEST_F(NTFSTest, ReadMFTEntryRefusesDirectoriesExtensionsAndDamage) {
  VolumeBuilder v(4096, 1024, 256, 4, 64);
  v.SetRecord(30, DirRecord(1024, 1, 30, 5, {{u"dir", nsWin32}}));
  RecordBuilder ext(1024, 1, 31, 37);
  ext.NonResident(atData, {{90, 1}}, 4, 0, 0);
  v.SetRecord(31, ext.Finish());
  RecordBuilder unknown(1024, 1, 32);
  unknown.StandardInformation(T1, T1, T1, T1);
  unknown.Resident(0x1230, {1, 2});
  v.SetRecord(32, unknown.Finish());
  auto overrun = FileRecord(1024, 1, 33, 5, u"a.txt");
  Put32(overrun, 24, 100);  // bytes in use ends inside the name
  v.SetRecord(33, overrun);
  auto badFixup = FileRecord(1024, 1, 34, 5, u"b.txt");
  Put16(badFixup, 6, 12);
  v.SetRecord(34, badFixup);
  auto fs = Open(v.Build());
  TFileEntry e;
  EXPECT_FALSE(fs->ReadMFTEntry(e, 30));  // a directory
  EXPECT_FALSE(fs->ReadMFTEntry(e, 31));  // an extension record
  EXPECT_EQ(e.BaseRecord, 37);
  EXPECT_FALSE(fs->ReadMFTEntry(e, 32));  // a type outside the list
  EXPECT_FALSE(fs->ReadMFTEntry(e, 33));  // a value past the bytes in use
  EXPECT_FALSE(fs->ReadMFTEntry(e, 34));  // update-sequence count of 12
  EXPECT_FALSE(fs->ReadMFTEntry(e, 50));  // empty
  EXPECT_FALSE(fs->ReadMFTEntry(e, 64));  // one past the MFT
  EXPECT_FALSE(fs->ReadMFTEntry(e, -1));
  EXPECT_TRUE(Sink.Has("Filename:  MFT:64"));
}

// The header test the deleted-file search makes before it walks a record: never false for a
// record that ReadMFTEntry gives as a deleted file; false for records in use, folders, extension
// records and records it cannot read.
TEST_F(NTFSTest, MayHoldDeletedFileNeverPassesOverADeletedFile) {
  VolumeBuilder v(4096, 1024, 256, 4, 64);
  v.SetRecord(24, FileRecord(1024, 0, 24, 5, u"gone.txt", {{90, 1}}, 100));
  v.SetRecord(25, FileRecord(1024, 1, 25, 5, u"here.txt", {{91, 1}}, 100));
  v.SetRecord(26, DirRecord(1024, 0, 26, 5, {{u"gone dir", nsWin32}}));
  v.SetRecord(27, DirRecord(1024, 1, 27, 5, {{u"dir", nsWin32}}));
  RecordBuilder ext(1024, 0, 28, 37);
  ext.NonResident(atData, {{92, 1}}, 4, 0, 0);
  v.SetRecord(28, ext.Finish());
  auto badFixup = FileRecord(1024, 0, 29, 5, u"b.txt");
  Put16(badFixup, 6, 12);
  v.SetRecord(29, badFixup);
  RecordBuilder resident(1024, 0, 30);
  resident.StandardInformation(T1, T1, T1, T1);
  resident.FileName(5, u"note.txt", nsWin32);
  resident.Resident(atData, {'h', 'i'});
  v.SetRecord(30, resident.Finish());
  auto fs = Open(v.Build());
  const std::map<int64_t, bool> expected = {
      {24, true}, {25, false}, {26, false}, {27, false}, {28, false}, {30, true}, {63, true},
      {64, false}, {-1, false}};
  // Before and after a folder walk, which notes the headers it sees.
  for (const bool walked : {false, true}) {
    SCOPED_TRACE(walked);
    if (walked) fs->ReadFolderStructure();
    for (int64_t n = -1; n <= 64; ++n) {
      SCOPED_TRACE(n);
      TFileEntry e;
      const bool deletedFile = fs->ReadMFTEntry(e, n) && e.Kind == fkDeleted;
      const bool may = fs->MayHoldDeletedFile(n);
      if (deletedFile) EXPECT_TRUE(may);
      if (expected.count(n)) EXPECT_EQ(may, expected.at(n));
    }
  }
}

// The MFT is read ahead many clusters at a time, never past the end of one of its runs, and
// its records come out as reading a cluster at a time gives them; an unreadable sector loses
// only the record that lies in it, and is asked for no more than twice.
TEST_F(NTFSTest, TheMFTIsReadAheadAndABadSectorLosesOnlyItsRecord) {
  // 400 records in 100 clusters: VCN 0..39 at clusters 4..43, VCN 40..99 at clusters 200..259.
  VolumeBuilder v(4096, 1024, 1024, 4, 400);
  RecordBuilder mft(1024, 1, 0);
  mft.StandardInformation(1, 2, 3, 4, 6);
  mft.FileName(5, u"$MFT", 3);
  mft.NonResident(atData, {{4, 40}, {200, 60}}, 0, 100 * 4096, 400 * 1024);
  v.SetRecord(0, mft.Finish());
  auto name = [](int64_t n) { return u"file " + AnsiToWide(std::to_string(n)) + u".txt"; };
  for (uint32_t n = 24; n < 400; ++n) {
    if (n % 50 == 0) v.SetRecord(n, DirRecord(1024, 1, n, 5, {{u"dir" + AnsiToWide(std::to_string(n)), nsWin32}}));
    else v.SetRecord(n, FileRecord(1024, n % 3 == 0 ? 1 : 0, n, 5, name(n), {{900, 1}}, 100));
  }
  v.Build();
  std::copy_n(v.Image.begin() + 44 * 4096, 60 * 4096, v.Image.begin() + 200 * 4096);
  std::fill_n(v.Image.begin() + 44 * 4096, 60 * 4096, 0xEE);  // where the second run is not
  auto bytes = std::make_shared<const std::vector<uint8_t>>(v.Image);
  for (const bool badSector : {false, true}) {
    SCOPED_TRACE(badSector);
    auto disk = TFailingDisk::Of(bytes);
    MapDriveDevice("N", [=] { return std::make_unique<TFailingDevice>(disk); });
    TNTFS fs;
    fs.Disk->Open("N:");
    ASSERT_TRUE(fs.Initialise());
    ASSERT_EQ(fs.RecordCount(), 400);
    // VCN 30, records 120 to 123, at cluster 34 (record 122 in its sectors 4 and 5); and VCN 70,
    // records 280 to 283, at cluster 230.
    if (badSector) disk->Bad = {34 * 8 + 5};
    disk->Forget();
    fs.ClearDirectories();
    fs.ReadFolderStructure();
    EXPECT_EQ(fs.DirectoryCount(), 1 + 7);  // the root and dir50 .. dir350
    for (int64_t n = 24; n < 400; ++n) {
      SCOPED_TRACE(n);
      TFileEntry e;
      const bool lost = badSector && n == 122;
      const bool ok = fs.ReadMFTEntry(e, n);
      EXPECT_EQ(ok, n % 50 != 0 && !lost);
      if (ok) EXPECT_EQ(e.Name, name(n));
      if (ok) EXPECT_EQ(e.Kind, n % 3 == 0 ? fkAllocated : fkDeleted);
      EXPECT_EQ(fs.MayHoldDeletedFile(n), ok && n % 3 != 0);
    }
    // Without the bad sector each walk reads the MFT in at most two pieces, up to VCN 39 and
    // 40..99 (the runs' ends), never a cluster at a time.
    if (!badSector) {
      EXPECT_LE(disk->ReadCount(), 6u);
      for (const auto& r : disk->Reads) EXPECT_GT(r.second, 8u);
    }
    EXPECT_LE(disk->MostTouches(), 2);
    // The folder walk noted the headers of the records in use and of the folders: they are not
    // read again to be passed over.
    fs.ReadFolderStructure();
    disk->Forget();
    for (int64_t n = 24; n < 400; ++n)
      if (n % 3 == 0 || n % 50 == 0) EXPECT_FALSE(fs.MayHoldDeletedFile(n));
    EXPECT_EQ(disk->ReadCount(), 0u);
    EXPECT_EQ(fs.MayHoldDeletedFile(122), !badSector);
    EXPECT_EQ(disk->Failed(), 0u);  // the bad sector is not asked for again
  }
  ClearDriveMappings();
}

TEST_F(NTFSTest, MergesTheRunsOfExtensionRecordsInVCNOrder) {
  VolumeBuilder v(4096, 1024, 512, 4, 64);
  RecordBuilder base(1024, 0, 40);
  base.StandardInformation(T1, T1, T1, T1);
  base.AttributeList({{0x10, 0, 40}, {0x30, 0, 40}, {0x80, 0, 40}, {0x80, 8, 42},
                      {0x80, 4, 41}, {0x80, 12, 43}});
  base.FileName(5, u"fragmented.bin", nsWin32, 0, 0);
  base.NonResident(atData, {{100, 2}, {110, 2}}, 0, 16 * 4096, 15 * 4096 + 7);
  v.SetRecord(40, base.Finish());
  RecordBuilder e41(1024, 0, 41, 40);
  e41.NonResident(atData, {{120, 2}, {130, 2}}, 4, 0, 0);
  v.SetRecord(41, e41.Finish());
  RecordBuilder e42(1024, 0, 42, 40);
  e42.NonResident(atData, {{140, 4}}, 8, 0, 0);
  v.SetRecord(42, e42.Finish());
  RecordBuilder e43(1024, 0, 43, 99);  // reused by another file: not ours
  e43.NonResident(atData, {{400, 4}}, 12, 0, 0);
  v.SetRecord(43, e43.Finish());
  auto fs = Open(v.Build());
  TFileEntry e;
  ASSERT_TRUE(fs->ReadMFTEntry(e, 40));
  EXPECT_EQ(e.Name, u"fragmented.bin");
  EXPECT_FALSE(e.Resident);
  EXPECT_EQ(e.Size, 15 * 4096 + 7);
  EXPECT_EQ(RunsOf(e.Runs), (std::vector<std::pair<int64_t, int64_t>>{
                                {100, 2}, {110, 2}, {120, 2}, {130, 2}, {140, 4}}));

  // A base record whose data lies wholly in an extension record.
  RecordBuilder only(1024, 0, 44);
  only.StandardInformation(T1, T1, T1, T1);
  only.AttributeList({{0x80, 0, 45}});
  only.FileName(5, u"elsewhere.bin");
  v.SetRecord(44, only.Finish());
  RecordBuilder e45(1024, 0, 45, 44);
  e45.NonResident(atData, {{150, 3}}, 0, 3 * 4096, 10000);
  v.SetRecord(45, e45.Finish());
  auto fs2 = Open(v.Build());
  ASSERT_TRUE(fs2->ReadMFTEntry(e, 44));
  EXPECT_FALSE(e.Resident);
  EXPECT_EQ(e.Size, 10000);
  EXPECT_EQ(RunsOf(e.Runs), (std::vector<std::pair<int64_t, int64_t>>{{150, 3}}));
}

// How the data is stored is taken from the attribute that gives its sizes: the record's own, or
// the piece of VCN 0 in an extension record.
TEST_F(NTFSTest, ReadMFTEntryTakesHowTheDataIsStored) {
  VolumeBuilder v(4096, 1024, 512, 4, 64);
  RecordBuilder own(1024, 0, 40);
  own.StandardInformation(T1, T1, T1, T1);
  own.FileName(5, u"packed.txt");
  own.Storage(own.NonResident(atData, {{100, 3}, {-1, 13}}, 0, 65536, 50000), 0x0001, 4, 30000);
  v.SetRecord(40, own.Finish());
  RecordBuilder base(1024, 0, 44);
  base.StandardInformation(T1, T1, T1, T1);
  base.AttributeList({{0x80, 0, 45}});
  base.FileName(5, u"elsewhere.txt");
  v.SetRecord(44, base.Finish());
  RecordBuilder e45(1024, 0, 45, 44);
  e45.Storage(e45.NonResident(atData, {{150, 3}}, 0, 3 * 4096, 10000), DataSparse, 0, 4000);
  v.SetRecord(45, e45.Finish());
  auto fs = Open(v.Build());
  TFileEntry e;
  ASSERT_TRUE(fs->ReadMFTEntry(e, 40));
  EXPECT_TRUE(e.Compressed());
  EXPECT_EQ(e.CompressionUnit, 4);
  EXPECT_EQ(e.InitialisedSize, 30000);
  ASSERT_TRUE(fs->ReadMFTEntry(e, 44));
  EXPECT_EQ(e.DataFlags, DataSparse);
  EXPECT_EQ(e.InitialisedSize, 4000);
  EXPECT_EQ(e.Size, 10000);
}

// The sizes and how the data is stored come from the piece of VCN 0 alone: a second piece in the
// base record (zeros there) leaves them, as one in an extension record does.
TEST_F(NTFSTest, ALaterPieceOfTheDataInTheBaseRecordKeepsTheSizes) {
  VolumeBuilder v(4096, 1024, 512, 4, 64);
  RecordBuilder base(1024, 0, 40);
  base.StandardInformation(T1, T1, T1, T1);
  base.FileName(5, u"two pieces.txt", nsWin32, 4096, 100);
  base.Storage(base.NonResident(atData, {{100, 3}, {-1, 13}}, 0, 2 * 65536, 100000), 0x0001, 4, 90000);
  base.Storage(base.NonResident(atData, {{200, 3}, {-1, 13}}, 16, 0, 0), 0, 0, 0);
  v.SetRecord(40, base.Finish());
  auto fs = Open(v.Build());
  TFileEntry e;
  ASSERT_TRUE(fs->ReadMFTEntry(e, 40));
  EXPECT_EQ(e.Size, 100000);
  EXPECT_EQ(e.AllocatedSize, 2 * 65536);
  EXPECT_TRUE(e.Compressed());
  EXPECT_EQ(e.CompressionUnit, 4);
  EXPECT_EQ(e.InitialisedSize, 90000);
  EXPECT_EQ(RunsOf(e.Runs), (std::vector<std::pair<int64_t, int64_t>>{{100, 3}, {-1, 13}, {200, 3}, {-1, 13}}));
}

// A name the attribute list keeps in an extension record is the file's name, with its folder, as
// one kept in the base record would be; a long name there is not replaced by a DOS one, and an
// extension record that another file took over gives none.
TEST_F(NTFSTest, TheNameKeptInAnExtensionRecord) {
  VolumeBuilder v(4096, 1024, 512, 4, 64);
  v.SetRecord(30, DirRecord(1024, 1, 30, 5, {{u"Comp", nsWin32}}));
  RecordBuilder base(1024, 0, 40);
  base.StandardInformation(T1, T1, T1, T1);
  base.AttributeList({{0x10, 0, 40}, {0x30, 0, 41}, {0x30, 0, 42}, {0x80, 0, 40}, {0x80, 3, 42}});
  base.Storage(base.NonResident(atData, {{100, 3}}, 0, 6 * 4096, 6 * 4096 - 10), 0, 0, 6 * 4096 - 10);
  v.SetRecord(40, base.Finish());
  RecordBuilder e41(1024, 0, 41, 40);
  e41.FileName(30, u"src.txt", nsWin32, 0, 0);
  v.SetRecord(41, e41.Finish());
  RecordBuilder e42(1024, 0, 42, 40);
  e42.FileName(30, u"SRC~1.TXT", nsDOS, 0, 0);
  e42.NonResident(atData, {{200, 3}}, 3, 0, 0);
  v.SetRecord(42, e42.Finish());
  // Another file whose list names a record now of a third file.
  RecordBuilder other(1024, 0, 43);
  other.StandardInformation(T1, T1, T1, T1);
  other.AttributeList({{0x10, 0, 43}, {0x30, 0, 44}, {0x80, 0, 43}});
  other.NonResident(atData, {{300, 1}}, 0, 4096, 100);
  v.SetRecord(43, other.Finish());
  RecordBuilder e44(1024, 0, 44, 99);
  e44.FileName(30, u"not mine.txt", nsWin32, 0, 0);
  v.SetRecord(44, e44.Finish());
  auto fs = Open(v.Build());
  fs->ReadFolderStructure();
  TFileEntry e;
  ASSERT_TRUE(fs->ReadMFTEntry(e, 40));
  EXPECT_EQ(e.Name, u"src.txt");
  EXPECT_EQ(e.Extension, u"txt");
  EXPECT_EQ(e.ParentId, 30);
  EXPECT_EQ(fs->GetFolderPath(e.ParentId), "N:\\Comp\\");
  EXPECT_EQ(e.Size, 6 * 4096 - 10);
  EXPECT_EQ(RunsOf(e.Runs), (std::vector<std::pair<int64_t, int64_t>>{{100, 3}, {200, 3}}));
  ASSERT_TRUE(fs->ReadMFTEntry(e, 43));
  EXPECT_EQ(e.Name, u"");
  EXPECT_EQ(e.ParentId, 0);
}

TEST_F(NTFSTest, ReadsANonResidentAttributeList) {
  VolumeBuilder v(4096, 1024, 512, 4, 64);
  const auto list = RecordBuilder::AttributeListBytes({{0x80, 0, 40}, {0x80, 2, 41}, {0x80, 4, 42}});
  v.WriteCluster(300, list);
  RecordBuilder base(1024, 0, 40);
  base.StandardInformation(T1, T1, T1, T1);
  base.NonResident(0x20, {{300, 1}}, 0, 4096, static_cast<int64_t>(list.size()));
  base.FileName(5, u"many pieces.bin");
  base.NonResident(atData, {{100, 2}}, 0, 6 * 4096, 6 * 4096);
  v.SetRecord(40, base.Finish());
  RecordBuilder e41(1024, 0, 41, 40);
  e41.NonResident(atData, {{200, 2}}, 2, 0, 0);
  v.SetRecord(41, e41.Finish());
  RecordBuilder e42(1024, 0, 42, 40);
  e42.NonResident(atData, {{-1, 1}, {250, 1}}, 4, 0, 0);
  v.SetRecord(42, e42.Finish());
  auto fs = Open(v.Build());
  TFileEntry e;
  ASSERT_TRUE(fs->ReadMFTEntry(e, 40));
  EXPECT_EQ(RunsOf(e.Runs),
            (std::vector<std::pair<int64_t, int64_t>>{{100, 2}, {200, 2}, {-1, 1}, {250, 1}}));
}

TEST_F(NTFSTest, ReadFileDataChecksTheRecordBeforeSizingTheStream) {
  VolumeBuilder v(4096, 1024, 256, 4, 32);
  RecordBuilder r(1024, 0, 24);
  r.StandardInformation(T1, T1, T1, T1);
  r.FileName(5, u"small.txt");
  std::vector<uint8_t> content(100);
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>(i * 7);
  const size_t at = r.Resident(atData, content);
  v.SetRecord(24, r.Finish());
  auto fs = Open(v.Build());
  TFileEntry e;
  ASSERT_TRUE(fs->ReadMFTEntry(e, 24));
  ASSERT_TRUE(e.Resident);
  EXPECT_EQ(e.ResidentOffset, static_cast<int32_t>(at + 24));
  TMemoryStream s;
  ASSERT_TRUE(fs->ReadFileData(e, s));
  EXPECT_EQ(s.Bytes(), content);

  struct Case {
    int32_t offset;
    int64_t size;
  };
  for (const Case c : {Case{1000, 100}, Case{-8, 10}, Case{200, int64_t{1} << 32},
                       Case{200, INT64_MAX}, Case{600, 100} /* past the bytes in use */}) {
    TFileEntry bad;
    bad.Assign(e);
    bad.ResidentOffset = c.offset;
    bad.Size = c.size;
    TMemoryStream out;
    EXPECT_FALSE(fs->ReadFileData(bad, out)) << c.offset << " " << c.size;
    EXPECT_EQ(out.Size(), 0);
  }
  TFileEntry exact;
  exact.Assign(e);
  exact.ResidentOffset = 200;
  exact.Size = 100;
  TMemoryStream out;
  EXPECT_TRUE(fs->ReadFileData(exact, out));
  EXPECT_EQ(out.Size(), 100);
}

TEST_F(NTFSTest, FolderTreeAndPaths) {
  VolumeBuilder v(4096, 1024, 256, 4, 40);
  v.SetRecord(24, DirRecord(1024, 1, 24, 5, {{u"PROGRA~1", nsDOS}, {u"Program Files", nsWin32}}));
  v.SetRecord(25, DirRecord(1024, 1, 25, 24, {{u"Tools", nsWin32}, {u"TOOLS", nsDOS}}));
  v.SetRecord(26, DirRecord(1024, 0, 26, 5, {{u"Deleted Dir", nsWin32}}));
  v.SetRecord(27, DirRecord(1024, 0, 27, 1234, {{u"Orphan", nsWin32}}));
  v.SetRecord(28, DirRecord(1024, 1, 28, 29, {{u"LoopA", nsWin32}}));
  v.SetRecord(29, DirRecord(1024, 1, 29, 28, {{u"LoopB", nsWin32}}));
  v.SetRecord(30, FileRecord(1024, 1, 30, 24, u"not-a-folder.txt"));
  v.SetRecord(39, DirRecord(1024, 1, 39, 5, {{u"Last", nsWin32}}));
  v.SetRecord(40, DirRecord(1024, 1, 40, 5, {{u"PastTheEnd", nsWin32}}));  // allocated, not in use
  auto fs = Open(v.Build());
  fs->ReadFolderStructure();
  EXPECT_EQ(Sink.StatusText, "Reading folder structure of N:");
  EXPECT_EQ(Sink.ProgressLow, 24);
  EXPECT_EQ(Sink.ProgressHigh, 40);
  std::map<int64_t, std::string> names;
  for (const TDirectoryEntry& d : fs->Directories) {
    EXPECT_TRUE(names.emplace(d.Id, d.Name).second) << "two entries for " << d.Id;
  }
  EXPECT_EQ(names[5], "N:");
  EXPECT_EQ(names[24], "Program Files");
  EXPECT_EQ(names[25], "Tools");
  EXPECT_EQ(names.count(30), 0u);
  EXPECT_EQ(names[39], "Last");
  EXPECT_EQ(names.count(40), 0u);
  EXPECT_TRUE(fs->FindDirectory(26)->Deleted);
  EXPECT_FALSE(fs->FindDirectory(24)->Deleted);

  EXPECT_EQ(fs->GetFolderPath(5), "N:\\");
  EXPECT_EQ(fs->GetFolderPath(25), "N:\\Program Files\\Tools\\");
  EXPECT_EQ(fs->GetFolderPath(26), "N:\\Deleted Dir\\");
  EXPECT_EQ(fs->GetFolderPath(27), "N:\\[DIR00001234]\\Orphan\\");
  EXPECT_EQ(fs->GetFolderPath(77), "N:\\[DIR00000077]\\");
  EXPECT_EQ(fs->GetFolderPath(3), "");
  const std::string loop = fs->GetFolderPath(28);  // ends although the chain loops
  EXPECT_NE(loop.find("LoopA"), std::string::npos);
}

TEST_F(NTFSTest, FolderWalkStopsWhenAborted) {
  VolumeBuilder v(4096, 1024, 256, 4, 400);
  for (uint32_t d = 24; d < 400; ++d) v.SetRecord(d, DirRecord(1024, 1, d, 5, {{u"d", nsWin32}}));
  auto fs = Open(v.Build());
  class AbortAt : public RecordingSink {
  public:
    void UpdateProgressForm() override {
      if (ProgressPos >= 200) SearchAborted = true;
    }
  } abort;
  SetHost(&abort);
  fs->ReadFolderStructure();
  EXPECT_EQ(fs->DirectoryCount(), 1 + 200 - 24);
  SearchAborted = false;
}

TEST_F(NTFSTest, BitmapIsCappedToTheVolumeAndReadErrorsAreReported) {
  VolumeBuilder v(4096, 1024, 256, 4, 32);
  // $Bitmap claiming 1,000 clusters where one bit per cluster of the volume fills one.
  RecordBuilder bm(1024, 1, 6);
  bm.StandardInformation(1, 2, 3, 4);
  bm.FileName(5, u"$Bitmap", 3);
  bm.NonResident(atData, {{static_cast<int64_t>(v.BitmapCluster()), 1000}}, 0, 1000 * 4096, 32);
  v.SetRecord(6, bm.Finish());
  auto fs = Open(v.Build());
  EXPECT_EQ(fs->Bitmap.size(), 4096u);

  RecordBuilder far(1024, 1, 6);
  far.StandardInformation(1, 2, 3, 4);
  far.FileName(5, u"$Bitmap", 3);
  far.NonResident(atData, {{5000, 1}}, 0, 4096, 32);  // outside the volume
  v.SetRecord(6, far.Finish());
  // A bitmap that cannot be read is said, and the volume is read all the same: the clusters it
  // would describe count as in use.
  auto broken = Open(v.Build(), false);
  EXPECT_TRUE(broken->Initialise());
  ASSERT_EQ(Sink.Boxes.size(), 1u);
  EXPECT_EQ(Sink.Boxes[0], "Error reading cluster 5000 in $Bitmap.This drive may have serious errors.");
  EXPECT_TRUE(Sink.Has("Sectors 40000-40007 of $Bitmap on drive N: could not be read: the clusters they "
                       "describe are taken as in use."));
  EXPECT_TRUE(broken->IsClusterUsed(100));
}

TEST_F(NTFSTest, RecordSizeFromTheSignedBootSectorByte) {
  struct Case {
    uint32_t cluster, record;
    int8_t byte;
  };
  for (const Case c : {Case{4096, 1024, -10}, Case{512, 1024, 2}, Case{1024, 4096, -12},
                       Case{4096, 4096, 1}, Case{2048, 2048, -11}}) {
    SCOPED_TRACE(std::to_string(c.cluster) + "/" + std::to_string(c.record));
    VolumeBuilder v(c.cluster, c.record, 512, 8, 32);
    v.SetRecord(30, FileRecord(c.record, 1, 30, 5, u"x.bin", {{300, 1}}, 10));
    auto fs = Open(v.Build(c.byte));
    EXPECT_EQ(fs->Disk->MFTRecordSize, c.record);
    TFileEntry e;
    EXPECT_TRUE(fs->ReadMFTEntry(e, 30));
    EXPECT_EQ(e.Name, u"x.bin");
  }
  // A record size that is not a power of two from 256 bytes to 64 KiB is refused.
  VolumeBuilder v(4096, 1024, 512, 8, 32);
  for (uint32_t bad : {0u, 128u, 3000u, 131072u}) {
    auto fs = Open(v.Build(), false);
    fs->Disk->MFTRecordSize = bad;
    EXPECT_FALSE(fs->Initialise()) << bad;
  }
}

TEST_F(NTFSTest, InitialiseFailsWithoutAnMFT) {
  VolumeBuilder v(4096, 1024, 256, 4, 32);
  auto image = v.Build();
  std::fill(image.begin() + 4 * 4096, image.begin() + 4 * 4096 + 1024, 0);  // record 0 gone
  auto fs = Open(image, false);
  EXPECT_FALSE(fs->Initialise());
  EXPECT_TRUE(Sink.Has("Error reading NTFS Master File Table - unable to proceed."));
  EXPECT_TRUE(fs->IsClusterUsed(10));
}

// ---- images made by mkntfs and the public test image

std::string Md5(const std::vector<uint8_t>& Bytes) { return Md5Hex(Bytes); }

// The file's bytes through its run list, sparse runs as zeros, cut to its size.
std::vector<uint8_t> ReadThroughRuns(TNTFS& Fs, const TFileEntry& E) {
  std::vector<uint8_t> out, cluster(Fs.Disk->BytesPerCluster);
  for (const TPair& p : E.Runs.Items())
    for (int64_t i = 0; i < p.Count && static_cast<int64_t>(out.size()) < E.Size; ++i) {
      if (p.Start == -1) std::fill(cluster.begin(), cluster.end(), 0);
      else EXPECT_TRUE(Fs.ReadCluster(cluster.data(), p.Start + i));
      out.insert(out.end(), cluster.begin(), cluster.end());
    }
  if (static_cast<int64_t>(out.size()) > E.Size) out.resize(E.Size);
  return out;
}

std::vector<uint8_t> ReadEntry(TNTFS& Fs, const TFileEntry& E) {
  if (E.Resident) {
    TMemoryStream s;
    EXPECT_TRUE(Fs.ReadFileData(E, s));
    return s.Bytes();
  }
  return ReadThroughRuns(Fs, E);
}

// One line of an image's manifest (tests/fixtures/README.md).
struct ManifestLine {
  bool deleted;
  bool dir;
  std::string path;  // UTF-8, '/'-separated
  int64_t size;
  std::string md5;
  std::string time;
  int64_t record;
  std::string runs;
};

std::vector<ManifestLine> ReadManifest(const std::string& Name) {
  std::vector<ManifestLine> out;
  std::ifstream in(FixturePath(Name));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f;
    size_t a = 0;
    for (size_t b; (b = line.find('\t', a)) != std::string::npos; a = b + 1) f.push_back(line.substr(a, b - a));
    f.push_back(line.substr(a));
    if (f.size() < 8) continue;
    out.push_back({f[0] == "deleted", f[1] == "dir", f[2], std::stoll(f[3]), f[4], f[5],
                   std::stoll(f[6]), f[7]});
  }
  return out;
}

// "2024-03-05 09:02:00" (UTC) as a file time.
int64_t FileTimeOf(const std::string& Text) {
  int y, mo, d, h, mi, s;
  if (std::sscanf(Text.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) != 6) return 0;
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  return static_cast<int64_t>(timegm(&tm)) * 10000000 + 116444736000000000LL;
}

// "N:\" + the folders of a manifest path, with a trailing backslash, in the 8-bit code page.
std::string FolderOf(const std::string& Path, bool Self) {
  std::string p = Self ? Path : Path.substr(0, Path.rfind('/'));
  std::string out = "N:\\";
  for (size_t a = 1; a < p.size();) {
    size_t b = p.find('/', a);
    if (b == std::string::npos) b = p.size();
    out += Utf8ToAnsi(p.substr(a, b - a)) + "\\";
    a = b + 1;
  }
  return out;
}

std::string RunsText(const TFileEntry& E) {
  if (E.Resident) return "resident";
  std::string t;
  for (const TPair& p : E.Runs.Items()) {
    if (!t.empty()) t += ";";
    t += (p.Start == -1 ? std::string("sparse") : std::to_string(p.Start)) + "+" + std::to_string(p.Count);
  }
  return t;
}

class MkntfsImage : public NTFSTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(MkntfsImage, TreeRecordsAndBytesMatchTheManifest) {
  const std::string name = GetParam();
  const std::string path = FixturePath(name + ".img");
  if (path.empty()) GTEST_SKIP() << name << ".img not present";
  MapDrive("N", path);
  TNTFS fs;
  fs.Disk->Open("N:");
  ASSERT_EQ(fs.Disk->FileSystemType, fsNTFS);
  ASSERT_TRUE(fs.Initialise());
  fs.ClearDirectories();
  fs.ReadFolderStructure();
  const auto manifest = ReadManifest(name + ".manifest.txt");
  ASSERT_FALSE(manifest.empty());
  size_t deletedFiles = 0;
  for (const ManifestLine& m : manifest) {
    SCOPED_TRACE(m.path);
    const std::string leaf = m.path.substr(m.path.rfind('/') + 1);
    if (m.dir) {
      const TDirectoryEntry* d = fs.FindDirectory(m.record);
      ASSERT_NE(d, nullptr);
      EXPECT_EQ(d->Name, Utf8ToAnsi(leaf));
      EXPECT_EQ(d->Deleted, m.deleted);
      EXPECT_EQ(fs.GetFolderPath(m.record), FolderOf(m.path, true));
      continue;
    }
    TFileEntry e;
    ASSERT_TRUE(fs.ReadMFTEntry(e, m.record));
    EXPECT_EQ(e.Kind, m.deleted ? fkDeleted : fkAllocated);
    EXPECT_EQ(WideToUtf8(e.Name), leaf);
    EXPECT_EQ(fs.GetFolderPath(e.ParentId), FolderOf(m.path, false));
    EXPECT_EQ(e.Size, m.size);
    EXPECT_NEAR(static_cast<double>(e.WriteTime), static_cast<double>(FileTimeOf(m.time)), 1e7);
    EXPECT_NEAR(static_cast<double>(e.CreationTime), static_cast<double>(FileTimeOf(m.time)), 1e7);
    EXPECT_EQ(RunsText(e), m.runs);
    EXPECT_EQ(Md5(ReadEntry(fs, e)), m.md5);
    deletedFiles += m.deleted;
  }
  EXPECT_GT(deletedFiles, 0u);
  // The walk of the deleted-file search finds exactly the deleted files of the manifest.
  size_t found = 0;
  for (int64_t i = 24; i <= fs.RecordCount(); ++i) {
    TFileEntry e;
    if (fs.ReadMFTEntry(e, i) && e.Kind == fkDeleted) ++found;
  }
  EXPECT_EQ(found, deletedFiles);
  // Their clusters are free in the bitmap, those of live files in use.
  for (const ManifestLine& m : manifest) {
    if (m.dir || m.runs == "resident") continue;
    TFileEntry e;
    ASSERT_TRUE(fs.ReadMFTEntry(e, m.record));
    for (const TPair& p : e.Runs.Items()) {
      if (p.Start < 0) continue;
      EXPECT_EQ(fs.IsClusterUsed(p.Start), !m.deleted) << m.path;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Images, MkntfsImage, ::testing::Values("ntfs-512", "ntfs-4k"));

TEST_F(NTFSTest, PublicUndeleteImage) {
  const std::string path = FixturePath("dftt/7-ntfs-undel.dd");
  if (path.empty()) GTEST_SKIP() << "dftt/7-ntfs-undel.dd not present";
  MapDrive("N", path);
  TNTFS fs;
  fs.Disk->Open("N:");
  ASSERT_EQ(fs.Disk->FileSystemType, fsNTFS);
  ASSERT_TRUE(fs.Initialise());
  fs.ClearDirectories();
  fs.ReadFolderStructure();
  // Every deleted record, by name.
  std::map<std::u16string, TFileEntry> deleted;
  for (int64_t i = 24; i <= fs.RecordCount(); ++i) {
    TFileEntry e;
    if (fs.ReadMFTEntry(e, i) && e.Kind == fkDeleted) deleted[e.Name].Assign(e);
  }
  struct Want {
    std::u16string name;
    int64_t record;
    std::string folder;
    int64_t size;
    std::string md5;
  };
  const Want want[] = {
      {u"sing1.dat", 31, "N:\\", 780, "59b20779f69ff9f0ac5fcd2c38835a79"},
      {u"mult1.dat", 32, "N:\\", 3801, "ffd27bd782bdce67750b6b9ee069d2ef"},
      {u"frag1.dat", 29, "N:\\", 1584, "7a3bc5b763bef201202108f4ba128149"},
      {u"frag2.dat", 30, "N:\\", 3873, "0e80ab84ef0087e60dfc67b88a1cf13e"},
      {u"mult2.dat", 36, "N:\\dir1\\", 1715, "59cf0e9cd107bc1e75afb7374f6e05bb"},
      {u"frag3.dat", 35, "N:\\dir1\\dir2\\", 2027, "21121699487f3fbbdb9a4b3391b6d3e0"},
      // its folder's record was reused for res1.dat, so the folder is unknown
      {u"sing2.dat", 38, "N:\\[DIR00000037]\\", 1005, "c229626f6a71b167ad7e50c4f2fccdb1"},
  };
  for (const Want& w : want) {
    SCOPED_TRACE(WideToUtf8(w.name));
    auto it = deleted.find(w.name);
    ASSERT_NE(it, deleted.end());
    const TFileEntry& e = it->second;
    EXPECT_EQ(e.RecordNumber, w.record);
    EXPECT_EQ(fs.GetFolderPath(e.ParentId), w.folder);
    EXPECT_EQ(e.Size, w.size);
    EXPECT_FALSE(e.Resident);
    EXPECT_EQ(Md5(ReadEntry(fs, e)), w.md5);
    // written on 29 February 2004 (UTC)
    const int64_t day = 127224864000000000LL;  // 2004-02-29 00:00 UTC
    EXPECT_GE(e.WriteTime, day);
    EXPECT_LT(e.WriteTime, day + 864000000000LL);
    EXPECT_GE(e.CreationTime, day);
    EXPECT_LT(e.CreationTime, day + 864000000000LL);
  }
  // Fragments: frag1.dat at 4073 and 4075, frag2.dat at 4074, 4076-4077, 4085.
  EXPECT_EQ(RunsOf(deleted[u"frag1.dat"].Runs),
            (std::vector<std::pair<int64_t, int64_t>>{{4073, 1}, {4075, 1}}));
  EXPECT_EQ(RunsOf(deleted[u"frag2.dat"].Runs),
            (std::vector<std::pair<int64_t, int64_t>>{{4074, 1}, {4076, 2}, {4085, 1}}));
  // res1.dat is resident and lives in the reused record 37 (in use, so read it directly).
  TFileEntry res;
  ASSERT_TRUE(fs.ReadMFTEntry(res, 37));
  EXPECT_EQ(res.Name, u"res1.dat");
  EXPECT_EQ(res.Kind, fkDeleted);
  EXPECT_EQ(deleted.count(u"res1.dat"), 1u);
  EXPECT_TRUE(res.Resident);
  EXPECT_EQ(res.Size, 101);
  EXPECT_EQ(Md5(ReadEntry(fs, res)), "9036637712b491904cd0bfbdbe648453");
  // The deleted folders, with their deleted parent.
  ASSERT_NE(fs.FindDirectory(33), nullptr);
  EXPECT_EQ(fs.FindDirectory(33)->Name, "dir1");
  EXPECT_TRUE(fs.FindDirectory(33)->Deleted);
  ASSERT_NE(fs.FindDirectory(34), nullptr);
  EXPECT_EQ(fs.FindDirectory(34)->Name, "dir2");
  EXPECT_EQ(fs.FindDirectory(34)->ParentId, 33);
  EXPECT_TRUE(fs.FindDirectory(34)->Deleted);
}

}  // namespace

// A list that names the same extension records over and over (as a hostile volume does, up to
// NTFS's own limit of 256 KiB) reads each once; a longer list is damage and is not followed.
TEST_F(NTFSTest, LongAttributeListsNameEachExtensionRecordOnce) {
  for (const int64_t kib : {200, 300}) {
    SCOPED_TRACE(kib);
    VolumeBuilder v(4096, 1024, 512, 4, 64);
    const auto once = RecordBuilder::AttributeListBytes({{0x80, 0, 40}, {0x80, 2, 41}, {0x80, 4, 42}});
    std::vector<uint8_t> list;
    while (list.size() < static_cast<size_t>(kib) * 1024) list.insert(list.end(), once.begin(), once.end());
    list.resize(static_cast<size_t>(kib) * 1024 / once.size() * once.size());
    const int64_t clusters = static_cast<int64_t>((list.size() + 4095) / 4096);
    for (int64_t c = 0; c < clusters; ++c)
      v.WriteCluster(300 + c, std::vector<uint8_t>(list.begin() + c * 4096,
                                                   list.begin() + std::min<int64_t>((c + 1) * 4096, list.size())));
    RecordBuilder base(1024, 0, 40);
    base.StandardInformation(T1, T1, T1, T1);
    base.NonResident(0x20, {{300, clusters}}, 0, clusters * 4096, static_cast<int64_t>(list.size()));
    base.FileName(5, u"many pieces.bin");
    base.NonResident(atData, {{100, 2}}, 0, 6 * 4096, 6 * 4096);
    v.SetRecord(40, base.Finish());
    RecordBuilder e41(1024, 0, 41, 40);
    e41.NonResident(atData, {{200, 2}}, 2, 0, 0);
    v.SetRecord(41, e41.Finish());
    RecordBuilder e42(1024, 0, 42, 40);
    e42.NonResident(atData, {{250, 2}}, 4, 0, 0);
    v.SetRecord(42, e42.Finish());
    auto fs = Open(v.Build());
    TFileEntry e;
    ASSERT_TRUE(fs->ReadMFTEntry(e, 40));
    if (kib <= 256)
      EXPECT_EQ(RunsOf(e.Runs), (std::vector<std::pair<int64_t, int64_t>>{{100, 2}, {200, 2}, {250, 2}}));
    else
      EXPECT_EQ(RunsOf(e.Runs), (std::vector<std::pair<int64_t, int64_t>>{{100, 2}}));
    ASSERT_TRUE(fs->ReadMFTEntry(e, 40));  // again: the extension records are still its own
    if (kib <= 256) EXPECT_EQ(e.Runs.PairCount(), 3);
  }
}
