// The lost-file sweep: free-unit tests, rebuilt run lists, the date/size/name filters, the sweep
// over a small volume with a made-up file type (hits, skips, default sizes, sector units, MFT
// records, range prompt, stop), the mended faults (stale details without size determination,
// sizes and skips past the end of the volume, 64-bit positions), and the pictures deleted from
// the demo image carved back whole from free space.
#include "tests/app/carvesupport.h"
#include "app/flows/search/carving.h"
#include "app/flows/results/filter.h"
#include "app/flows/search/foundfile.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <algorithm>
#include <map>

#include "app/flows/files/readfile.h"
#include "app/flows/results/collectingsink.h"
#include "platform/codepage.h"
#include "platform/drives.h"
#include "recognition/builtin.h"
#include "recognition/filedrivers.h"
#include "support/fixtures.h"
#include "support/md5.h"
#include "tests/app/flowsupport.h"
#include "volume/fat32.h"
#include "volume/stream.h"

namespace {

std::vector<std::pair<int64_t, int64_t>> RunsOf(const TFileEntry& E) {
  std::vector<std::pair<int64_t, int64_t>> out;
  for (const TPair& p : E.Runs.Items()) out.emplace_back(p.Start, p.Count);
  return out;
}

std::string Md5Of(const TFileEntry& E) {
  TMemoryStream m;
  if (!ReadGenericFile(E, m)) return "unreadable";
  return Md5Hex(m.Bytes());
}

// ---- free units, run lists, filters

class CarvingHelpers : public ::testing::Test {
protected:
  void SetUp() override { ResetFlowSettings(); }
  void TearDown() override { ResetFlowSettings(); }
  TRecordingHost Host;
};

TEST_F(CarvingHelpers, IsUnallocatedAsksByLevel) {
  TFakeVolume v(16, 4);
  v.SetUsed(3, 1);
  EXPECT_FALSE(IsUnallocated(&v, 0, 3));
  EXPECT_TRUE(IsUnallocated(&v, 0, 4));
  EXPECT_FALSE(IsUnallocated(&v, 1, 13));  // sector 13 lies in cluster 3
  EXPECT_TRUE(IsUnallocated(&v, 1, 16));
  EXPECT_TRUE(IsUnallocated(&v, 2, 3));
  Unallocated = false;
  EXPECT_TRUE(IsUnallocated(&v, 0, 3));
}

TEST_F(CarvingHelpers, GenerateUnallocatedList) {
  struct TCase {
    const char* What;
    int64_t Start, Size;
    std::vector<int64_t> Used;
    bool Sectors, AllUnits;
    std::vector<std::pair<int64_t, int64_t>> Runs;
  };
  // 64 clusters of 4096 bytes (4 sectors of 512 each... here 8).
  const TCase cases[] = {
      {"one unit", 10, 4096, {}, false, false, {{10, 1}}},
      {"nothing", 10, 0, {}, false, false, {{10, 1}}},
      {"around a used cluster", 10, 3 * 4096, {11}, false, false, {{10, 1}, {12, 2}}},
      {"start in use", 10, 3 * 4096, {10}, false, false, {}},
      {"volume ends first", 60, 10 * 4096, {}, false, false, {{60, 4}}},
      {"used units taken when all units count", 10, 3 * 4096, {11}, false, true, {{10, 3}}},
      {"sectors", 80, 1100, {11}, true, false, {{80, 3}}},
      {"sectors around a used cluster", 86, 1100, {11}, true, false, {{86, 2}, {96, 1}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TFakeVolume v(64, 8);
    for (int64_t u : c.Used) v.SetUsed(u, 1);
    Unallocated = !c.AllUnits;
    TFileEntry e;
    e.FileSystem = &v;
    e.Size = c.Size;
    e.SectorUnits = c.Sectors;
    e.Runs.Add(c.Start, 99);
    GenerateUnallocatedList(&v, e);
    EXPECT_EQ(RunsOf(e), c.Runs);
  }
}

TEST_F(CarvingHelpers, GenerateUnallocatedListStopsOnRequest) {
  TFakeVolume v(64, 8);
  v.SetUsed(12, 1);
  TFileEntry e;
  e.Size = 20 * 4096;
  e.Runs.Add(10, 1);
  Host.StopAfterPumps = 2;  // the free cluster 11, then the used cluster 12
  GenerateUnallocatedList(&v, e);
  EXPECT_EQ(RunsOf(e), (std::vector<std::pair<int64_t, int64_t>>{{10, 2}}));
}

// Finds that overlap, as a header in every unit gives them: with the stretches of one sweep,
// each unit is asked about once, however many finds cover it, and every find gets the runs it
// gets alone.
TEST_F(CarvingHelpers, OverlappingFindsAskEachUnitOnce) {
  class TCountingVolume : public TFakeVolume {
  public:
    using TFakeVolume::TFakeVolume;
    bool IsClusterUsed(int64_t Cluster) override {
      ++Asked;
      return TFakeVolume::IsClusterUsed(Cluster);
    }
    int64_t Asked = 0;
  };
  TCountingVolume v(4096, 8);
  for (int64_t u = 100; u < 4096; u += 37) v.SetUsed(u, 1);
  TUnitStretches stretches;
  for (int64_t start = 2; start < 2000; ++start) {
    if (v.Used[static_cast<size_t>(start)]) continue;
    TFileEntry shared, alone;
    shared.Size = alone.Size = 1000 * 4096;
    shared.Runs.Add(start, 1);
    alone.Runs.Add(start, 1);
    GenerateUnallocatedList(&v, shared, &stretches);
    const int64_t before = v.Asked;
    GenerateUnallocatedList(&v, alone);
    v.Asked = before;
    ASSERT_EQ(RunsOf(shared), RunsOf(alone)) << start;
  }
  EXPECT_LT(v.Asked, 3 * 4096);  // alone, each find would ask about a thousand units
}

TEST_F(CarvingHelpers, CheckSDFiltering) {
  struct TCase {
    const char* What;
    bool Dates, Sizes, Names;
    std::string Pattern;
    bool Before, Out;
  };
  const TCase cases[] = {
      {"no filter", false, false, false, "", false, false},
      {"inside every range", true, true, true, "photo", false, false},
      {"created too late", true, false, false, "", false, true},
      {"too large", false, true, false, "", false, true},
      {"name does not match", false, false, true, "letter", false, true},
      {"empty pattern tests nothing", false, false, true, "", false, false},
      {"stays filtered out", false, false, false, "", true, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    FilterByDates = c.Dates;
    FilterMinDate = 100;
    FilterMaxDate = c.What == std::string("created too late") ? 199 : 200;
    FilterBySize = c.Sizes;
    FilterMinSize = 10;
    FilterMaxSize = c.What == std::string("too large") ? 99 : 1000;
    FilterByFilename = c.Names;
    FilterFilename = c.Pattern;
    TFileEntry e;
    e.Name = u"holiday photo.jpg";
    e.CreationTime = 200;  // bounds inclusive
    e.Size = 100;
    e.FilteredOut = c.Before;
    TSGrepStr matcher;
    CheckSDFiltering(e, matcher);
    EXPECT_EQ(e.FilteredOut, c.Out);
  }
}

TEST_F(CarvingHelpers, SweepRange) {
  TFakeVolume v(100, 8);
  v.Disk->FirstCluster = 2;
  v.Disk->FirstDataSector = 40;
  int64_t unit, first, end;
  ASSERT_TRUE(SweepRange(*v.Disk, 0, unit, first, end));
  EXPECT_EQ(std::make_tuple(unit, first, end), std::make_tuple(int64_t(4096), int64_t(2), int64_t(100)));
  ASSERT_TRUE(SweepRange(*v.Disk, 1, unit, first, end));
  EXPECT_EQ(std::make_tuple(unit, first, end), std::make_tuple(int64_t(512), int64_t(40), int64_t(800)));
  EXPECT_FALSE(SweepRange(*v.Disk, 2, unit, first, end));
  EXPECT_EQ(unit, 0);
  // A FAT volume's TotalClusters is its highest cluster number: the sweep runs through it.
  v.Disk->FileSystemType = fsFAT16;
  ASSERT_TRUE(SweepRange(*v.Disk, 0, unit, first, end));
  EXPECT_EQ(std::make_tuple(first, end), std::make_tuple(int64_t(2), int64_t(101)));
}

// ---- the sweep over a small volume

class SweepTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetFlowSettings();
    auto d = std::make_unique<TFakeDriver>();
    Driver = d.get();
    Drivers.Register(std::move(d));
    Ctx.Drivers = &Drivers;
    Ctx.Results = &Sink;
    Ctx.FilesFound = &FilesFound;
    Ctx.ForbiddenDrives = &Forbidden;
  }
  void TearDown() override { ResetFlowSettings(); }

  // A volume of 256 clusters of 512 bytes, all free, its device and result group known.
  std::unique_ptr<TFakeVolume> Volume(int64_t Clusters = 256, uint32_t Spc = 1) {
    auto v = std::make_unique<TFakeVolume>(Clusters, Spc);
    Sink.AddRootNode(v.get(), u"T:", 3);
    Sink.AddSubNode(v.get(), u"検索結果", 78);
    return v;
  }
  // A fake file of Size bytes at byte Offset.
  static void PutFile(TFakeVolume& V, int64_t Offset, uint32_t Size) {
    V.Put(Offset, "FAKE");
    V.Put32(Offset + 4, Size);
  }
  std::vector<int64_t> Starts() const {
    std::vector<int64_t> out;
    for (const TFileEntry& e : Sink.Files) out.push_back(e.StartPosition);
    return out;
  }

  TRecordingHost Host;
  TFileDrivers Drivers;
  TFakeDriver* Driver = nullptr;
  TCollectingSink Sink{&Drivers};
  int32_t FilesFound = 0;
  QStringList Forbidden;
  TSearchContext Ctx;
};

TEST_F(SweepTest, HitBecomesALostFileAndItsUnitsAreSkipped) {
  auto v = Volume();
  PutFile(*v, 10 * 512, 1500);  // 3 clusters
  PutFile(*v, 11 * 512, 100);   // inside the first file: not examined
  PutFile(*v, 13 * 512, 512);   // one cluster: skips nothing
  PutFile(*v, 14 * 512, 100);
  TLostFileSearch(Ctx).SearchLostGeneric(v.get());
  ASSERT_EQ(Starts(), (std::vector<int64_t>{10, 13, 14}));
  const TFileEntry& e = Sink.Files[0];
  EXPECT_EQ(e.Kind, fkLostCluster);
  EXPECT_FALSE(e.SectorUnits);
  EXPECT_EQ(e.Size, 1500);
  EXPECT_EQ(e.DriverIndex, 1);
  EXPECT_EQ(e.Extension, u"fak");
  EXPECT_EQ(e.ImageIndex, 12);
  EXPECT_EQ(e.Name, u"Recovered_Fake_1");
  EXPECT_EQ(RunsOf(e), (std::vector<std::pair<int64_t, int64_t>>{{10, 3}}));
  EXPECT_EQ(e.Information.ValueOf("Kind"), "fake");
  EXPECT_EQ(e.Information.ValueOf("Cluster"), "10");
  EXPECT_EQ(RunsOf(Sink.Files[1]), (std::vector<std::pair<int64_t, int64_t>>{{13, 1}}));
  EXPECT_EQ(Sink.Files[2].Name, u"Recovered_Fake_3");
  EXPECT_EQ(FilesFound, 3);
  EXPECT_EQ(Forbidden, QStringList{"T:"});
  EXPECT_TRUE(Host.Logged("Starting search of Lost Files on drive T:\\"));
  EXPECT_TRUE(Host.Logged("Completed search of drive T:"));
}

TEST_F(SweepTest, UsedClustersAreNotExaminedUnlessAllUnitsAre) {
  auto v = Volume();
  PutFile(*v, 20 * 512, 100);
  v->SetUsed(20, 1);
  TLostFileSearch sweep(Ctx);
  sweep.SearchLostGeneric(v.get());
  EXPECT_TRUE(Sink.Files.empty());
  EXPECT_EQ(sweep.UnitsExamined, 255);
  Unallocated = false;
  sweep.SearchLostGeneric(v.get());
  EXPECT_EQ(Starts(), (std::vector<int64_t>{20}));
}

TEST_F(SweepTest, WithoutSkipFoundOnlyTheSkipSettingSkips) {
  auto v = Volume();
  Driver->SkipFound = false;
  Driver->Info.MaxSize = 4 * 512;
  PutFile(*v, 10 * 512, 1500);
  PutFile(*v, 12 * 512, 100);
  PutFile(*v, 14 * 512, 100);
  TLostFileSearch(Ctx).SearchLostGeneric(v.get());
  EXPECT_EQ(Starts(), (std::vector<int64_t>{10, 12, 14}));
  Sink.Files.clear();
  SkipFilesize = true;  // skips MaxSize: 4 units
  TLostFileSearch(Ctx).SearchLostGeneric(v.get());
  EXPECT_EQ(Starts(), (std::vector<int64_t>{10, 14}));
}

TEST_F(SweepTest, DefaultSizeWithoutSizeDetermination) {
  auto v = Volume(512, 8);  // 4096-byte clusters
  PutFile(*v, 10 * 4096, 100);
  // What an earlier analysis left in the driver.
  Driver->SubIndex = 3;
  Driver->Details.AddString("Stale", "from another file");
  DetermineFilesize = false;
  DefaultFileSize = 1;
  TLostFileSearch(Ctx).SearchLostGeneric(v.get());
  ASSERT_EQ(Sink.Files.size(), 1u);
  const TFileEntry& e = Sink.Files[0];
  EXPECT_EQ(e.Size, 1048576);
  EXPECT_EQ(RunsOf(e), (std::vector<std::pair<int64_t, int64_t>>{{10, 256}}));
  EXPECT_EQ(e.SubDriverIndex, 0);
  EXPECT_EQ(e.Information.ValueOf("Stale"), "");
  EXPECT_EQ(e.Information.ValueOf("Cluster"), "10");
  EXPECT_EQ(Driver->Analyses, 0);
}

// A size field of junk: the file ends at the end of the volume, or where the next file found
// begins, and the sweep passes over no more than the driver could see.
TEST_F(SweepTest, SizesAndSkipsEndAtTheVolumeAndTheWindow) {
  auto v = Volume();
  PutFile(*v, 10 * 512, 0xFFFFFFF0u);
  TLostFileSearch(Ctx).SearchLostGeneric(v.get());
  ASSERT_EQ(Starts(), (std::vector<int64_t>{10}));
  EXPECT_EQ(Sink.Files[0].Size, (256 - 10) * 512);
  Sink.Files.clear();
  PutFile(*v, 200 * 512, 100);
  TLostFileSearch(Ctx).SearchLostGeneric(v.get());
  ASSERT_EQ(Starts(), (std::vector<int64_t>{10, 200}));
  EXPECT_EQ(Sink.Files[0].Size, (200 - 10) * 512);
  EXPECT_EQ(RunsOf(Sink.Files[0]), (std::vector<std::pair<int64_t, int64_t>>{{10, 190}}));
  // 64 KiB window of 512-byte units: the next 127 free units are passed over.
  Sink.Files.clear();
  PutFile(*v, 137 * 512, 100);
  PutFile(*v, 138 * 512, 100);
  TLostFileSearch(Ctx).SearchLostGeneric(v.get());
  EXPECT_EQ(Starts(), (std::vector<int64_t>{10, 138, 200}));
}

TEST_F(SweepTest, SectorSweepCountsSectors) {
  auto v = Volume(64, 4);
  v->SetUsed(3, 1);  // sectors 12..15
  PutFile(*v, 9 * 512, 1100);  // 3 sectors, the third in cluster 2
  PutFile(*v, 14 * 512, 100);  // in use
  Level = 1;
  TLostFileSearch(Ctx).SearchLostGeneric(v.get());
  ASSERT_EQ(Starts(), (std::vector<int64_t>{9}));
  const TFileEntry& e = Sink.Files[0];
  EXPECT_EQ(e.Kind, fkLostSector);
  EXPECT_TRUE(e.SectorUnits);
  EXPECT_EQ(RunsOf(e), (std::vector<std::pair<int64_t, int64_t>>{{9, 3}}));
  EXPECT_EQ(Md5Of(e), Md5Hex(std::vector<uint8_t>(v->Data.begin() + 9 * 512, v->Data.begin() + 9 * 512 + 1100)));
}

TEST_F(SweepTest, MFTRecordHitKeepsItsOwnRuns) {
  // The MFT-record driver: "FILE" at 0; its analysis fills the record below.
  class TRecordDriver : public TFakeDriver {
  public:
    TRecordDriver() {
      Info.Name = "NTFS File Record";
      Info.ShortName = "MFT";
      Info.Selected = false;
    }
    bool Identify(bool) override {
      char magic[4] = {};
      return ReadAt(0, magic, 4) && std::memcmp(magic, "FILE", 4) == 0;
    }
    bool Analyse(bool) override {
      FoundSize = 1024;
      return true;
    }
  };
  auto d = std::make_unique<TRecordDriver>();
  TRecordDriver* record = d.get();
  Drivers.Register(std::move(d));
  TFileEntry found;
  found.Name = u"report.doc";
  found.RecordNumber = 77;
  found.Size = 9000;
  found.AllocatedSize = 8192;
  found.Runs.Add(5, 2);
  Ctx.NTFileDriver = record;
  Ctx.NTFileEntry = &found;
  auto v = Volume(64, 4);
  v->Put(17 * 512, "FILE");
  SectorScanMode = true;
  TLostFileSearch(Ctx).SearchLostGeneric(v.get());
  EXPECT_EQ(Level, 1);
  EXPECT_TRUE(record->Info.Selected);
  ASSERT_EQ(Sink.Files.size(), 1u);
  const TFileEntry& e = Sink.Files[0];
  EXPECT_EQ(e.Kind, fkLostSector);
  EXPECT_FALSE(e.SectorUnits);
  EXPECT_EQ(e.Name, u"report.doc");
  EXPECT_EQ(e.Size, 8192);
  EXPECT_EQ(e.StartPosition, 17);
  EXPECT_EQ(e.DriverIndex, 2);
  EXPECT_EQ(RunsOf(e), (std::vector<std::pair<int64_t, int64_t>>{{5, 2}}));
  EXPECT_TRUE(Host.Logged("Found MFT 77 at 17 called report.doc"));
  // Outside sector-scan mode the record driver is switched off.
  SectorScanMode = false;
  TLostFileSearch(Ctx).SearchLostGeneric(v.get());
  EXPECT_FALSE(record->Info.Selected);
}

TEST_F(SweepTest, PromptedRangeIsSwept) {
  auto v = Volume();
  for (int64_t c : {50, 120, 180}) PutFile(*v, c * 512, 100);
  PromptforStart = true;
  int64_t askedFirst = -1, askedEnd = -1;
  Ctx.AskRange = [&](int64_t& First, int64_t& End) {
    askedFirst = First;
    askedEnd = End;
    First = 100;
    End = 180;
    return true;
  };
  TLostFileSearch(Ctx).SearchLostGeneric(v.get());
  EXPECT_EQ(askedFirst, 0);
  EXPECT_EQ(askedEnd, 256);
  EXPECT_EQ(Starts(), (std::vector<int64_t>{120}));
}

// Positions past 2^32: the sweep and the found file keep the whole number.
TEST_F(SweepTest, PositionsAre64Bit) {
  class THuge : public TFakeVolume {
  public:
    THuge() : TFakeVolume(1, 1) {
      Disk->TotalClusters = int64_t(1) << 34;
      Disk->TotalSectors = Disk->TotalClusters;
    }
    bool ReadSector(void* Buffer, int64_t Sector) override {
      std::memset(Buffer, 0, 512);
      if (Sector == Hit) std::memcpy(Buffer, "FAKE\x00\x02\x00\x00", 8);  // 512 bytes
      return true;
    }
    bool ReadCluster(void* Buffer, int64_t Cluster) override { return ReadSector(Buffer, Cluster); }
    bool IsClusterUsed(int64_t) override { return false; }
    int64_t Hit = (int64_t(1) << 32) + 12;
  } v;
  Sink.AddRootNode(&v, u"T:", 3);
  Sink.AddSubNode(&v, u"検索結果", 78);
  PromptforStart = true;
  Ctx.AskRange = [&](int64_t& First, int64_t& End) {
    First = (int64_t(1) << 32) + 10;
    End = First + 10;
    return true;
  };
  TLostFileSearch(Ctx).SearchLostGeneric(&v);
  ASSERT_EQ(Sink.Files.size(), 1u);
  EXPECT_EQ(Sink.Files[0].StartPosition, v.Hit);
  EXPECT_EQ(RunsOf(Sink.Files[0]), (std::vector<std::pair<int64_t, int64_t>>{{v.Hit, 1}}));
  EXPECT_EQ(Sink.Files[0].Information.ValueOf("Cluster"), std::to_string(v.Hit));
  TMemoryStream m;
  ASSERT_TRUE(ReadGenericFile(Sink.Files[0], m));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.Memory()), 4), "FAKE");
}

