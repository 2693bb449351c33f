// The partition analysis after a format: the votes, the boot-sector bonus, the threshold, the
// cluster size, runs moved into a partition; the flow over the rows of one drive only (other
// drives, deleted files and earlier rebuilt files stay); a real disk that held NTFS and was
// quick-formatted as FAT32, rebuilt under "Recovered Partition 0" with its names, folders and
// bytes; and old records whose names would climb out of the save folder.
#include "app/flows/search/analysis.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>

#include "app/flows/files/readfile.h"
#include "app/flows/results/collectingsink.h"
#include "app/flows/search/carving.h"
#include "app/flows/search/deletedsearch.h"
#include "platform/codepage.h"
#include "platform/drives.h"
#include "recognition/builtin.h"
#include "recognition/filedrivers.h"
#include "recognition/system/ntfile.h"
#include "support/fixtures.h"
#include "support/md5.h"
#include "support/ntfsimage.h"
#include "tests/app/flowsupport.h"
#include "volume/fat32.h"
#include "volume/mftrecord.h"
#include "volume/presentvolumes.h"
#include "volume/stream.h"

namespace {

using Runs = std::vector<std::pair<int64_t, int64_t>>;

Runs RunsOf(const TPairList& L) {
  Runs out;
  for (const TPair& p : L.Items()) out.emplace_back(p.Start, p.Count);
  return out;
}

// An old file record as the sweep lists it.
TFileEntry Record(const std::u16string& Name, int64_t Size, int64_t Allocated, const Runs& R,
                  int64_t FoundAt = 100) {
  TFileEntry e;
  e.Name = Name;
  e.Extension = NameExtension(Name);
  e.Size = Size;
  e.AllocatedSize = Allocated;
  e.Resident = R.empty();
  for (auto [s, c] : R) e.Runs.Add(s, c);
  e.Kind = fkLostSector;
  e.StartPosition = FoundAt;
  return e;
}

// A lost file of the sweep found at sector At.
TFileEntry Lost(int32_t Driver, int64_t Size, int64_t At) {
  TFileEntry f;
  f.DriverIndex = Driver;
  f.Size = Size;
  f.Extension = u"fak";
  f.Kind = fkLostSector;
  f.StartPosition = At;
  f.SectorUnits = true;
  f.Runs.Add(At, (Size + 511) / 512);
  return f;
}

// ---- the steps

TEST(AnalysisSteps, Votes) {
  struct Case {
    const char* what;
    TFileEntry record;
    int64_t lostSize, lostAt;
    int64_t start, weight;  // weight 0: no vote
  };
  const Case cases[] = {
      {"the same file: start 63, weight 2 x 244", Record(u"a.fak", 1000001, 1003520, {{300, 245}}), 1000001, 2463, 63, 488},
      {"an even size counts once", Record(u"a.fak", 1000000, 1003520, {{300, 245}}), 1000000, 2463, 63, 244},
      {"at least 10", Record(u"a.fak", 4096, 4096, {{2, 1}}), 4096, 100, 84, 10},
      {"another size: no vote", Record(u"a.fak", 1000001, 1003520, {{300, 245}}), 1000000, 2463, 0, 0},
      {"before the disk: no vote", Record(u"a.fak", 1000001, 1003520, {{300, 245}}), 1000001, 2000, 0, 0},
      {"found at sector 0: no vote", Record(u"a.fak", 4096, 4096, {{0, 1}}), 4096, 0, 0, 0},
      {"sparse first run: no vote", Record(u"a.fak", 8192, 8192, {{-1, 1}, {20, 1}}), 8192, 500, 0, 0},
      {"data in the record: no vote", Record(u"a.fak", 700, 0, {}), 700, 500, 0, 0},
      {"clusters below a sector: no vote", Record(u"a.fak", 4096, 256, {{2, 1}}), 4096, 500, 0, 0},
      {"a run that would overflow: no vote", Record(u"a.fak", 4096, 4096, {{INT64_MAX / 4, 1}}), 4096, 500, 0, 0},
  };
  for (const Case& c : cases) {
    const TVote v = VoteFor(c.record, Lost(1, c.lostSize, c.lostAt));
    EXPECT_EQ(v.Weight, c.weight) << c.what;
    if (c.weight) { EXPECT_EQ(v.Start, c.start) << c.what; }
  }
}

TEST(AnalysisSteps, BestClusterSize) {
  using V = std::vector<int64_t>;
  struct Case {
    V sizes;
    int32_t best;
  };
  const Case cases[] = {
      {{4096, 4096, 4096, 8192, 8192, 8192}, 8192},  // a tie goes to the larger size
      {{}, 0},
      {{4096, 1000, 1000, 1000, 0}, 4096},  // other sizes do not take part
      {{1000, 0}, 0},
      {{512, 65536, 512}, 512},
  };
  for (const Case& c : cases) EXPECT_EQ(BestClusterSize(c.sizes), c.best);
}

TEST(AnalysisSteps, ThresholdAndPartitions) {
  TPairList votes;
  for (int64_t c : {500, 20, 20, 10}) votes.Add(c * 7, c);
  const TVoteStatistics s = VoteStatistics(votes);
  EXPECT_DOUBLE_EQ(s.Total, 550);
  EXPECT_DOUBLE_EQ(s.Mean, 137.5);
  EXPECT_NEAR(s.Sigma, 209.33, 0.01);
  EXPECT_EQ(PartitionThreshold(s.Sigma), 367);
  EXPECT_EQ(CountPartitions(votes, s.Sigma), 1);
  EXPECT_EQ(GeneralNumber(137.5), "137.5");
  EXPECT_EQ(GeneralNumber(550), "550");
  // One candidate: no spread, it stands out alone.
  TPairList one;
  one.Add(2048, 12);
  EXPECT_EQ(CountPartitions(one, VoteStatistics(one).Sigma), 1);
  // Only the first 100 count.
  TPairList many;
  for (int i = 0; i < 150; ++i) many.Add(i, 5);
  EXPECT_DOUBLE_EQ(VoteStatistics(many).Total, 500);
}

// A disk in memory whose sectors 63 and 70 hold the signature, and whose sector 90 cannot be read.
class TBootVolume : public TFakeVolume {
public:
  TBootVolume() : TFakeVolume(128, 1) {
    for (int64_t s : {63, 70, 90}) {
      Data[static_cast<size_t>(s * 512 + 510)] = 0x55;
      Data[static_cast<size_t>(s * 512 + 511)] = 0xAA;
    }
  }
  bool ReadSector(void* Buffer, int64_t Sector) override {
    return Sector != 90 && TFakeVolume::ReadSector(Buffer, Sector);
  }
};

TEST(AnalysisSteps, BootSectorBonus) {
  TBootVolume v;
  TPairList votes;
  votes.Add(63, 100);  // 130 exactly
  votes.Add(64, 100);  // no signature
  votes.Add(70, 11);   // 14.3 rounds up
  votes.Add(90, 100);  // unreadable
  AddBootSectorBonus(&v, votes);
  EXPECT_EQ(RunsOf(votes), (Runs{{63, 130}, {64, 100}, {70, 15}, {90, 100}}));
  // Only the first 100 candidates are read.
  TPairList many;
  for (int i = 0; i < 100; ++i) many.Add(1, 1);
  many.Add(63, 100);
  AddBootSectorBonus(&v, many);
  EXPECT_EQ(many.GetCount(100), 100);
}

TEST(AnalysisSteps, RunsIntoPartition) {
  struct Case {
    const char* what;
    Runs clusters;
    int64_t total;
    bool ok;
    Runs sectors;
  };
  const Case cases[] = {
      {"clusters become sectors", {{10, 2}, {40, 1}}, 10000, true, {{2128, 16}, {2368, 8}}},
      {"a hole stays a hole", {{10, 2}, {-1, 3}, {40, 1}}, 10000, true, {{2128, 16}, {-1, 24}, {2368, 8}}},
      {"the last run ends at the end of the disk", {{994, 2}}, 2048 + 996 * 8, true, {{2048 + 994 * 8, 16}}},
      {"a run that ends past the disk", {{994, 3}}, 2048 + 996 * 8, false, {}},
      {"a run that starts past the disk", {{5000, 1}}, 10000, false, {}},
      {"a start that overflows", {{INT64_MAX / 2, 1}}, INT64_MAX, false, {}},
      {"a count that overflows", {{10, INT64_MAX / 2}}, INT64_MAX, false, {}},
      {"a negative start other than a hole", {{-5, 1}}, 10000, false, {}},
  };
  for (const Case& c : cases) {
    TPairList in, out;
    for (auto [s, n] : c.clusters) in.Add(s, n);
    EXPECT_EQ(RunsIntoPartition(in, 8, 2048, c.total, out), c.ok) << c.what;
    if (c.ok) { EXPECT_EQ(RunsOf(out), c.sectors) << c.what; }
  }
}

// The state of a rebuilt file on gpt-disk.img as it is now: sectors 34-2047 lie before every
// partition (free); the FAT12 volume at 2048 has its boot sector, tables and root folder in
// sectors 2048-2092, its one file in 2093-2098 and free clusters after; the partition at 4096
// holds no file system. Clusters of 8 sectors.
TEST(AnalysisSteps, RebuiltRecoverability) {
  UseMappedDrivesOnly();
  const std::string image = FixturePath("gpt-disk.img");
  ASSERT_FALSE(image.empty());
  MapDrive("0", image);
  TCDFS drive;
  drive.Disk->Open("0");
  TPresentVolumes present(&drive);
  struct Case {
    const char* what;
    Runs sectors;
    int64_t size;
    int64_t clusterSectors;
    int expected;
  };
  const Case cases[] = {
      {"all before the partition", {{1000, 16}}, 8192, 8, 100},
      {"first cluster in the volume's tables", {{2080, 8}}, 4096, 8, 200},
      {"first cluster on the volume's file", {{2093, 8}}, 4096, 8, 200},
      {"first cluster free, then the file's sectors", {{2000, 8}, {2093, 6}}, 7168, 8, 57},
      {"a used sector in the first cluster", {{2044, 8}}, 4096, 8, 200},
      {"a small file's one sector is free, its cluster's slack is not", {{2044, 8}}, 300, 8, 50},
      {"a hole first: the first cluster on the disk counts", {{-1, 8}, {3000, 8}}, 8192, 8, 100},
      {"a record's sector on the file", {{2095, 1}}, 200, 1, 200},
      {"into the partition without a file system", {{4090, 16}}, 8192, 8, 255},
      {"starting in the partition without a file system", {{4100, 8}}, 4096, 8, 255},
  };
  for (const Case& c : cases) {
    TFileEntry e;
    e.FileSystem = &drive;
    e.Kind = fkLostSector;
    e.SectorUnits = true;
    e.Size = c.size;
    for (auto [s, n] : c.sectors) e.Runs.Add(s, n);
    EXPECT_EQ(int{RebuiltRecoverability(e, c.clusterSectors, present)}, c.expected) << c.what;
  }
  ClearDriveMappings();
}

// Grouping the lost files by size gives exactly the votes of pairing everything.
TEST(AnalysisSteps, GroupedVotesAreThoseOfEveryPair) {
  TRecordingHost host;
  TFileDrivers drivers;
  auto a = std::make_unique<TFakeDriver>();
  auto b = std::make_unique<TFakeDriver>();
  b->Info.Name = "Other Driver";
  b->Info.Extension = "oth";
  drivers.Register(std::move(a));
  drivers.Register(std::move(b));
  std::mt19937 rng(5);
  std::vector<TFileEntry> records, lost;
  const int64_t sizes[] = {4096, 8192, 12000, 12001, 50000};
  for (int i = 0; i < 400; ++i) {
    const int64_t size = sizes[rng() % 5];
    const int64_t clusters = (size + 4095) / 4096;
    records.push_back(Record(rng() % 3 ? u"x.fak" : u"x.oth", size, clusters * 4096,
                             {{static_cast<int64_t>(rng() % 500), clusters}}));
  }
  for (int i = 0; i < 400; ++i) {
    TFileEntry f = Lost(1 + static_cast<int32_t>(rng() % 2), sizes[rng() % 5], 100 + rng() % 8000);
    lost.push_back(f);
  }
  std::vector<const TFileEntry*> r, l;
  for (const auto& e : records) r.push_back(&e);
  for (const auto& f : lost) l.push_back(&f);
  TPairList grouped, everyPair;
  TVoteCounter(&drivers).Cast(r, l, grouped);
  TVoteCounter(&drivers).CastEveryPair(r, l, everyPair);
  ASSERT_GT(grouped.PairCount(), 10);
  EXPECT_EQ(RunsOf(grouped), RunsOf(everyPair));
}

// ---- the flow over synthetic drives

// A fake volume whose folder paths come from its folder list, as the raw reader's do.
class TFolderVolume : public TFakeVolume {
public:
  TFolderVolume() : TFakeVolume(4096, 1) {}
  std::string GetFolderPath(int64_t Id) override { return BackslashFolderPath(Id); }
};

class AnalysisFlow : public ::testing::Test {
protected:
  void SetUp() override {
    ResetFlowSettings();
    SectorScanMode = true;
    auto fake = std::make_unique<TFakeDriver>();
    auto nt = std::make_unique<TNTFileDriver>();
    NT = nt.get();
    Drivers.Register(std::move(fake));
    Drivers.Register(std::move(nt));
    Ctx.Drivers = &Drivers;
    Ctx.Results = &Sink;
    Ctx.FilesFound = &FilesFound;
    Ctx.NTFileDriver = NT;
    Ctx.NTFileEntry = &NT->Entry;
  }
  void TearDown() override { ResetFlowSettings(); }