TEST_F(SweepTest, FiltersMarkButKeepTheFile) {
  auto v = Volume();
  PutFile(*v, 10 * 512, 100);
  PutFile(*v, 20 * 512, 5000);
  FilterBySize = true;
  FilterMinSize = 0;
  FilterMaxSize = 1000;
  TLostFileSearch(Ctx).SearchLostGeneric(v.get());
  ASSERT_EQ(Sink.Files.size(), 2u);
  EXPECT_FALSE(Sink.Files[0].FilteredOut);
  EXPECT_TRUE(Sink.Files[1].FilteredOut);
  EXPECT_EQ(FilesFound, 1);
}

TEST_F(SweepTest, StopEndsTheSweepAndKeepsWhatWasFound) {
  auto v = Volume(4096, 1);
  for (int64_t c = 10; c < 4096; c += 10) PutFile(*v, c * 512, 100);
  Host.StopAfterPumps = 1000;
  TLostFileSearch sweep(Ctx);
  sweep.SearchLostGeneric(v.get());
  EXPECT_TRUE(SearchAborted);
  EXPECT_GT(Sink.Files.size(), 0u);
  EXPECT_LT(Sink.Files.size(), 409u);
  // Nothing after the stop: every unit examined lies before the last pump's position.
  EXPECT_LE(sweep.UnitsExamined, Host.Pumps);
  EXPECT_EQ(Sink.Files.back().StartPosition / 10 * 10, Sink.Files.back().StartPosition);
  EXPECT_TRUE(Host.Logged("Completed search of drive T:"));
}

TEST_F(SweepTest, NothingIsSweptWithoutAUnit) {
  auto v = Volume();
  PutFile(*v, 10 * 512, 100);
  Level = 2;
  TLostFileSearch sweep(Ctx);
  sweep.SearchLostGeneric(v.get());
  EXPECT_TRUE(Sink.Files.empty());
  EXPECT_EQ(sweep.UnitsExamined, 0);
  EXPECT_TRUE(Host.Logged("Completed search of drive T:"));
}

// ---- real drivers on a small volume

class RealDriverSweep : public ::testing::Test {
protected:
  void SetUp() override {
    ResetFlowSettings();
    RegisterBuiltInDrivers(Drivers);
    Drivers.SortByPriority();
    Ctx.Drivers = &Drivers;
    Ctx.Results = &Sink;
    Sink.AddRootNode(&V, u"T:", 3);
    Sink.AddSubNode(&V, u"検索結果", 78);
  }
  void TearDown() override { ResetFlowSettings(); }
  void Put(int64_t Cluster, const std::vector<unsigned char>& Bytes) {
    ASSERT_FALSE(Bytes.empty());
    V.Put(Cluster * 4096, std::string(Bytes.begin(), Bytes.end()));
  }
  std::string TypeOf(const TFileEntry& E) const {
    TDriverInformation info;
    Drivers.GetInfo(E.DriverIndex, E.SubDriverIndex, info);
    return info.ShortName;
  }