  std::unique_ptr<TFakeVolume> Volume(const std::u16string& Name) {
    auto v = std::make_unique<TFolderVolume>();
    v->Disk->Drive = WideToAnsi(Name);
    Sink.AddRootNode(v.get(), Name, 3);
    Sink.AddSubNode(v.get(), u"検索結果", 78);
    return v;
  }
  // An old file whose data (a fake file of Size bytes) lies at cluster Cluster of a partition
  // of 4096-byte clusters that starts at sector Start; its record is listed, and the lost file
  // of the sweep too when Found.
  void OldFile(TFakeVolume& V, const std::u16string& Name, int64_t Start, int64_t Cluster,
               uint32_t Size, int64_t Parent = 5, bool Found = true) {
    const int64_t sector = Start + Cluster * 8;
    V.Put(sector * 512, "FAKE");
    V.Put32(sector * 512 + 4, Size);
    TFileEntry r = Record(Name, Size, (Size + 4095) / 4096 * 4096, {{Cluster, (Size + 4095) / 4096}}, Start + 4);
    r.FileSystem = &V;
    r.DriverIndex = 2;
    r.ParentId = Parent;
    Sink.AddFile2(u"検索結果", r);
    if (!Found) return;
    TFileEntry f = Lost(1, Size, sector);
    f.FileSystem = &V;
    Sink.AddFile2(u"検索結果", f);
  }
  void Folder(TFakeVolume& V, const std::u16string& Name, int64_t Id, int64_t Parent, int64_t At) {
    TFileEntry d;
    d.Name = d.Folder = Name;
    d.RecordNumber = Id;
    d.ParentId = Parent;
    d.Kind = fkLostSector;
    d.StartPosition = At;
    d.FileSystem = &V;
    d.DriverIndex = 2;
    Sink.AddFile2(u"検索結果", d);
  }
  std::vector<std::u16string> Group(const std::u16string& Name) const {
    std::vector<std::u16string> out;
    for (size_t i = 0; i < Sink.Files.size(); ++i)
      if (Sink.Groups[Sink.FileGroups[i]].Name == Name) out.push_back(Sink.Files[i].Folder + Sink.Files[i].Name);
    return out;
  }