  TRecordingHost Host;
  TFakeVolume V{1024, 8};  // 4 MiB of 4096-byte clusters
  TFileDrivers Drivers;
  TCollectingSink Sink{&Drivers};
  TSearchContext Ctx;
};

// Without size determination a JPEG keeps the sub-type of its own header, not the one of the
// file analysed before it.
TEST_F(RealDriverSweep, UnanalysedJpegHitsKeepTheirHeadersSubType) {
  Put(10, FixtureBytes("pictures/exif-mm.jpg"));
  Put(100, FixtureBytes("pictures/jfif-cjpeg.jpg"));
  Put(200, FixtureBytes("pictures/exif-ii.jpg"));
  TLostFileSearch(Ctx).SearchLostGeneric(&V);  // analysed: the driver last saw a camera file
  ASSERT_EQ(Sink.Files.size(), 3u);
  Sink.Files.clear();
  DetermineFilesize = false;
  TLostFileSearch(Ctx).SearchLostGeneric(&V);
  ASSERT_EQ(Sink.Files.size(), 3u);
  const std::vector<std::pair<int64_t, std::string>> want = {
      {10, "JPEG Digital Camera"}, {100, "JPEG"}, {200, "JPEG Digital Camera"}};
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(Sink.Files[i].StartPosition, want[i].first);
    EXPECT_EQ(TypeOf(Sink.Files[i]), want[i].second) << i;
    EXPECT_EQ(Sink.Files[i].SubDriverIndex, want[i].second == "JPEG" ? 1 : 2) << i;
  }
}

// A driver that answers True with a size of no bytes (a GIF header with neither trailer nor
// 00 3B pair) gives no lost file; a real GIF after it still does.
TEST_F(RealDriverSweep, AFindOfNoBytesIsNotListed) {
  std::vector<unsigned char> gif = {'G', 'I', 'F', '8', '9', 'a', 4, 0, 4, 0, 0, 0, 0};
  gif.resize(600, 0x2C);
  for (int32_t i = 1; i <= Drivers.Count(); ++i) Drivers.Driver(i)->Info.Selected = true;
  Put(20, FixtureBytes("pictures/gif-im-89a.gif"));
  Put(1020, gif);  // nothing but zeros behind it up to the end of the volume
  TLostFileSearch(Ctx).SearchLostGeneric(&V);
  ASSERT_EQ(Sink.Files.size(), 1u);
  EXPECT_EQ(Sink.Files[0].StartPosition, 20);
}

// ---- pictures longer than their driver's window; free space full of false headers

class PictureSweep : public ::testing::Test {
protected:
  void SetUp() override {
    ResetFlowSettings();
    RegisterBuiltInDrivers(Drivers);
    Drivers.SortByPriority();
    Ctx.Drivers = &Drivers;
    Ctx.Results = &Sink;
  }
  void TearDown() override { ResetFlowSettings(); }
  void Sweep(TGenericFileSystem& V) {
    Sink.AddRootNode(&V, u"T:", 3);
    Sink.AddSubNode(&V, u"検索結果", 78);
    TLostFileSearch(Ctx).SearchLostGeneric(&V);
  }
  std::vector<int64_t> Starts() const {
    std::vector<int64_t> out;
    for (const TFileEntry& e : Sink.Files) out.push_back(e.StartPosition);
    return out;
  }
  // Only the drivers named take part.
  void SelectOnly(std::initializer_list<std::string> Names) {
    for (int32_t i = 1; i <= Drivers.Count(); ++i) {
      TFileDriver* d = Drivers.Driver(i);
      d->Info.Selected = std::find(Names.begin(), Names.end(), d->Info.Name) != Names.end();
      for (int32_t j = 1; j <= d->SubDriverCount(); ++j) d->SubDriver(j)->Info.Selected = d->Info.Selected;
    }
  }
  // A picture of seeded noise (which no coder can shrink) in Format.
  static std::string NoisePicture(int Width, int Height, const char* Format, int Quality) {
    QImage image(Width, Height, QImage::Format_RGB32);
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (int y = 0; y < Height; ++y) {
      auto* line = reinterpret_cast<uint32_t*>(image.scanLine(y));
      for (int i = 0; i < Width; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        line[i] = static_cast<uint32_t>(x) | 0xFF000000u;
      }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, Format, Quality)) return {};
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
  }

  TRecordingHost Host;
  TFileDrivers Drivers;
  TCollectingSink Sink{&Drivers};
  TSearchContext Ctx;
};