  TRecordingHost Host;
  TFileDrivers Drivers;
  TNTFileDriver* NT = nullptr;
  TCollectingSink Sink{&Drivers};
  int32_t FilesFound = 0;
  TSearchContext Ctx;
};

TEST_F(AnalysisFlow, OnlyTheAnalysedDriveChanges) {
  auto a = Volume(u"A:");
  auto b = Volume(u"B:");
  // Drive A held a partition at sector 64 with a folder and three files.
  Folder(*a, u"Docs", 40, 5, 70);
  OldFile(*a, u"one.fak", 64, 10, 5000, 40);
  OldFile(*a, u"two.fak", 64, 20, 9000);
  OldFile(*a, u"three.fak", 64, 30, 3000);
  TFileEntry deleted = Lost(1, 100, 900);
  deleted.Kind = fkDeleted;
  deleted.Name = u"deleted.fak";
  deleted.FileSystem = a.get();
  Sink.AddFile2(u"検索結果", deleted);
  // Drive B: its own records and lost files, which would vote for sector 1000 if they counted.
  OldFile(*b, u"bee.fak", 1000, 10, 5000);
  OldFile(*b, u"bee2.fak", 1000, 12, 5000);
  const std::vector<TFileEntry> before(Sink.Files.begin(), Sink.Files.end());
  auto onB = [&](const auto& L) {
    std::vector<std::u16string> out;
    for (const TFileEntry& e : L)
      if (e.FileSystem == b.get()) out.push_back(e.Name + u"|" + (e.FilteredOut ? u"x" : u"-"));
    return out;
  };

  TFormatAnalysis analysis(Ctx);
  analysis.AnalyseFormat(a.get());
  ASSERT_EQ(analysis.PartitionsFound, 1);
  EXPECT_EQ(analysis.Votes.GetStart(0), 64);
  EXPECT_EQ(analysis.Votes.PairCount(), 1);  // B's records did not vote
  EXPECT_TRUE(Host.Logged("There were 4 file system entries found."));
  EXPECT_TRUE(Host.Logged("Found partition at 64"));
  EXPECT_TRUE(Host.Logged("Number of partitions: 1"));
  EXPECT_TRUE(Host.Logged("Found 1 directory entries in partition 0"));
  // B is untouched, A's deleted file stays, A's lost files are gone.
  EXPECT_EQ(onB(Sink.Files), onB(before));
  int lostOnA = 0, deletedOnA = 0;
  for (size_t i = 0; i < Sink.Files.size(); ++i) {
    const TFileEntry& e = Sink.Files[i];
    if (e.FileSystem != a.get() || Sink.Groups[Sink.FileGroups[i]].Name != u"検索結果") continue;
    if (e.DriverIndex == 1 && e.Kind == fkLostSector) ++lostOnA;
    if (e.Kind == fkDeleted) ++deletedOnA;
    if (e.DriverIndex == 2) { EXPECT_TRUE(e.FilteredOut); }
  }
  EXPECT_EQ(lostOnA, 0);
  EXPECT_EQ(deletedOnA, 1);
  EXPECT_EQ(Group(u"Recovered Partition 0"),
            (std::vector<std::u16string>{u"A:\\Docs\\one.fak", u"A:\\two.fak", u"A:\\three.fak"}));
  for (size_t i = 0; i < Sink.Files.size(); ++i)
    if (Sink.Groups[Sink.FileGroups[i]].Name == u"Recovered Partition 0") {
      const TFileEntry& e = Sink.Files[i];
      EXPECT_EQ(e.DriverIndex, 1);
      EXPECT_TRUE(e.SectorUnits);
      EXPECT_EQ(e.Kind, fkLostSector);
      EXPECT_EQ(e.Runs.GetStart(0), e.Name == u"one.fak" ? 144 : e.Name == u"two.fak" ? 224 : 304);
    }

  // Analysing B afterwards keeps A's rebuilt partition.
  const size_t rebuiltOnA = Group(u"Recovered Partition 0").size();
  analysis.AnalyseFormat(b.get());
  size_t stillOnA = 0;
  for (size_t i = 0; i < Sink.Files.size(); ++i)
    if (Sink.Files[i].FileSystem == a.get() && Sink.Groups[Sink.FileGroups[i]].Name == u"Recovered Partition 0") ++stillOnA;
  EXPECT_EQ(stillOnA, rebuiltOnA);
  EXPECT_EQ(FilesFound, Sink.UpdateDriveList());
}

TEST_F(AnalysisFlow, AtMostFourPartitionsAreRebuilt) {
  auto v = Volume(u"A:");
  // Six partitions, each with one file of its own size: six equal candidates.
  for (int p = 0; p < 6; ++p) OldFile(*v, u"f" + AnsiToWide(std::to_string(p)) + u".fak", 100 + 500 * p, 2, 4096 * (p + 1));
  TFormatAnalysis analysis(Ctx);
  analysis.AnalyseFormat(v.get());
  EXPECT_TRUE(Host.Logged("Number of partitions: 6"));
  EXPECT_EQ(analysis.PartitionsFound, 4);
  for (int p = 0; p < 4; ++p)
    EXPECT_FALSE(Group(u"Recovered Partition " + AnsiToWide(std::to_string(p))).empty()) << p;
  EXPECT_EQ(Sink.Groups.size(), 1u + 4u);  // the search results and four partitions
}

TEST_F(AnalysisFlow, NothingWithoutRecordsOrVotes) {
  auto v = Volume(u"A:");
  TFileEntry f = Lost(1, 5000, 300);
  f.FileSystem = v.get();
  Sink.AddFile2(u"検索結果", f);
  TFormatAnalysis analysis(Ctx);
  analysis.AnalyseFormat(v.get());  // no cluster size: nothing happens
  EXPECT_TRUE(Host.Lines.empty());
  // A record that meets no lost file of its size: no partition, the lost file stays.
  OldFile(*v, u"alone.fak", 64, 10, 7000, 5, false);
  analysis.AnalyseFormat(v.get());
  EXPECT_TRUE(Host.Logged("Number of partitions: 0"));
  EXPECT_EQ(Sink.Files.size(), 2u);
  EXPECT_FALSE(Sink.Files[1].FilteredOut);
}

// The rebuilt files are read whole after the user stopped the search, and the stop still
// holds afterwards, so the search does not go on to its next drive.
TEST_F(AnalysisFlow, AStoppedSearchStaysStopped) {
  auto v = Volume(u"A:");
  OldFile(*v, u"one.fak", 64, 10, 5000);
  SearchAborted = true;
  TFormatAnalysis analysis(Ctx);
  analysis.AnalyseFormat(v.get());
  EXPECT_TRUE(SearchAborted);
  ASSERT_EQ(Group(u"Recovered Partition 0").size(), 1u);
  for (const TFileEntry& e : Sink.Files)
    if (e.Name == u"one.fak" && e.SectorUnits) { EXPECT_EQ(e.DriverIndex, 1); }
  SearchAborted = false;
}

TEST_F(AnalysisFlow, StopEndsTheVoting) {
  auto v = Volume(u"A:");
  for (int i = 0; i < 5; ++i) OldFile(*v, u"s.fak", 64, 10 + 3 * i, 5000 + i);
  class TStopView : public TAnalysisView {
  public:
    void Show() override { ++Shown; }
    void Hide() override { ++Hidden; }
    void SetMessage(const std::string& Text) override {
      Messages.push_back(Text);
      if (Text == "Testing MFT record 2 ...") AnalysisStopped = true;
    }
    void SetProgress(int32_t Value) override { Progress.push_back(Value); }
    int Shown = 0, Hidden = 0;
    std::vector<std::string> Messages;
    std::vector<int32_t> Progress;
  } view;
  TFormatAnalysis analysis(Ctx);
  analysis.View = &view;
  analysis.AnalyseFormat(v.get());
  EXPECT_EQ(view.Shown, 1);
  EXPECT_EQ(view.Hidden, 1);
  EXPECT_EQ(view.Messages.front(), "Starting analysis of found system fragments...");
  EXPECT_EQ(std::count(view.Messages.begin(), view.Messages.end(), "Testing MFT record 3 ..."), 0);
  // The steps after the voting ran on the votes of the first two records.
  EXPECT_EQ(std::count(view.Messages.begin(), view.Messages.end(), "Finding partitions..."), 1);
  EXPECT_EQ(analysis.Votes.GetCount(0), 20);
  EXPECT_EQ(view.Progress.front(), 5);
  EXPECT_EQ(view.Progress[1], 14);  // Ceil(45 x 1 / 5) + 5
}

// ---- a real disk after a format

struct TFormattedFile {
  std::string Path, Md5, Intact;
  int64_t Size;
};

std::vector<TFormattedFile> FormattedManifest() {
  std::vector<TFormattedFile> out;
  for (const auto& f : ReadManifestRows(FixturePath("formatted.manifest.txt")))
    out.push_back({f[0], f[2], f[5], std::stoll(f[1])});
  return out;
}

class FormattedDisk : public ::testing::Test {
protected:
  void SetUp() override {
    ResetFlowSettings();
    UseMappedDrivesOnly();
    RegisterBuiltInDrivers(Drivers);
    Drivers.SortByPriority();
    for (int32_t i = 1; i <= Drivers.Count(); ++i) {
      TFileDriver* d = Drivers.Driver(i);
      if (d->Listed) d->Info.Selected = true;
      if (auto* nt = dynamic_cast<TNTFileDriver*>(d)) {
        Ctx.NTFileDriver = nt;
        Ctx.NTFileEntry = &nt->Entry;
      }
    }
    Ctx.Drivers = &Drivers;
    Ctx.Results = &Sink;
    Ctx.FilesFound = &FilesFound;
  }
  void TearDown() override {
    ClearDriveMappings();
    ResetFlowSettings();
  }
  // The disk image Image as physical drive 0, swept by sector as a sector-scan search sweeps
  // such a drive; the sweep's finds go to Sink.
  void SweepDisk(TCDFS& Disk, const std::string& Image) {
    const std::string path = FixturePath(Image);
    ASSERT_FALSE(path.empty());
    MapDrive("0", path);
    SweepDrive0(Disk);
  }
  // Physical drive 0 as it is mapped, swept so.
  void SweepDrive0(TCDFS& Disk) {
    Disk.Disk->Open("0");
    ASSERT_TRUE(Disk.Initialise());
    Sink.AddRootNode(&Disk, u"0", 3);
    Sink.AddSubNode(&Disk, u"検索結果", 78);
    SectorScanMode = true;
    DetermineFilesize = true;
    TLostFileSearch(Ctx).SearchLostGeneric(&Disk);
  }
  // The rebuilt files of Disk by their old path ("/Photos/family.jpg").
  std::map<std::string, const TFileEntry*> RebuiltOn(TGenericFileSystem* Disk) {
    std::map<std::string, const TFileEntry*> rebuilt;
    for (size_t i = 0; i < Sink.Files.size(); ++i)
      if (Sink.Groups[Sink.FileGroups[i]].Name == u"Recovered Partition 0") {
        const TFileEntry& e = Sink.Files[i];
        EXPECT_EQ(e.FileSystem, Disk);
        std::string path = WideToUtf8(e.Folder + e.Name);
        EXPECT_EQ(path.rfind("0\\", 0), 0u) << path;
        path = path.substr(1);
        std::replace(path.begin(), path.end(), '\\', '/');
        rebuilt[path] = &e;
      }
    return rebuilt;
  }
  TRecordingHost Host;
  TFileDrivers Drivers;
  TCollectingSink Sink{&Drivers};
  int32_t FilesFound = 0;
  TSearchContext Ctx;
};

TEST_F(FormattedDisk, OldFilesComeBackUnderRecoveredPartition0) {
  const std::string image = FixturePath("formatted.img");
  ASSERT_FALSE(image.empty());
  MapDrive("0", image);
  const std::string other = FixturePath("fat16.img");
  ASSERT_FALSE(other.empty());
  MapDrive("C", other);
  TCDFS disk;
  disk.Disk->Open("0");
  ASSERT_TRUE(disk.Initialise());
  TFAT32 fat;
  fat.Disk->Open("C");
  ASSERT_TRUE(fat.Initialise());
  for (TGenericFileSystem* fs : {static_cast<TGenericFileSystem*>(&fat), static_cast<TGenericFileSystem*>(&disk)}) {
    Sink.AddRootNode(fs, AnsiToWide(fs->Disk->Drive), 3);
    Sink.AddSubNode(fs, u"検索結果", 78);
  }
  // As the search runs in sector-scan mode: the FAT drive first, then the formatted disk.
  SectorScanMode = true;
  DetermineFilesize = true;
  TFormatAnalysis analysis(Ctx);
  TDeletedFileSearch(Ctx).SearchDeletedFiles(&fat);
  TLostFileSearch(Ctx).SearchLostGeneric(&fat);
  analysis.AnalyseFormat(&fat);
  std::vector<std::u16string> fatRows;
  for (const TFileEntry& e : Sink.Files)
    if (e.FileSystem == &fat) fatRows.push_back(e.Folder + e.Name);
  ASSERT_FALSE(fatRows.empty());
  EXPECT_EQ(analysis.PartitionsFound, 0);

  Unallocated = true;
  TLostFileSearch(Ctx).SearchLostGeneric(&disk);
  EXPECT_FALSE(Unallocated);  // a physical drive is swept whole
  analysis.AnalyseFormat(&disk);
  ASSERT_EQ(analysis.PartitionsFound, 1);
  EXPECT_EQ(analysis.Votes.GetStart(0), 2048);
  EXPECT_TRUE(Host.Logged("Found partition at 2048"));

  std::map<std::string, const TFileEntry*> rebuilt = RebuiltOn(&disk);
  int intact = 0;
  for (const TFormattedFile& m : FormattedManifest()) {
    SCOPED_TRACE(m.Path);
    ASSERT_EQ(rebuilt.count(m.Path), 1u);
    if (m.Intact == "resident") {
      // Its data was kept in its record, and is read from there.
      TMemoryStream bytes;
      ASSERT_TRUE(ReadGenericFile(*rebuilt[m.Path], bytes));
      EXPECT_EQ(Md5Hex(bytes.Bytes()), m.Md5);
      continue;
    }
    const TFileEntry& e = *rebuilt[m.Path];
    EXPECT_EQ(e.Size, m.Size);
    TMemoryStream bytes;
    ASSERT_TRUE(ReadGenericFile(e, bytes));
    if (m.Intact == "yes") {
      EXPECT_EQ(Md5Hex(bytes.Bytes()), m.Md5);
      ++intact;
    } else {
      EXPECT_NE(Md5Hex(bytes.Bytes()), m.Md5);
    }
  }
  EXPECT_GE(intact, 8);
  // The pictures were typed again from their bytes.
  ASSERT_EQ(rebuilt.count("/Photos/Holiday 2024/beach.jpg"), 1u);
  TDriverInformation info;
  Drivers.GetInfo(rebuilt["/Photos/Holiday 2024/beach.jpg"]->DriverIndex, 0, info);
  EXPECT_EQ(info.Extension, "jpg");
  // The formatted disk's own lost files are gone, the other drive kept all its rows.
  std::vector<std::u16string> fatAfter;
  for (const TFileEntry& e : Sink.Files) {
    if (e.FileSystem == &fat) fatAfter.push_back(e.Folder + e.Name);
    if (e.FileSystem == &disk && !e.FilteredOut) { EXPECT_NE(e.Kind, fkDeleted); }
  }
  EXPECT_EQ(fatAfter, fatRows);
  for (size_t i = 0; i < Sink.Files.size(); ++i)
    if (Sink.Files[i].FileSystem == &disk && Sink.Groups[Sink.FileGroups[i]].Name == u"検索結果") {
      EXPECT_TRUE(Sink.Files[i].FilteredOut) << WideToUtf8(Sink.Files[i].Name);
    }
}

// Windows writes 0 as the allocated size in the file name of a small file whose data lie in its
// record. The size of such a file is its data's length, on the disk as ntfs-3g wrote it and on
// the same disk with that field as Windows writes it: the record the sweep finds and the file
// rebuilt from it have the note's 300 bytes, and every whole file reads back byte for byte.
class FormattedDisks : public FormattedDisk, public ::testing::WithParamInterface<const char*> {};

TEST_P(FormattedDisks, FilesKeptInTheirRecordsHaveTheirDataLength) {
  TCDFS disk;
  ASSERT_NO_FATAL_FAILURE(SweepDisk(disk, GetParam()));
  int records = 0;
  for (const TFileEntry& e : Sink.Files)
    if (e.Name == u"small note.txt") {
      EXPECT_EQ(e.Size, 300);
      ++records;
    }
  EXPECT_EQ(records, 1);
  TFormatAnalysis analysis(Ctx);
  analysis.AnalyseFormat(&disk);
  ASSERT_EQ(analysis.PartitionsFound, 1);
  std::map<std::string, const TFileEntry*> rebuilt = RebuiltOn(&disk);
  int whole = 0;
  for (const TFormattedFile& m : FormattedManifest()) {
    if (m.Intact != "yes" && m.Intact != "resident") continue;
    SCOPED_TRACE(m.Path);
    ASSERT_EQ(rebuilt.count(m.Path), 1u);
    EXPECT_EQ(rebuilt[m.Path]->Size, m.Size);
    TMemoryStream bytes;
    ASSERT_TRUE(ReadGenericFile(*rebuilt[m.Path], bytes));
    EXPECT_EQ(Md5Hex(bytes.Bytes()), m.Md5);
    ++whole;
  }
  EXPECT_EQ(whole, 10);
}

INSTANTIATE_TEST_SUITE_P(AsWritten, FormattedDisks,
                         ::testing::Values("formatted.img", "formatted-noalloc.img"));

// An NTFS volume written through ntfs-3g with a compressed folder, swept whole as a disk whose
// MFT is no longer known: every file is rebuilt from its old record, deleted or still in use,
// and reads as NTFS reads it: compressed units decompressed (in units of sectors now), zeros
// past the initialised size, the holes zeros; the texts are typed as texts from those bytes.
TEST_F(FormattedDisk, CompressedAndPartlyWrittenFilesAreRebuiltAsNtfsReadsThem) {
  TCDFS disk;
  ASSERT_NO_FATAL_FAILURE(SweepDisk(disk, "compressed/ntfs-compressed.img"));
  TFormatAnalysis analysis(Ctx);
  analysis.AnalyseFormat(&disk);
  ASSERT_EQ(analysis.PartitionsFound, 1);
  EXPECT_EQ(analysis.Votes.GetStart(0), 0);
  std::map<std::string, const TFileEntry*> rebuilt = RebuiltOn(&disk);
  int checked = 0;
  for (const auto& m : ReadManifestRows(FixturePath("compressed/ntfs-compressed.manifest.txt"))) {
    const std::string& path = m[1];
    SCOPED_TRACE(path);
    ASSERT_EQ(rebuilt.count(path), 1u);
    const TFileEntry& e = *rebuilt[path];
    EXPECT_EQ(e.Size, std::stoll(m[2]));
    TMemoryStream bytes;
    TReadFindings found;
    ASSERT_TRUE(ReadGenericFile(e, bytes, -1, {}, &found));
    EXPECT_EQ(Md5Hex(bytes.Bytes()), m[3]);
    EXPECT_FALSE(found.Damaged);
    EXPECT_EQ(found.Encrypted, path == "/secret.txt");
    if (path.size() > 4 && path.substr(path.size() - 4) == ".txt" && path != "/secret.txt") {
      TDriverInformation info;
      Drivers.GetInfo(e.DriverIndex, e.SubDriverIndex, info);
      EXPECT_EQ(info.Extension, "txt");
    }
    ++checked;
  }
  EXPECT_EQ(checked, 13);
}

// The rebuilt files' states on formatted.img whose table was changed after the format, as
// partition tools and failing disks leave tables: an entry for the whole disk listed before the
// real partition (the sectors go to the partition whose volume can be read), and the partition in
// a GUID table whose primary header fails its sum (read from the backup in the last sector). Each
// file keeps the state it has on the disk as made, and none is unknown.
TEST_F(FormattedDisk, RebuiltStatesThroughADamagedTable) {
  const std::vector<unsigned char> made = FixtureBytes("formatted.img");
  ASSERT_EQ(made.size(), 147456u * 512);
  constexpr uint32_t Total = 147456, First = 78808;
  auto mbrEntry = [](std::vector<uint8_t>& D, int Index, uint8_t Type, uint32_t Start, uint32_t Count) {
    uint8_t* e = D.data() + 446 + 16 * Index;
    std::memset(e, 0, 16);
    e[4] = Type;
    std::memcpy(e + 8, &Start, 4);
    std::memcpy(e + 12, &Count, 4);
  };
  // A GUID table of 128 entries whose one entry is the FAT32 partition, up to the last usable
  // sector; its header in Header, its entries in Entries.
  auto guidTable = [](std::vector<uint8_t>& D, uint64_t Header, uint64_t Alternate, uint64_t Entries) {
    uint8_t* e = D.data() + Entries * 512;
    std::memset(e, 0, 128 * 128);
    static const uint8_t basicData[16] = {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44,
                                          0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};
    std::memcpy(e, basicData, 16);
    std::memset(e + 16, 0x22, 16);
    const uint64_t first = First, last = Total - 34, usableFirst = 34;
    std::memcpy(e + 32, &first, 8);
    std::memcpy(e + 40, &last, 8);
    uint8_t* h = D.data() + Header * 512;
    std::memset(h, 0, 512);
    std::memcpy(h, "EFI PART", 8);
    const uint32_t revision = 0x10000, size = 92, count = 128, entrySize = 128;
    std::memcpy(h + 8, &revision, 4);
    std::memcpy(h + 12, &size, 4);
    std::memcpy(h + 24, &Header, 8);
    std::memcpy(h + 32, &Alternate, 8);
    std::memcpy(h + 40, &usableFirst, 8);
    std::memcpy(h + 48, &last, 8);
    std::memset(h + 56, 0x11, 16);
    std::memcpy(h + 72, &Entries, 8);
    std::memcpy(h + 80, &count, 4);
    std::memcpy(h + 84, &entrySize, 4);
    const uint32_t entriesSum = crc32(0, e, 128 * 128);
    std::memcpy(h + 88, &entriesSum, 4);
    const uint32_t headerSum = crc32(0, h, 92);
    std::memcpy(h + 16, &headerSum, 4);
  };
  const struct {
    const char* What;
    std::function<void(std::vector<uint8_t>&)> Change;
  } tables[] = {
      {"as made", nullptr},
      {"a whole-disk entry first",
       [&](std::vector<uint8_t>& D) {
         mbrEntry(D, 0, 0x07, 0, Total);
         mbrEntry(D, 1, 0x0C, First, Total - First);
       }},
      {"a GUID table whose primary header fails its sum",
       [&](std::vector<uint8_t>& D) {
         for (int i = 0; i < 4; ++i) mbrEntry(D, i, 0, 0, 0);
         mbrEntry(D, 0, 0xEE, 1, Total - 1);
         guidTable(D, 1, Total - 1, 2);
         guidTable(D, Total - 1, 1, Total - 33);
         D[512 + 56] ^= 1;
       }},
  };
  std::map<std::string, uint8_t> asMade;
  for (const auto& t : tables) {
    SCOPED_TRACE(t.What);
    Sink.Files.clear();
    Sink.Groups.clear();
    Sink.FileGroups.clear();
    std::vector<uint8_t> disk(made.begin(), made.end());
    if (t.Change) t.Change(disk);
    MapDriveMemory("0", std::move(disk));
    TCDFS drive;
    ASSERT_NO_FATAL_FAILURE(SweepDrive0(drive));
    TFormatAnalysis analysis(Ctx);
    analysis.AnalyseFormat(&drive);
    ASSERT_EQ(analysis.PartitionsFound, 1);
    std::map<std::string, uint8_t> states;
    for (const auto& [path, e] : RebuiltOn(&drive)) {
      states[path] = e->Recoverability;
      EXPECT_NE(int{e->Recoverability}, 255) << path;
    }
    if (!t.Change) asMade = states;
    EXPECT_EQ(states, asMade);
  }
  EXPECT_EQ(asMade.size(), 13u);
}

// The state of each rebuilt file on the disk as it is now. The new FAT32 (at sector 78,808, its
// data from sector 79,896 on) laid its reserved area and tables over the first three old files:
// they show as overwritten. The others lie in its free clusters, before it (the letters, the
// small note's record) or past its used ones, and are whole.
TEST_F(FormattedDisk, RebuiltFilesShowWhatTheNewVolumeOverwrote) {
  TCDFS disk;
  ASSERT_NO_FATAL_FAILURE(SweepDisk(disk, "formatted.img"));
  TFormatAnalysis analysis(Ctx);
  analysis.AnalyseFormat(&disk);
  ASSERT_EQ(analysis.PartitionsFound, 1);

  constexpr uint8_t Overwritten = 200, Whole = 100;
  const struct {
    const char* Path;
    uint8_t State;
  } files[] = {
      {"/Documents/first draft.txt", Overwritten},  // in the FAT copies
      {"/Photos/lost cover.jpg", Overwritten},      // in the second FAT copy
      {"/Documents/old budget.txt", Overwritten},   // from the FAT copies over the root folder on
      {"/Photos/Holiday 2024/beach.jpg", Whole},
      {"/Photos/Holiday 2024/sunset.png", Whole},
      {"/Photos/family.jpg", Whole},
      {"/Photos/diagram.bmp", Whole},
      {"/写真/花.jpg", Whole},
      {"/Documents/report.txt", Whole},
      {"/Documents/chart.png", Whole},
      {"/Documents/Letters/Old/letter 1999.txt", Whole},  // before the new partition
      {"/Documents/Letters/Old/stamp.bmp", Whole},
      {"/Documents/small note.txt", Whole},  // its bytes in its old record
  };
  const std::map<std::string, const TFileEntry*> rebuilt = RebuiltOn(&disk);
  std::set<std::string> listed;
  for (const auto& f : files) {
    SCOPED_TRACE(f.Path);
    listed.insert(f.Path);
    ASSERT_EQ(rebuilt.count(f.Path), 1u);
    EXPECT_EQ(int{rebuilt.at(f.Path)->Recoverability}, int{f.State});
  }
  // The table holds every file of the manifest, and the overwritten ones are those whose bytes
  // the format changed.
  const std::vector<TFormattedFile> manifest = FormattedManifest();
  EXPECT_EQ(listed.size(), manifest.size());
  for (const TFormattedFile& m : manifest) {
    SCOPED_TRACE(m.Path);
    ASSERT_EQ(rebuilt.count(m.Path), 1u);
    EXPECT_EQ(rebuilt.at(m.Path)->Recoverability == Overwritten, m.Intact == "no");
  }
}

}  // namespace