// A JPEG of about 12 MB and a PNG of about 5 MB, well past their drivers' windows (5 MiB and
// 1 MiB), come back byte for byte.
TEST_F(PictureSweep, PicturesLongerThanTheirWindowAreCarvedWhole) {
  const std::string jpeg = NoisePicture(2600, 2400, "JPG", 100);
  const std::string png = NoisePicture(1300, 1300, "PNG", -1);
  ASSERT_GT(jpeg.size(), 12000000u);
  ASSERT_GT(png.size(), 5000000u);
  const int64_t jpegAt = 10, pngAt = jpegAt + static_cast<int64_t>(jpeg.size()) / 4096 + 5;
  TFakeVolume v(pngAt + static_cast<int64_t>(png.size()) / 4096 + 20, 8);
  v.Put(jpegAt * 4096, jpeg);
  v.Put(pngAt * 4096, png);
  Sweep(v);
  std::map<int64_t, const TFileEntry*> at;
  for (const TFileEntry& e : Sink.Files) at[e.StartPosition] = &e;
  for (const auto& [start, bytes] : {std::pair<int64_t, const std::string*>{jpegAt, &jpeg}, {pngAt, &png}}) {
    SCOPED_TRACE(start);
    ASSERT_TRUE(at.count(start));
    const TFileEntry& e = *at[start];
    EXPECT_EQ(e.Size, static_cast<int64_t>(bytes->size()));
    TMemoryStream m;
    ASSERT_TRUE(ReadGenericFile(e, m));
    EXPECT_TRUE(m.Bytes() == std::vector<uint8_t>(bytes->begin(), bytes->end()));
  }
}

// A volume of 4,096 sectors that counts the sectors read.
class TSectorCountingVolume : public TFakeVolume {
public:
  TSectorCountingVolume() : TFakeVolume(4096, 1) {}
  bool ReadSector(void* Buffer, int64_t Sector) override {
    ++SectorReads;
    return TFakeVolume::ReadSector(Buffer, Sector);
  }
  int64_t SectorReads = 0;
};

// Every sector of the free space starts with a picture header and no picture ends anywhere:
// each candidate's end scan goes on from where the last one stopped, so the sweep reads each
// sector a few times, not once per candidate before it.
TEST_F(PictureSweep, FalseHeadersInEverySectorCostLinearTime) {
  std::string jfif("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00"
                   "\xFF\xDB\x00\x43\x00", 25);
  for (int i = 1; i <= 64; ++i) jfif += static_cast<char>(i);
  std::string png("\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR\x00\x00\x02\x80\x00\x00\x01\xE0"
                  "\x08\x02\x00\x00\x00\x12\x34\x56\x78", 33);
  for (const std::string* header : {&jfif, &png}) {
    SCOPED_TRACE(header == &jfif ? "JPEG" : "PNG");
    TSectorCountingVolume v;
    for (int64_t s = 0; s < v.Disk->TotalSectors; ++s) v.Put(s * 512, *header);
    Sweep(v);
    EXPECT_TRUE(Sink.Files.empty());
    EXPECT_LT(v.SectorReads, 100 * v.Disk->TotalSectors);
  }
}

// A PDF header in every sector (no end marker anywhere), a TIFF header in every sector whose
// directory names strip tables of 65,535 strips that start at the header itself, and a Canon
// raw header in every sector: each candidate's search reads only what no earlier candidate's
// read, so the sweep reads each sector a few times, not once per candidate before it.
TEST_F(PictureSweep, DocumentTiffAndRawHeadersInEverySectorCostLinearTime) {
  std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n";
  std::string tiff("II*\0\x08\0\0\0", 8);
  tiff += std::string("\x28\0", 2);  // 40 entries
  for (int k = 0; k < 40; ++k) {
    tiff += k % 2 == 0 ? std::string("\x11\x01\x04\0", 4) : std::string("\x17\x01\x04\0", 4);
    tiff += std::string("\xFF\xFF\0\0\0\0\0\0", 8);  // 65,535 values at offset 0
  }
  tiff += std::string(4, '\0');
  std::string crw("II\x1A\0\0\0HEAPCCDR", 14);
  int32_t index = 0, sub = 0;
  Drivers.FindByName("CRW Driver", index, sub);
  ASSERT_GT(index, 0);
  Drivers.Driver(index)->Info.Selected = true;
  for (const std::string* header : {&pdf, &tiff, &crw}) {
    SCOPED_TRACE(header == &pdf ? "PDF" : header == &tiff ? "TIFF" : "CRW");
    Sink.Files.clear();
    TSectorCountingVolume v;
    for (int64_t s = 0; s < v.Disk->TotalSectors; ++s) v.Put(s * 512, *header);
    Sweep(v);
    // The first picture spans the sectors behind it: the headers there are part of it.
    if (header == &tiff) EXPECT_EQ(Sink.Files.size(), 1u);
    else EXPECT_TRUE(Sink.Files.empty());
    EXPECT_LT(v.SectorReads, 100 * v.Disk->TotalSectors);
  }
}

// Canon raw headers at the start of each of the first 256 sectors of a volume of random bytes:
// no candidate's search for the file's end goes past the next header, so the sweep reads each
// sector a few times, not once per candidate before it.
TEST_F(PictureSweep, RawHeadersAmongRandomBytesCostLinearTime) {
  SelectOnly({"CRW Driver"});
  TSectorCountingVolume v;
  std::string noise(static_cast<size_t>(v.Disk->TotalSectors) * 512, '\0');
  uint64_t x = 0x2545F4914F6CDD1Dull;
  for (char& c : noise) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    c = static_cast<char>(x >> 24);
  }
  v.Put(0, noise);
  for (int64_t s = 0; s < 256; ++s) v.Put(s * 512, std::string("II\x1A\0\0\0HEAPCCDR", 14));
  Sweep(v);
  EXPECT_TRUE(Sink.Files.empty());
  EXPECT_LT(v.SectorReads, 100 * v.Disk->TotalSectors);
}

// Sizes only claimed: a bitmap whose header claims more than the file holds, the fixed size of
// a gzip file. A text found inside the first bitmap is listed behind it and leaves it whole
// (its own bytes hold it: it may be part of the picture); a second bitmap header inside it
// ends it there; that one ends where the first gzip file begins, which ends where the next
// begins; the last, nothing found behind it, ends with the volume. The keyword search, which
// reads each find's window, changes none of it.
TEST_F(PictureSweep, ClaimedSizesEndWhereTheNextClaimBegins) {
  SelectOnly({"BMP Driver", "TEXT Driver", "GZIP Driver"});
  std::string bmp("BM\0\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0", 18);
  bmp += std::string("\x80\0\0\0\x64\0\0\0\x01\0\x18\0", 12);
  bmp.resize(54, '\0');
  auto sized = [&](uint32_t Size) {
    std::string b = bmp;
    for (int i = 0; i < 4; ++i) b[2 + i] = static_cast<char>(Size >> (8 * i));
    return b;
  };
  const std::string gzip("\x1F\x8B\x08\0\0\x60\x8C\x5A\0\x03", 10);
  std::string text;
  for (int i = 0; i < 4; ++i) text += "A line of text inside the picture's pixels, as rows of pale grey can be.\n";
  TFakeVolume v(256, 1);
  v.Put(10 * 512, sized(100 * 512));
  v.Put(30 * 512, text);
  v.Put(60 * 512, sized(0xFFFFFFFFu));
  v.Put(150 * 512, gzip);
  v.Put(160 * 512, gzip);
  for (const bool keyword : {false, true}) {
    SCOPED_TRACE(keyword ? "keyword" : "no keyword");
    FilterByKeyword = keyword;
    FilterKeyword = "zebra";
    Drivers.SetSearchText(FilterKeyword);
    Sink.Files.clear();
    Sweep(v);
    ASSERT_EQ(Starts(), (std::vector<int64_t>{10, 30, 60, 150, 160}));
    EXPECT_EQ(Sink.TypeName(Sink.Files[0]), "Bmp");
    EXPECT_EQ(Sink.Files[0].Size, (60 - 10) * 512);
    EXPECT_EQ(RunsOf(Sink.Files[0]), (std::vector<std::pair<int64_t, int64_t>>{{10, 50}}));
    EXPECT_EQ(Sink.TypeName(Sink.Files[1]), "Text");
    EXPECT_EQ(Sink.Files[2].Size, (150 - 60) * 512);
    EXPECT_EQ(Sink.Files[3].Size, (160 - 150) * 512);
    EXPECT_EQ(Sink.Files[4].Size, (256 - 160) * 512);
  }
  FilterByKeyword = false;
  // Alone, the first bitmap keeps the size its header claims.
  for (int64_t at : {60, 150, 160}) v.Put(at * 512, std::string(54, '\0'));
  Sink.Files.clear();
  Sweep(v);
  ASSERT_EQ(Starts(), (std::vector<int64_t>{10, 30}));
  EXPECT_EQ(Sink.Files[0].Size, 100 * 512);
}

// A TIFF whose strip offsets and byte counts are one table of the same bytes: both are read
// from free space, though the second one's bytes were just read as the first.
TEST_F(PictureSweep, ATiffWhoseStripTablesShareTheirBytesIsSizedFromBoth) {
  std::string tiff("II*\0\x08\0\0\0\x02\0", 10);
  tiff += std::string("\x11\x01\x04\0\x64\0\0\0\0\x02\0\0", 12);  // 100 offsets at 512
  tiff += std::string("\x17\x01\x04\0\x64\0\0\0\0\x02\0\0", 12);  // 100 counts at 512
  tiff += std::string(4, '\0');
  tiff.resize(512, '\0');
  for (int i = 0; i < 100; ++i) tiff += std::string("\0\x04\0\0", 4);  // 1,024 each
  TFakeVolume v(64, 1);
  v.Put(10 * 512, tiff);
  Sweep(v);
  std::map<int64_t, const TFileEntry*> at;
  for (const TFileEntry& e : Sink.Files) at[e.StartPosition] = &e;
  ASSERT_TRUE(at.count(10));
  EXPECT_EQ(at[10]->Size, 2048);
}

// ---- the demo image: the pictures deleted whole come back from free space

struct TDemoFile {
  std::string Path;
  int64_t Size;
  std::string Md5;
};

class DemoImageSweep : public ::testing::TestWithParam<int> {
protected:
  void SetUp() override {
    ResetFlowSettings();
    Image = FixturePath("demo.img");
    if (Image.empty()) GTEST_SKIP() << "demo.img not present";
    for (const TManifestLine& m : ReadManifest(FixturePath("demo.manifest.txt"), false))
      if (m.State == "deleted") Deleted.push_back({m.Path, m.Size, m.Md5});
    PrepareFixtureDrive(Drivers, Image);
  }
  void TearDown() override {
    ClearDriveMappings();
    ResetFlowSettings();
  }
  std::string Image;
  std::vector<TDemoFile> Deleted;
  TRecordingHost Host;
  TFileDrivers Drivers;
};

TEST_P(DemoImageSweep, PicturesDeletedWholeAreCarved) {
  Level = static_cast<uint8_t>(GetParam());
  TFatSweep sweep(Drivers);
  ASSERT_TRUE(sweep.Run());
  TCollectingSink& sink = sweep.Sink;

  std::map<std::string, const TFileEntry*> byMd5;
  for (const TFileEntry& e : sink.Files) {
    EXPECT_EQ(e.Kind, Level == 1 ? fkLostSector : fkLostCluster);
    byMd5[Md5Of(e)] = &e;
  }
  int pictures = 0;
  for (const TDemoFile& f : Deleted) {
    const std::string ext = f.Path.substr(f.Path.rfind('.') + 1);
    if (ext != "jpg" && ext != "png") continue;
    ++pictures;
    SCOPED_TRACE(f.Path);
    auto it = byMd5.find(f.Md5);
    ASSERT_NE(it, byMd5.end());
    const TFileEntry& e = *it->second;
    EXPECT_EQ(e.Size, f.Size);
    EXPECT_EQ(WideToUtf8(e.Extension), ext);
    TDriverInformation info;
    Drivers.GetInfo(e.DriverIndex, e.SubDriverIndex, info);
    EXPECT_EQ(info.Extension, ext);
    EXPECT_EQ(sink.TypeName(e), info.ShortName);
    EXPECT_EQ(WideToUtf8(e.Name).rfind("Recovered_", 0), 0u);
  }
  EXPECT_EQ(pictures, 5);
}

INSTANTIATE_TEST_SUITE_P(ClustersAndSectors, DemoImageSweep, ::testing::Values(0, 1));

// ---- the last cluster of a FAT volume

// A PNG at the start of the highest-numbered cluster of a FAT12, FAT16 and FAT32 volume is
// found there whole, by cluster and by sector; the progress bar ends with the volume's last
// cluster.
class LastClusterSweep : public ::testing::TestWithParam<std::tuple<const char*, int>> {
protected:
  void SetUp() override { ResetFlowSettings(); }
  void TearDown() override {
    ClearDriveMappings();
    ResetFlowSettings();
  }
  TRecordingHost Host;
  TFileDrivers Drivers;
};

TEST_P(LastClusterSweep, APictureInTheLastClusterIsFound) {
  const std::string image = std::get<0>(GetParam());
  Level = static_cast<uint8_t>(std::get<1>(GetParam()));
  std::vector<std::string> row;
  for (const auto& r : ReadManifestRows(FixturePath("lastcluster/lastcluster.manifest.txt")))
    if (r[0] == image) row = r;
  ASSERT_EQ(row.size(), 5u);
  const int64_t last = std::stoll(row[1]), offset = std::stoll(row[2]), size = std::stoll(row[3]);
  PrepareFixtureDrive(Drivers, FixturePath("lastcluster/" + image));
  for (int32_t i = 1; i <= Drivers.Count(); ++i)
    if (Drivers.Driver(i)->Listed) Drivers.Driver(i)->Info.Selected = true;
  TFatSweep sweep(Drivers);
  ASSERT_TRUE(sweep.Run());
  EXPECT_EQ(sweep.Fs.Disk->LastUnit(false), last);
  if (Level == 0) EXPECT_EQ(Host.ProgressHigh, last + 1);
  std::vector<const TFileEntry*> pictures;
  for (const TFileEntry& e : sweep.Sink.Files)
    if (e.Extension == u"png") pictures.push_back(&e);
  ASSERT_EQ(pictures.size(), 1u);
  const TFileEntry& e = *pictures[0];
  EXPECT_EQ(e.StartPosition, Level == 0 ? last : offset / 512);
  EXPECT_EQ(e.Size, size);
  EXPECT_EQ(Md5Of(e), row[4]);
}

INSTANTIATE_TEST_SUITE_P(FatTypes, LastClusterSweep,
                         ::testing::Combine(::testing::Values("fat12.img", "fat16.img", "fat32.img"),
                                            ::testing::Values(0, 1)),
                         [](const auto& Info) {
                           std::string name = std::get<0>(Info.param);
                           name = name.substr(0, name.find('.'));
                           return name + (std::get<1>(Info.param) == 0 ? "Clusters" : "Sectors");
                         });

}  // namespace
