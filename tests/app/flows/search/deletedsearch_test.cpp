// The deleted-file search: recoverability, forbidden drives, the extension rule, and the whole
// search on the FAT and NTFS fixture images (every deleted file with its folder, times, size,
// type, recoverability and bytes), on the demo image (typing by content), on the two public
// undelete images, with Stop, and on an MFT whose record 0 claims an enormous size; long names
// cut at a cluster's end, FAT volumes without labels, and drives whose file system it cannot read.
#include "app/flows/search/deletedsearch.h"
#include "app/flows/search/foundfile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <tuple>

#include "app/flows/files/readfile.h"
#include "app/flows/files/savefile.h"
#include "app/flows/results/collectingsink.h"
#include "app/flows/results/exportlist.h"
#include "app/flows/search/carving.h"
#include "platform/codepage.h"
#include "platform/drives.h"
#include "recognition/builtin.h"
#include "recognition/filedrivers.h"
#include "support/adviseddevice.h"
#include "support/fixtures.h"
#include "support/md5.h"
#include "tests/app/flowsupport.h"
#include "volume/fat32.h"
#include "volume/makereader.h"
#include "volume/ntfs.h"
#include "volume/stream.h"

namespace {

std::string Md5Of(const TFileEntry& E) {
  TMemoryStream m;
  if (!ReadGenericFile(E, m)) return "unreadable";
  return Md5Hex(m.Bytes());
}

std::vector<std::pair<int64_t, int64_t>> RunsOf(const TFileEntry& E) {
  std::vector<std::pair<int64_t, int64_t>> out;
  for (const TPair& p : E.Runs.Items()) out.emplace_back(p.Start, p.Count);
  return out;
}

// ---- small routines

class DeletedHelpers : public ::testing::Test {
protected:
  void SetUp() override { ResetFlowSettings(); }
  void TearDown() override { ResetFlowSettings(); }
  TRecordingHost Host;
};

TEST_F(DeletedHelpers, GetPercentageUnallocated) {
  TFakeVolume v(200, 8);
  v.SetUsed(101, 1);
  v.SetUsed(103, 1);
  struct TCase {
    const char* What;
    std::vector<TPair> Runs;
    uint8_t Kind;
    bool Resident;
    int32_t Percent;
  };
  const TCase cases[] = {
      {"sparse runs are left out", {{100, 4}, {-1, 2}}, fkDeleted, false, 50},
      {"all free", {{10, 3}}, fkDeleted, false, 100},
      {"no runs", {}, fkDeleted, false, 0},
      {"resident", {}, fkDeleted, true, 100},
      {"runs at 0 are left out", {{0, 5}, {101, 1}}, fkDeleted, false, 0},
      {"sectors of the sector sweep", {{808, 8}}, fkLostSector, false, 0},  // cluster 101
      {"sectors, one cluster of two used", {{800, 16}}, fkLostSector, false, 50},
      {"a run past the end counts up to the end", {{198, 1000}}, fkDeleted, false, 66},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TFileEntry e;
    e.FileSystem = &v;
    e.Kind = c.Kind;
    e.Resident = c.Resident;
    for (const TPair& p : c.Runs) e.Runs.Add(p.Start, p.Count);
    EXPECT_EQ(GetPercentageUnallocated(e), c.Percent);
  }
}

// Run counts of a damaged record cannot keep the count going, and a raw reader without
// sectors per cluster divides by nothing.
TEST_F(DeletedHelpers, GetPercentageUnallocatedIsBounded) {
  TFakeVolume v(1000, 8);
  TFileEntry e;
  e.FileSystem = &v;
  e.Kind = fkDeleted;
  for (int i = 0; i < 1000; ++i) e.Runs.Add(1, INT64_MAX / 2);
  EXPECT_GE(GetPercentageUnallocated(e), 99);  // the unit past the last one counts as used
  EXPECT_LE(Host.Pumps, 1001);
  TFakeVolume raw(1000, 8);
  raw.Disk->SectorsPerCluster = 0;
  TFileEntry s;
  s.FileSystem = &raw;
  s.Kind = fkLostSector;
  s.Runs.Add(5, 3);
  EXPECT_EQ(GetPercentageUnallocated(s), 100);
}

TEST_F(DeletedHelpers, GetPercentageUnallocatedStops) {
  TFakeVolume v(200, 8);
  TFileEntry e;
  e.FileSystem = &v;
  e.Kind = fkDeleted;
  e.Runs.Add(10, 50);
  Host.StopAfterPumps = 3;
  EXPECT_EQ(GetPercentageUnallocated(e), 0);
}

TEST_F(DeletedHelpers, AddForbiddenDriveOncePerDrive) {
  TFakeVolume a(4, 1), b(4, 1);
  a.Disk->Drive = "e:";
  b.Disk->Drive = "E:";
  QStringList drives;
  AddForbiddenDrive(drives, &a);
  AddForbiddenDrive(drives, &b);
  AddForbiddenDrive(drives, nullptr);
  EXPECT_EQ(drives, QStringList{"E:"});
}

TEST_F(DeletedHelpers, ExtractFileExt) {
  EXPECT_EQ(ExtractFileExt(u"report.doc"), u".doc");
  EXPECT_EQ(ExtractFileExt(u"archive.tar.gz"), u".gz");
  EXPECT_EQ(ExtractFileExt(u"README"), u"");
  EXPECT_EQ(ExtractFileExt(u"dir.d\\file"), u"");
  EXPECT_EQ(ExtractFileExt(u"写真.jpg"), u".jpg");
}

TEST_F(DeletedHelpers, VolumeWithoutRecordSizeYieldsOnlyTheStatusLine) {
  TNTFS fs;
  fs.Disk->Drive = "N:";
  fs.Disk->MFTRecordSize = 0;
  TFileDrivers drivers;
  TSearchContext ctx;
  ctx.Drivers = &drivers;
  TDeletedFileSearch(ctx).SearchDeletedFiles(&fs);
  EXPECT_EQ(Host.Lines, std::vector<std::string>{"Searching for deleted files on drive N:\\"});
}

// ---- whole searches on the fixture images

class ImageSearch : public ::testing::Test {
protected:
  void SetUp() override {
    ResetFlowSettings();
    UseMappedDrivesOnly();
    RegisterBuiltInDrivers(Drivers);
    Drivers.SortByPriority();
    Ctx.Drivers = &Drivers;
    Ctx.Results = &Sink;
    Ctx.FilesFound = &FilesFound;
    Ctx.ForbiddenDrives = &Forbidden;
  }
  void TearDown() override {
    ClearDriveMappings();
    ResetFlowSettings();
  }
  // Opens Image as drive Letter with the reader R; false when the image is missing.
  template <class R>
  std::unique_ptr<R> Open(const std::string& Image, const std::string& Letter) {
    const std::string path = FixturePath(Image);
    if (path.empty()) return nullptr;
    MapDrive(Letter, path);
    auto fs = std::make_unique<R>();
    if (!OpenMapped(*fs, Letter)) return nullptr;
    return fs;
  }
  // Opens the drive Letter, mapped already, with the reader FS and adds its nodes to the list;
  // false when the reader cannot be initialised.
  bool OpenMapped(TGenericFileSystem& FS, const std::string& Letter) {
    FS.Disk->Open(Letter);
    if (!FS.Initialise()) return false;
    Sink.AddRootNode(&FS, AnsiToWide(Letter + ":"), 3);
    Sink.AddSubNode(&FS, u"検索結果", 78);
    return true;
  }
  std::map<std::string, const TFileEntry*> ByPath() const {
    std::map<std::string, const TFileEntry*> out;
    for (const TFileEntry& e : Sink.Files) {
      std::string folder = WideToUtf8(e.Folder);
      if (!folder.empty() && folder.back() != '\\') folder += '\\';
      out[folder + WideToUtf8(e.Name)] = &e;
    }
    return out;
  }

  TRecordingHost Host;
  TFileDrivers Drivers;
  TCollectingSink Sink{&Drivers};
  int32_t FilesFound = 0;
  QStringList Forbidden;
  TSearchContext Ctx;
};

// The short name of a deleted 8.3 entry has lost its first character.
std::string FatName(const std::string& Name) {
  const size_t dot = Name.find('.');
  const std::string base = Name.substr(0, dot), ext = dot == std::string::npos ? "" : Name.substr(dot + 1);
  bool shortOnly = !base.empty() && base.size() <= 8 && ext.size() <= 3;
  for (char c : Name)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_')) shortOnly = false;
  return shortOnly ? "_" + Name.substr(1) : Name;
}

class FatImageSearch : public ImageSearch, public ::testing::WithParamInterface<const char*> {};

TEST_P(FatImageSearch, EveryDeletedFileIsListed) {
  const std::string image = GetParam();
  auto fs = Open<TFAT32>(image + ".img", "F");
  if (!fs) GTEST_SKIP() << image << " not present";
  TDeletedFileSearch(Ctx).SearchDeletedFiles(fs.get());
  const auto found = ByPath();
  size_t expected = 0;
  for (const TManifestLine& m : ReadManifest(FixturePath(image + ".manifest.txt"))) {
    if (m.State != "deleted" || m.Kind != "file") continue;
    ++expected;
    // The folder as the reader names it: deleted 8.3 folder names lose their first character.
    std::string folder = "F:\\";
    std::string rest = m.Parent();
    bool deletedFolder = m.Note.find("mdeltree") != std::string::npos;
    std::stringstream parts(rest);
    std::string part;
    while (std::getline(parts, part, '/'))
      if (!part.empty()) folder += (deletedFolder ? FatName(part) : part) + "\\";
    const std::string key = folder + FatName(m.Name());
    SCOPED_TRACE(key);
    auto it = found.find(key);
    ASSERT_NE(it, found.end());
    const TFileEntry& e = *it->second;
    EXPECT_EQ(e.Kind, fkDeleted);
    EXPECT_EQ(e.Size, m.Size);
    EXPECT_EQ(e.WriteTime, FileTimeOf(m.Time));
    EXPECT_EQ(e.CreationTime, FileTimeOf(m.Time));
    EXPECT_EQ(e.DriverIndex, 0);  // generated bytes of no known type
    const bool firstReused = m.Note.find("first cluster overwritten") != std::string::npos ||
                             m.Note.find("all its clusters reused") != std::string::npos;
    // Fragmented: its contiguous clusters hold a live file's cluster (one of three).
    const bool fragmented = m.Note.find("fragmented") != std::string::npos;
    EXPECT_EQ(e.Recoverability, firstReused ? 200 : fragmented ? 66 : 100);
    EXPECT_EQ(e.Information.ValueOf("Start Cluster"), m.Runs.substr(0, m.Runs.find_first_of("-,")));
    if (m.Note.find("reused") == std::string::npos) {
      EXPECT_EQ(Md5Of(e), m.Md5);
    }
  }
  EXPECT_EQ(Sink.Files.size(), expected);
  EXPECT_EQ(FilesFound, static_cast<int32_t>(expected));
  EXPECT_EQ(Forbidden, QStringList{"F:"});
  EXPECT_TRUE(Host.Logged("Folders read =" + std::to_string(fs->DirectoryCount())));
}

INSTANTIATE_TEST_SUITE_P(Images, FatImageSearch,
                         ::testing::Values("fat12", "fat16", "fat16-4k", "fat32"));

// The runs of a deleted fragmented file are rebuilt from the free clusters after its first.
TEST_F(ImageSearch, FatRunsAreRebuiltFromFreeClusters) {
  auto fs = Open<TFAT32>("fat16.img", "F");
  if (!fs) GTEST_SKIP();
  TDeletedFileSearch(Ctx).SearchDeletedFiles(fs.get());
  const auto found = ByPath();
  const TFileEntry* frag = found.at("F:\\FRAG\\Fragmented Deleted.bin");
  EXPECT_EQ(RunsOf(*frag), (std::vector<std::pair<int64_t, int64_t>>{{60, 1}, {62, 2}}));
  // First cluster in use again: overwritten, runs as the entry gave them.
  const TFileEntry* reused = found.at("F:\\REUSE\\_EUSED.BIN");
  EXPECT_EQ(reused->Recoverability, 200);
  EXPECT_EQ(RunsOf(*reused), (std::vector<std::pair<int64_t, int64_t>>{{79, 3}}));
}

TEST_F(ImageSearch, DemoPicturesAreTypedByContent) {
  auto fs = Open<TFAT32>("demo.img", "D");
  if (!fs) GTEST_SKIP();
  TDeletedFileSearch(Ctx).SearchDeletedFiles(fs.get());
  int typed = 0;
  for (const TFileEntry& e : Sink.Files) {
    const std::string name = WideToUtf8(e.Name);
    SCOPED_TRACE(name);
    std::string ext = name.substr(name.rfind('.') + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext != "jpg" && ext != "png") continue;
    ++typed;
    ASSERT_GT(e.DriverIndex, 0);
    TDriverInformation info;
    Drivers.GetInfo(e.DriverIndex, e.SubDriverIndex, info);
    EXPECT_EQ(info.Extension, ext);
    EXPECT_EQ(WideToUtf8(e.Extension), ext);
    EXPECT_EQ(e.ImageIndex, info.ImageIndex);
    EXPECT_TRUE(e.ExtensionMatches);
  }
  EXPECT_EQ(typed, 5);
  EXPECT_EQ(Sink.Files.size(), 6u);  // with letter.txt
}

class NtfsImageSearch : public ImageSearch, public ::testing::WithParamInterface<const char*> {};

TEST_P(NtfsImageSearch, EveryDeletedFileIsListed) {
  const std::string image = GetParam();
  auto fs = Open<TNTFS>(image + ".img", "N");
  if (!fs) GTEST_SKIP() << image << " not present";
  TDeletedFileSearch(Ctx).SearchDeletedFiles(fs.get());
  const auto found = ByPath();
  size_t expected = 0;
  for (const TManifestLine& m : ReadManifest(FixturePath(image + ".manifest.txt"))) {
    if (m.State != "deleted" || m.Kind != "file") continue;
    ++expected;
    std::string key = "N:" + m.Path;
    std::replace(key.begin(), key.end(), '/', '\\');
    SCOPED_TRACE(key);
    auto it = found.find(key);
    ASSERT_NE(it, found.end());
    const TFileEntry& e = *it->second;
    EXPECT_EQ(e.Size, m.Size);
    EXPECT_EQ(e.WriteTime, FileTimeOf(m.Time));
    EXPECT_EQ(e.Recoverability, 100);
    EXPECT_EQ(e.DriverIndex, 0);
    EXPECT_EQ(WideToUtf8(e.Extension), m.Name().substr(m.Name().rfind('.') + 1));
    const std::string runs = m.Fields.size() > 7 ? m.Fields[7] : "";
    const std::string start = runs == "resident" ? "0" : runs.substr(0, runs.find('+'));
    EXPECT_EQ(e.Information.ValueOf("Cluster Start"), start);
    EXPECT_EQ(Md5Of(e), m.Md5);
  }
  EXPECT_EQ(Sink.Files.size(), expected);
  EXPECT_TRUE(Host.Logged("Successfully read MFT"));
}

INSTANTIATE_TEST_SUITE_P(Images, NtfsImageSearch, ::testing::Values("ntfs", "ntfs-512", "ntfs-4k"));

// With the detailed log off the search passes over the records whose header tells they hold no
// deleted file (no walk, no "Filename:" line) and lists the same files, typed or not, with the
// same folders, times, sizes, runs, recoverability and types.
TEST_F(ImageSearch, NtfsListingIsTheSameWithoutTheDetailedLog) {
  class TQuietHost : public TRecordingHost {
  public:
    bool Logs(uint8_t Level) const override { return Level < 2; }
  };
  for (const char* image : {"ntfs.img", "ntfs-512.img", "ntfs-4k.img", "dftt/7-ntfs-undel.dd"}) {
    for (const bool typed : {false, true}) {
      SCOPED_TRACE(std::string(image) + (typed ? " typed" : " untyped"));
      FindDeletedType = typed;
      std::vector<std::string> listed[2];
      for (const bool quiet : {false, true}) {
        std::optional<TQuietHost> quietHost;
        if (quiet) quietHost.emplace();
        const TRecordingHost& host = quiet ? *quietHost : Host;
        auto fs = Open<TNTFS>(image, "N");
        ASSERT_TRUE(fs);
        TCollectingSink sink(&Drivers);
        sink.AddRootNode(fs.get(), u"N:", 3);
        sink.AddSubNode(fs.get(), u"検索結果", 78);
        Ctx.Results = &sink;
        TDeletedFileSearch(Ctx).SearchDeletedFiles(fs.get());
        for (const TFileEntry& e : sink.Files) {
          std::string runs;
          for (const TPair& p : e.Runs.Items()) runs += std::to_string(p.Start) + "+" + std::to_string(p.Count) + " ";
          listed[quiet].push_back(ExportListRow(ListLineOf(e, &Drivers)) + std::to_string(e.RecordNumber) + " " +
                                  std::to_string(e.WriteTime) + " " + std::to_string(e.Recoverability) + " " +
                                  WideToUtf8(e.Extension) + " " + runs + e.Information.Summary());
        }
        const bool filenameLines = std::any_of(host.Lines.begin(), host.Lines.end(), [](const std::string& l) {
          return l.rfind("Filename:", 0) == 0 && l.find("MFT:24") != std::string::npos;
        });
        EXPECT_EQ(filenameLines, !quiet);
        Ctx.Results = &Sink;
      }
      SetHost(&Host);
      EXPECT_FALSE(listed[0].empty());
      EXPECT_EQ(listed[0], listed[1]);
    }
  }
}

TEST_F(ImageSearch, StopEndsTheSearchAndKeepsWhatWasFound) {
  auto fs = Open<TNTFS>("ntfs.img", "N");
  if (!fs) GTEST_SKIP();
  TDeletedFileSearch all(Ctx);
  all.SearchDeletedFiles(fs.get());
  const size_t total = Sink.Files.size();
  ASSERT_GT(total, 2u);
  Sink.Files.clear();
  Host.Pumps = 0;
  // Stop once the second file has been listed.
  struct TStopSink : TCollectingSink {
    using TCollectingSink::TCollectingSink;
    int32_t AddFile2(const std::u16string& G, TFileEntry& E) override {
      const int32_t n = TCollectingSink::AddFile2(G, E);
      if (Files.size() == 2) SearchAborted = true;
      return n;
    }
  } stopping(&Drivers);
  stopping.AddRootNode(fs.get(), u"N:", 3);
  stopping.AddSubNode(fs.get(), u"検索結果", 78);
  Ctx.Results = &stopping;
  TDeletedFileSearch(Ctx).SearchDeletedFiles(fs.get());
  EXPECT_EQ(stopping.Files.size(), 2u);
}

// Record 0 of the MFT claims an enormous size: the walk ends at the records the MFT holds.
TEST_F(ImageSearch, EnormousMFTSizeIsBoundedByItsRuns) {
  std::vector<uint8_t> img = FixtureBytes("ntfs.img");
  if (img.empty()) GTEST_SKIP();
  auto le = [&](size_t at, int n) {
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | img[at + i];
    return v;
  };
  const uint64_t bpc = le(11, 2) * img[13];
  const size_t rec0 = static_cast<size_t>(le(0x30, 8) * bpc);
  size_t attr = rec0 + le(rec0 + 0x14, 2);
  while (le(attr, 4) != 0x80) attr += le(attr + 4, 4);
  ASSERT_EQ(img[attr + 8], 1);  // non-resident
  for (int i = 0; i < 8; ++i) img[attr + 0x30 + i] = i == 7 ? 0x0F : 0xFF;  // real size
  MapDriveMemory("M", std::move(img));
  TNTFS fs;
  fs.Disk->Open("M");
  ASSERT_TRUE(fs.Initialise());
  Sink.AddRootNode(&fs, u"M:", 3);
  Sink.AddSubNode(&fs, u"検索結果", 78);
  TDeletedFileSearch(Ctx).SearchDeletedFiles(&fs);
  std::string last;
  for (const auto& l : Host.Lines)
    if (l.rfind("MFT Last Record = ", 0) == 0) last = l.substr(18);
  ASSERT_FALSE(last.empty());
  EXPECT_LE(std::stoll(last), fs.Disk->TotalClusters * fs.Disk->BytesPerCluster / 1024);
  EXPECT_GE(Sink.Files.size(), 5u);
}

// ---- the public undelete images

TEST_F(ImageSearch, PublicFatUndeleteImage) {
  auto fs = Open<TFAT32>("dftt/6-fat-undel.dd", "F");
  if (!fs) GTEST_SKIP();
  TDeletedFileSearch(Ctx).SearchDeletedFiles(fs.get());
  const auto found = ByPath();
  const std::map<std::string, std::string> expected = {
      {"F:\\_ing.dat", "59b20779f69ff9f0ac5fcd2c38835a79"},
      {"F:\\_ult1.dat", "ffd27bd782bdce67750b6b9ee069d2ef"},
      {"F:\\_ir1\\mult2.dat", "59cf0e9cd107bc1e75afb7374f6e05bb"},
      // Fragments: the free clusters after the first hold the other deleted file, so these
      // read as the image documents for a reader that cannot know where the fragments are.
      {"F:\\_rag1.dat", "c4f3b9a0f17d464f4fc61b94ecf6cc21"},
      {"F:\\_rag2.dat", "965370acfa85aa7e26ab04bbd45cdcae"},
      {"F:\\_ir1\\dir2\\frag3.dat", "a7a14ac62f79fdea4056ed5e8bcf97ef"},
  };
  std::map<std::string, std::string> got;
  for (const auto& [path, e] : found)
    if (path.find("System Volume") == std::string::npos) got[path] = Md5Of(*e);
  EXPECT_EQ(got, expected);
}

TEST_F(ImageSearch, PublicNtfsUndeleteImage) {
  auto fs = Open<TNTFS>("dftt/7-ntfs-undel.dd", "N");
  if (!fs) GTEST_SKIP();
  TDeletedFileSearch(Ctx).SearchDeletedFiles(fs.get());
  const auto found = ByPath();
  const std::map<std::string, std::string> expected = {
      {"N:\\res1.dat", "9036637712b491904cd0bfbdbe648453"},
      {"N:\\sing1.dat", "59b20779f69ff9f0ac5fcd2c38835a79"},
      {"N:\\mult1.dat", "ffd27bd782bdce67750b6b9ee069d2ef"},
      {"N:\\frag1.dat", "7a3bc5b763bef201202108f4ba128149"},
      {"N:\\frag2.dat", "0e80ab84ef0087e60dfc67b88a1cf13e"},
      {"N:\\dir1\\mult2.dat", "59cf0e9cd107bc1e75afb7374f6e05bb"},
      {"N:\\dir1\\dir2\\frag3.dat", "21121699487f3fbbdb9a4b3391b6d3e0"},
      {"N:\\[DIR00000037]\\sing2.dat", "c229626f6a71b167ad7e50c4f2fccdb1"},
  };
  for (const auto& [path, md5] : expected) {
    SCOPED_TRACE(path);
    auto it = found.find(path);
    ASSERT_NE(it, found.end());
    EXPECT_EQ(Md5Of(*it->second), md5);
    // Written on 29 February 2004.
    EXPECT_GE(it->second->WriteTime, 127224864000000000LL);
    EXPECT_LT(it->second->WriteTime, 127224864000000000LL + 864000000000LL);
  }
}

}  // namespace

// ---- hostile images (tests/fixtures/hostile/make-hostile.py)

namespace {

// A FAT reader that counts the clusters read, one at a time or several in a row.
class TCountingFAT : public TFAT32 {
public:
  bool ReadCluster(void* Buffer, int64_t Cluster) override {
    ++Reads;
    return TFAT32::ReadCluster(Buffer, Cluster);
  }
  bool ReadClusterRun(void* Buffer, int64_t First, int32_t Count) override {
    Reads += Count;
    return TFAT32::ReadClusterRun(Buffer, First, Count);
  }
  int64_t Reads = 0;
};

}  // namespace

// 300 one-cluster folders whose chains all run on through one shared chain, each cluster with
// one deleted file: each file is listed once, not once for every folder whose chain reaches it.
TEST_F(ImageSearch, FoldersSharingAChainListEachDeletedFileOnce) {
  auto fs = Open<TCountingFAT>("hostile/shared.img", "H");
  ASSERT_TRUE(fs);
  TDeletedFileSearch(Ctx).SearchDeletedFiles(fs.get());
  std::map<std::u16string, int> seen;
  for (const TFileEntry& e : Sink.Files) ++seen[e.Name];
  EXPECT_EQ(Sink.Files.size(), 300u);
  EXPECT_EQ(seen.size(), 300u);
  EXPECT_LT(fs->Reads, 2000);  // each directory cluster about once in the walk and the search
}

// 40 deleted entries that each claim 39 MiB from the same free cluster: typing reads what the
// drivers need to know the type, not every file whole.
TEST_F(ImageSearch, TypingADeletedFileReadsTheDriversWindowOnly) {
  auto fs = Open<TCountingFAT>("hostile/sizes.img", "H");
  ASSERT_TRUE(fs);
  FindDeletedType = true;
  TDeletedFileSearch(Ctx).SearchDeletedFiles(fs.get());
  ASSERT_EQ(Sink.Files.size(), 40u);
  for (const TFileEntry& e : Sink.Files) EXPECT_EQ(e.Size, 39 << 20);
  EXPECT_LT(fs->Reads, 40 * 8 + 100);
}

// The same 40 entries: the drivers look at a file's first bytes before they read more, and no
// driver can take these, so each file's first cluster is all that typing reads; each is listed
// untyped, as a whole read of its window lists it.
TEST_F(ImageSearch, TypingReadsOnlyTheFirstUnitWhenNoDriverCanTakeIt) {
  auto fs = Open<TCountingFAT>("hostile/sizes.img", "H");
  ASSERT_TRUE(fs);
  FindDeletedType = true;
  TDeletedFileSearch(Ctx).SearchDeletedFiles(fs.get());
  EXPECT_LT(fs->Reads, 40 + 20);
  ASSERT_EQ(Sink.Files.size(), 40u);
  for (const TFileEntry& e : Sink.Files) {
    EXPECT_EQ(e.DriverIndex, 0);
    EXPECT_EQ(e.ImageIndex, OtherFileTypeImage);
    TMemoryStream window;
    ASSERT_TRUE(ReadGenericFile(e, window, 8 * fs->Disk->BytesPerCluster));
    EXPECT_EQ(Drivers.Identify(&window, false), 0);
  }
}

// 400 nested folders with 30 deleted files in the deepest: the folder of each file is its
// whole path.
TEST_F(ImageSearch, FilesOfADeepFolderKeepTheirWholePath) {
  auto fs = Open<TFAT32>("hostile/deep.img", "H");
  ASSERT_TRUE(fs);
  TDeletedFileSearch(Ctx).SearchDeletedFiles(fs.get());
  ASSERT_EQ(Sink.Files.size(), 30u);
  std::u16string path = u"H:";
  for (int i = 0; i < 400; ++i) path += u"\\D";
  for (const TFileEntry& e : Sink.Files) EXPECT_EQ(e.Folder, path);
}

// Deleted folders whose own entries are gone, each a free cluster whose "." entry names it
// (hostile/nameless.img, fat-nameless 40 200): their parents come from their ".." entries and from
// entries that name them, and those may run in circles or name no folder at all. Every deleted
// file is listed; the folder tree holds no circle (the link that would close one is let go of, and
// that folder lies under the folder of lost clusters), so no path names a folder twice; a folder
// whose ".." names cluster 1, a mark or a cluster past the volume is a folder all the same, with no
// parent; and a save makes each folder once, none inside itself.
TEST_F(ImageSearch, FoldersOfUnknownNameHoldNoCircleAndKeepTheirFiles) {
  const std::u16string lost = u"H:\\" + Utf8ToWide(TFAT32::LostFolderName);
  const auto unknown = [](int Cluster) {
    return u"\\" + Utf8ToWide("名前不明のフォルダ (クラスタ " + std::to_string(Cluster) + ")");
  };
  // The folder each file is listed in, by the file's first cluster (its folder's first cluster + 1
  // or + 2).
  const std::map<int64_t, std::u16string> expected = {
      // A (12) and B (15) name each other
      {13, lost + unknown(12)}, {16, lost + unknown(12) + unknown(15)},
      // C (18) -> D (21) -> E (24) -> C
      {19, lost + unknown(18)}, {25, lost + unknown(18) + unknown(24)},
      {22, lost + unknown(18) + unknown(24) + unknown(21)},
      // F (27) its own parent
      {28, lost + unknown(27)},
      // X (30) and Y (32) name each other by entries of their own, XXX and YYY, while their own
      // ".." entries name the root: the first link of the circle is let go of
      {31, lost + u"\\XXX"}, {33, lost + u"\\XXX\\YYY"},
      // ".." naming cluster 1, 0x0FFFFFF0, a cluster past the volume, 0x0FFFFFFF
      {35, lost + unknown(34)}, {37, lost + unknown(36)}, {39, lost + unknown(38)}, {41, lost + unknown(40)},
      // the first two of the chain (42, 44, ... 120) and the first of the 200 side by side (122)
      {43, lost + unknown(42)}, {45, lost + unknown(42) + unknown(44)}, {123, lost + unknown(122)},
      // N (522) was taken out of A (525), then A moved into N: A's old entry naming N does not
      // put N inside A, as N's own ".." says it is not
      {523, lost + u"\\_NNN"}, {526, lost + u"\\_NNN\\_AAA"},
  };
  for (const bool complete : {false, true}) {
    SCOPED_TRACE(complete ? "complete search" : "quick search");
    LostFiles = complete;
    Sink.Files.clear();
    auto fs = Open<TFAT32>("hostile/nameless.img", "H");
    ASSERT_TRUE(fs);
    TDeletedFileSearch(Ctx).SearchDeletedFiles(fs.get());
    EXPECT_EQ(Sink.Files.size(), 12u + 2 + 4 + 40 + 200 + 4);
    std::map<int64_t, std::u16string> folderOf;
    for (const TFileEntry& e : Sink.Files) {
      const std::vector<std::u16string> names = FolderNames(e);
      EXPECT_EQ(std::set<std::u16string>(names.begin(), names.end()).size(), names.size())
          << "a folder twice in " << WideToUtf8(e.Folder);
      ASSERT_GT(e.Runs.PairCount(), 0);
      folderOf[e.Runs.GetStart(0)] = e.Folder;
    }
    for (const auto& [cluster, folder] : expected) EXPECT_EQ(WideToUtf8(folderOf[cluster]), WideToUtf8(folder)) << cluster;
    EXPECT_EQ(FolderNames(folderOf[121]).size(), 1u + 40);  // the last of the chain: 40 deep

    // A save makes each folder once: as many folders as the listed paths name.
    char made[] = "/tmp/sdx-nameless-XXXXXX";
    ASSERT_NE(::mkdtemp(made), nullptr);
    const int target = ::open(made, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(target, 0);
    TSaveFolders folders(target);
    std::set<std::vector<std::u16string>> paths;
    for (const TFileEntry& e : Sink.Files) {
      std::vector<std::u16string> names = FolderNames(e);
      std::string at;
      const int fd = folders.Open(names, at);
      EXPECT_GE(fd, 0) << at;
      if (fd >= 0) ::close(fd);
      for (; !names.empty(); names.pop_back()) paths.insert(names);
    }
    ::close(target);
    size_t onDisk = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(made)) onDisk += entry.is_directory();
    EXPECT_EQ(onDisk, paths.size());
    std::filesystem::remove_all(made);
  }
}

// Folders whose later clusters lie among the free ones, in the quick search and in the complete
// one (the lost-file sweep on, which looks through the whole free space):
//  fat32-folders: folders that grew a cluster at a time while files were copied in (mtools), on a
//    volume that keeps no hint of its next free cluster;
//  fat32-grow: written as a desktop system writes, a deleted folder that got a sub-folder midway,
//    whose first cluster lies among its parent's later clusters;
//  fat32-gone: deleted folders whose own entries were overwritten: each is a folder of unknown
//    name of its own, and a sub-folder stays under its parent;
//  fat32-reformatted: a folder of an earlier format of the volume, far past what the volume has
//    allocated since, which only the complete search looks for.
// Every file is listed once, under its own folder with its long name and its bytes.
class FatLayoutSearch : public ImageSearch, public ::testing::WithParamInterface<std::tuple<const char*, bool>> {};

TEST_P(FatLayoutSearch, EveryFileIsListedUnderItsOwnFolder) {
  const auto [image, complete] = GetParam();
  LostFiles = complete;
  auto fs = Open<TFAT32>(std::string(image) + ".img", "F");
  ASSERT_TRUE(fs);
  TDeletedFileSearch(Ctx).SearchDeletedFiles(fs.get());
  std::map<std::string, const TFileEntry*> found;
  for (const TFileEntry& e : Sink.Files) {
    std::string folder = WideToUtf8(e.Folder.str().substr(2));
    for (char& c : folder)
      if (c == '\\') c = '/';
    EXPECT_TRUE(found.emplace(folder + "/" + WideToUtf8(e.Name), &e).second) << "twice: " << folder;
  }
  size_t expected = 0;
  for (const std::vector<std::string>& f : ReadManifestRows(FixturePath(std::string(image) + ".manifest.txt"))) {
    // path when written, size, MD5, path listed under, and which search lists it
    const std::string& shown = f.at(3);
    SCOPED_TRACE(shown);
    const auto it = found.find(shown);
    if (!complete && f.size() > 4 && f[4] == "sweep") {
      EXPECT_EQ(it, found.end());
      continue;
    }
    ++expected;
    ASSERT_NE(it, found.end());
    EXPECT_EQ(it->second->Size, std::stoll(f.at(1)));
    EXPECT_EQ(it->second->Recoverability, 100);
    EXPECT_EQ(Md5Of(*it->second), f.at(2));
  }
  EXPECT_EQ(Sink.Files.size(), expected);
}

INSTANTIATE_TEST_SUITE_P(Images, FatLayoutSearch,
                         ::testing::Combine(::testing::Values("fat32-folders", "fat32-grow", "fat32-gone",
                                                              "fat32-reformatted"),
                                            ::testing::Bool()),
                         [](const auto& Info) {
                           std::string name = std::string(std::get<0>(Info.param)) +
                                              (std::get<1>(Info.param) ? "_complete" : "_quick");
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

// The later clusters of fat32-folders' folders are found by either search: 56 of Photos, 7 of
// Docs and the one of ALPHA after the first cluster of BETA, which cannot be tied to its folder
// and ends up in a folder of its own, which the log counts and a save rebuilds like any other.
TEST_F(ImageSearch, TheLaterClusterOfAnUnknownFolderIsListedInAFolderOfItsOwn) {
  for (const bool complete : {false, true}) {
    SCOPED_TRACE(complete ? "complete search" : "quick search");
    LostFiles = complete;
    Sink.Files.clear();
    Host.Lines.clear();
    auto fs = Open<TFAT32>("fat32-folders.img", "F");
    ASSERT_TRUE(fs);
    TDeletedFileSearch(Ctx).SearchDeletedFiles(fs.get());
    EXPECT_EQ(Sink.Files.size(), 372u);
    EXPECT_TRUE(Host.Logged(
        "Folder clusters found among the free clusters = 64, tied to their folders = 63, of unknown "
        "folders = 1 (6 deleted files listed in F:\\" + Utf8ToAnsi(TFAT32::LostFolderName) + ")"));
    const TFileEntry* lost = nullptr;
    for (const TFileEntry& e : Sink.Files)
      if (e.Name == u"_LPHA20.TXT") lost = &e;
    ASSERT_NE(lost, nullptr);
    EXPECT_EQ(FolderNames(lost->Folder), std::vector<std::u16string>{Utf8ToWide(TFAT32::LostFolderName)});
  }
}

// A quick search on a device that cannot tell which stretches were never written (a card)
// reads what the volume has allocated, not its free space; the complete search, whose sweep
// goes through the free space anyway, looks through it for the clusters of deleted folders.
// The source is told how each search reads it. The quick search reads the first clusters of the
// files it types at scattered places: a card or disk then delivers no more than is asked. The
// folder walk, and the typing of the complete search (whose sweep reads every byte anyway), read
// by the system's own guess; the complete search's pass over the whole free space and the
// lost-file sweep after the search read the volume in order: the system reads far ahead of them.
// When a search is over, the system's own guess holds again (for a save).
TEST_F(ImageSearch, ASearchOnADeviceReadsWhatItNeedsAndTellsTheDeviceHow) {
  const std::vector<unsigned char> image = FixtureBytes("fat32-reformatted.img");
  ASSERT_FALSE(image.empty());
  auto log = std::make_shared<TAdvisedDevice::TLog>();
  TAdvisedDevice::Map("F", std::make_shared<const std::vector<uint8_t>>(image.begin(), image.end()), log);
  // Bytes read since From, by the pattern they were read by.
  const auto bytesBy = [&](size_t From) {
    std::map<int, uint64_t> bytes;
    for (const TAdvisedDevice::TRead& r : log->Since(From)) bytes[r.Pattern] += r.Length;
    return bytes;
  };
  for (const bool complete : {false, true}) {
    SCOPED_TRACE(complete ? "complete search" : "quick search");
    LostFiles = complete;
    Sink.Files.clear();
    TFAT32 fs;
    ASSERT_TRUE(OpenMapped(fs, "F"));

    const size_t searched = log->Reads.size();
    TDeletedFileSearch(Ctx).SearchDeletedFiles(&fs);
    EXPECT_EQ(Sink.Files.size(), complete ? 25u : 1u);
    std::map<int, uint64_t> bytes = bytesBy(searched);
    const uint64_t read = bytes[rpNormal] + bytes[rpScattered] + bytes[rpSequential];
    // Each file listed of a cluster or more was typed by a read of its first cluster alone,
    // without read-ahead in a quick search (a smaller one is read through the sector cache).
    const TReadPattern typing = complete ? rpNormal : rpScattered;
    const std::vector<TAdvisedDevice::TRead> reads = log->Since(searched);
    int typed = 0;
    for (const TFileEntry& e : Sink.Files) {
      if (e.Size < fs.Disk->BytesPerCluster || e.Runs.PairCount() == 0) continue;
      SCOPED_TRACE(WideToUtf8(e.Name));
      const uint64_t at = (fs.Disk->FirstDataSector + uint64_t(e.Runs.GetStart(0) - 2) * fs.Disk->SectorsPerCluster) * 512;
      EXPECT_TRUE(std::any_of(reads.begin(), reads.end(), [&](const TAdvisedDevice::TRead& r) {
        return r.Offset == at && r.Length == fs.Disk->BytesPerCluster && r.Pattern == typing;
      }));
      ++typed;
    }
    EXPECT_GT(typed, 0);
    if (complete) {
      EXPECT_GT(read, image.size() * 3 / 4);
      EXPECT_GT(bytes[rpSequential], image.size() / 2);  // the pass over the free space
    } else {
      EXPECT_LT(read, image.size() / 64);
      EXPECT_EQ(bytes[rpSequential], 0u);
    }
    EXPECT_EQ(fs.Disk->ReadPattern(), rpNormal);
    if (!complete) continue;

    const size_t swept = log->Reads.size();
    TLostFileSearch(Ctx).SearchLostGeneric(&fs);
    bytes = bytesBy(swept);
    EXPECT_EQ(bytes[rpNormal], 0u);
    EXPECT_EQ(bytes[rpScattered], 0u);
    EXPECT_GT(bytes[rpSequential], image.size() / 2);
    EXPECT_EQ(fs.Disk->ReadPattern(), rpNormal);
  }
}

// ---- long names cut at a cluster's end, volumes without labels, file systems not read

// Deleted folders whose later clusters cannot be tied to them (tests/fixtures/cutnames): a long
// name whose last slots end a folder's first cluster and whose first ones begin its later cluster
// is listed under its short name (first character '_') with its extension, also where the slots
// found fill their last slot and agree with the short extension (a name without one, a name
// whose dot lay in what was cut off); the whole long names around it, one of them of 13
// characters that fill their slot, keep theirs. In the quick search and in the complete one,
// with every file's bytes.
TEST_F(ImageSearch, ALongNameCutAtAClustersEndGivesWayToItsShortName) {
  const auto rows = ReadManifestRows(FixturePath("cutnames/cutnames.manifest.txt"));
  ASSERT_EQ(rows.size(), 26u);
  for (const bool complete : {false, true}) {
    SCOPED_TRACE(complete ? "complete search" : "quick search");
    LostFiles = complete;
    Sink.Files.clear();
    auto fs = Open<TFAT32>("cutnames/cutnames.img", "F");
    ASSERT_TRUE(fs);
    TDeletedFileSearch(Ctx).SearchDeletedFiles(fs.get());
    std::map<std::string, const TFileEntry*> found;
    for (const TFileEntry& e : Sink.Files) {
      std::string folder = WideToUtf8(e.Folder.str().substr(2));
      std::replace(folder.begin(), folder.end(), '\\', '/');
      EXPECT_TRUE(found.emplace(folder + "/" + WideToUtf8(e.Name), &e).second) << "twice: " << folder;
    }
    for (const std::vector<std::string>& r : rows) {
      // path when written, folder listed, name listed, size, MD5
      const std::string key = r.at(1) + "/" + r.at(2);
      SCOPED_TRACE(key);
      const auto it = found.find(key);
      ASSERT_NE(it, found.end());
      EXPECT_EQ(it->second->Size, std::stoll(r.at(3)));
      EXPECT_EQ(Md5Of(*it->second), r.at(4));
    }
    EXPECT_EQ(Sink.Files.size(), rows.size());
  }
}

// NTFS files whose runs cover less than their sizes (tests/fixtures/shortruns, written by ntfs-3g
// and then cut as damaged records and deletions leave them): each is listed under its folder and
// name with its own size (the name a file keeps in an extension record too), read as far as its
// runs go (a compression unit cut off by them as far as its chunks go, none of it as it lies) and
// no further, and the read tells the bytes it could not read; the whole ones are read whole.
TEST_F(ImageSearch, NtfsFilesAreReadAsFarAsTheirRunsGo) {
  const auto rows = ReadManifestRows(FixturePath("shortruns/shortruns.manifest.txt"));
  ASSERT_EQ(rows.size(), 7u);
  auto fs = Open<TNTFS>("shortruns/shortruns.img", "N");
  ASSERT_TRUE(fs);
  TDeletedFileSearch(Ctx).SearchDeletedFiles(fs.get());
  EXPECT_EQ(Sink.Files.size(), rows.size());
  for (const std::vector<std::string>& r : rows) {
    // record, folder listed, name listed, size, bytes read, their MD5, bytes unread
    SCOPED_TRACE(r.at(0) + " " + r.at(2));
    const TFileEntry* e = nullptr;
    for (const TFileEntry& f : Sink.Files)
      if (f.RecordNumber == std::stoll(r.at(0))) e = &f;
    ASSERT_NE(e, nullptr);
    // The folder below the drive: N:\ is "/", N:\Comp\ is "/Comp".
    std::string folder = WideToUtf8(e->Folder.str());
    if (folder.size() >= 2) folder = folder.substr(2);
    if (folder.size() > 1 && folder.back() == '\\') folder.pop_back();
    std::replace(folder.begin(), folder.end(), '\\', '/');
    EXPECT_EQ(folder, r.at(1));
    EXPECT_EQ(WideToUtf8(e->Name), r.at(2));
    EXPECT_EQ(e->Size, std::stoll(r.at(3)));
    // Into a file, as a save reads.
    const std::string path = ScratchDir("shortruns") + "/file";
    {
      const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
      ASSERT_GE(fd, 0);
      TFileStream out;
      out.Adopt(fd, true);
      TReadFindings found;
      ASSERT_TRUE(ReadGenericFile(*e, out, -1, {}, &found));
      EXPECT_EQ(found.UnreadBytes, std::stoll(r.at(6)));
      EXPECT_FALSE(found.Damaged);
    }
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(static_cast<int64_t>(bytes.size()), std::stoll(r.at(4)));
    EXPECT_EQ(Md5Hex(bytes), r.at(5));
  }
}

// Volumes whose boot record has signature 0x28, as older systems wrote it, and so neither the
// volume's label nor the type label "FAT16   " (tests/fixtures/fattypes): read by their count of
// clusters, a FAT16 volume of 30 MiB (its total of sectors in 16 bits) and one of 40 MiB (in 32)
// are searched as their labelled copies are: the same deleted files with their bytes, the same
// free clusters, the deleted picture found by the sweep and the live one not.
class FatTypeSearch : public ImageSearch, public ::testing::WithParamInterface<const char*> {};

TEST_P(FatTypeSearch, AVolumeWithoutLabelsIsReadAsItsLabelledCopy) {
  const std::string image = GetParam();
  const std::vector<unsigned char> bare = FixtureBytes("fattypes/" + image);
  ASSERT_FALSE(bare.empty());
  ASSERT_EQ(bare[0x26], 0x28);
  std::vector<uint8_t> labelled(bare.begin(), bare.end());
  labelled[0x26] = 0x29;
  std::memcpy(&labelled[0x2B], "NO NAME    FAT16   ", 19);
  std::vector<std::vector<std::string>> rows;
  for (const auto& r : ReadManifestRows(FixturePath("fattypes/fattypes.manifest.txt")))
    if (r.at(0) == image) rows.push_back(r);
  ASSERT_EQ(rows.size(), 3u);
  for (int32_t i = 1; i <= Drivers.Count(); ++i)
    if (Drivers.Driver(i)->Listed) Drivers.Driver(i)->Info.Selected = true;

  // What each search found: kind, name (of a swept file: its extension, its name counts the
  // files found before), first cluster, size, bytes.
  using TFound = std::set<std::tuple<int, std::string, int64_t, int64_t, std::string>>;
  std::map<bool, TFound> founds;
  std::map<bool, int64_t> freeClusters;
  for (const bool withLabels : {false, true}) {
    SCOPED_TRACE(withLabels ? "labelled copy" : "without labels");
    Sink.Files.clear();
    MapDriveMemory("F", withLabels ? labelled : std::vector<uint8_t>(bare.begin(), bare.end()));
    TFAT32 fs;
    ASSERT_TRUE(OpenMapped(fs, "F"));
    ASSERT_EQ(fs.Disk->FileSystemType, fsFAT16);
    TDeletedFileSearch(Ctx).SearchDeletedFiles(&fs);
    TLostFileSearch(Ctx).SearchLostGeneric(&fs);
    for (int64_t c = 2; c <= fs.Disk->TotalClusters; ++c) freeClusters[withLabels] += fs.IsClusterFree(c);
    EXPECT_EQ(fs.Disk->DiskFree, freeClusters[withLabels] * fs.Disk->BytesPerCluster);
    for (const TFileEntry& e : Sink.Files)
      founds[withLabels].emplace(e.Kind, WideToUtf8(e.Kind == fkDeleted ? e.Name : e.Extension),
                                 e.Runs.PairCount() ? e.Runs.GetStart(0) : 0, e.Size, Md5Of(e));
    for (const auto& r : rows) {
      // image, state, name, size, MD5, offset of the data in the image
      SCOPED_TRACE(r.at(2));
      const int64_t cluster =
          (std::stoll(r.at(5)) / 512 - static_cast<int64_t>(fs.Disk->FirstDataSector)) / fs.Disk->SectorsPerCluster + 2;
      const TFileEntry* deleted = nullptr;
      const TFileEntry* swept = nullptr;
      for (const TFileEntry& e : Sink.Files) {
        if (e.Kind == fkDeleted && e.Name == Utf8ToWide(FatName(r.at(2)))) deleted = &e;
        if (e.Kind == fkLostCluster && e.StartPosition == cluster) swept = &e;
      }
      if (r.at(1) == "live") {
        EXPECT_EQ(deleted, nullptr);
        EXPECT_EQ(swept, nullptr);  // in use: not swept
        continue;
      }
      ASSERT_NE(deleted, nullptr);
      EXPECT_EQ(deleted->Size, std::stoll(r.at(3)));
      EXPECT_EQ(Md5Of(*deleted), r.at(4));
      if (r.at(2).ends_with(".png")) {
        ASSERT_NE(swept, nullptr);
        EXPECT_EQ(swept->Extension, u"png");
        EXPECT_EQ(Md5Of(*swept), r.at(4));
      }
    }
  }
  EXPECT_EQ(founds[false], founds[true]);
  EXPECT_EQ(freeClusters[false], freeClusters[true]);
}

INSTANTIATE_TEST_SUITE_P(Images, FatTypeSearch, ::testing::Values("fat16-30m.img", "fat16-40m.img"),
                         [](const auto& Info) {
                           std::string name = Info.param;
                           return name.substr(6, name.find('.') - 6);
                         });

// A drive whose file system the deleted-file search cannot read (exFAT made by mkfs.exfat, data
// of no file system, a CD): the search lists nothing and says so, in the log and the status line,
// naming the file system and the complete scan, which can still find its files. A physical drive
// is read whole by the sweep and the partition analysis: nothing is said of it. The sweep of the
// exFAT volume finds the picture in its free space as before.
TEST_F(ImageSearch, TheDeletedFileSearchSaysWhichFileSystemItCannotRead) {
  const std::string exfat = FixturePath("fattypes/exfat.img");
  ASSERT_FALSE(exfat.empty());
  struct TCase {
    const char* Letter;
    std::string Path;
    std::string Shown;  // empty: nothing is said
  };
  const std::string unknown = ScratchDir("unknown-file-system") + "/zeros.img";
  {
    std::ofstream out(unknown, std::ios::binary);
    out << std::string(1 << 20, '\0');
  }
  const TCase cases[] = {
      {"X", exfat, "exFAT"},
      {"U", unknown, ""},
      {"K", FixturePath("cd.iso"), "CDFS"},
      {"0", exfat, "-"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Letter);
    Host.Lines.clear();
    Host.StatusText.clear();
    Sink.Files.clear();
    MapDrive(c.Letter, c.Path);
    TCDFS fs;
    ASSERT_TRUE(OpenMapped(fs, c.Letter));
    TDeletedFileSearch(Ctx).SearchDeletedFiles(&fs);
    EXPECT_TRUE(Sink.Files.empty());
    const std::string drive = std::string(c.Letter) + (std::isdigit(c.Letter[0]) ? "" : ":");
    std::vector<std::string> said = {"Searching for deleted files on drive " + drive + "\\"};
    if (c.Shown != "-") {
      const std::string name = c.Shown.empty() ? "not known" : c.Shown;
      said.push_back("The deleted-file search cannot read the file system of drive " + drive + "\\ (" + name +
                     "); the complete scan can still find its files by their content.");
      EXPECT_EQ(AnsiToUtf8(Host.StatusText),
                "ドライブ " + drive + "\\ " +
                    (c.Shown.empty() ? "のファイルシステムは不明なため" : "のファイルシステム (" + c.Shown + ") は") +
                    "削除ファイルの検索では読み取れません。完全スキャンではファイルの内容から検索できます。");
    }
    EXPECT_EQ(Host.Lines, said);
  }

  // The sweep of the exFAT volume, as before.
  const auto rows = ReadManifestRows(FixturePath("fattypes/fattypes.manifest.txt"));
  const auto row = std::find_if(rows.begin(), rows.end(), [](const auto& r) { return r.at(0) == "exfat.img"; });
  ASSERT_NE(row, rows.end());
  for (int32_t i = 1; i <= Drivers.Count(); ++i)
    if (Drivers.Driver(i)->Listed) Drivers.Driver(i)->Info.Selected = true;
  Sink.Files.clear();
  TCDFS fs;
  ASSERT_TRUE(OpenMapped(fs, "X"));
  TLostFileSearch(Ctx).SearchLostGeneric(&fs);
  const auto png = std::find_if(Sink.Files.begin(), Sink.Files.end(), [&](const TFileEntry& e) {
    return e.StartPosition == std::stoll(row->at(5)) / 512;
  });
  ASSERT_NE(png, Sink.Files.end());
  EXPECT_EQ(png->Extension, u"png");
  EXPECT_EQ(png->Size, std::stoll(row->at(3)));
  EXPECT_EQ(Md5Of(*png), row->at(4));
}

// Whole-disk images as `dd` copies a card or a disk (an MBR with a FAT32 primary and an NTFS
// logical partition; a GPT with an NTFS and a FAT32 partition), mapped to a letter or to a number:
// each partition is searched through its own letter, and every deleted file of every partition is
// listed under its partition's letter with its name and folder, read back byte for byte and named
// for saving as it was; the images' bytes stay as they were. (The Sleuth Kit lists the same files:
// the fixture script checks them against `fls -rd -o` and `icat -o`.)
TEST_F(ImageSearch, EveryPartitionOfAWholeDiskImageIsSearchedThroughItsLetter) {
  const auto rows = ReadManifestRows(FixturePath("whole-disks.manifest.txt"));
  ASSERT_EQ(rows.size(), 13u);
  const auto fileBytes = [](const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    return std::vector<uint8_t>{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  };
  for (const char* image : {"whole-mbr.img", "whole-gpt.img"}) {
    const std::string path = FixturePath(image);
    ASSERT_FALSE(path.empty());
    const std::string before = Md5Hex(fileBytes(path));
    for (const char* mapped : {"E", "0"}) {
      SCOPED_TRACE(std::string(image) + " as " + mapped);
      UseMappedDrivesOnly();
      Sink.Clear();
      FilesFound = 0;
      MapDrive(mapped, path);
      // The partitions' letters by their first sectors.
      std::map<std::string, std::string> letterAt;
      std::vector<std::unique_ptr<TGenericFileSystem>> readers;
      for (const std::string& d : MappedDrives()) {
        TDriveSource s;
        if (!LookupDrive(d, s) || !s.Part) continue;
        letterAt[std::to_string(s.Offset / 512)] = d;
        TLogicalDisk probe;
        probe.Open(d);
        std::unique_ptr<TGenericFileSystem> fs = MakeReader(probe.FileSystemType);
        ASSERT_TRUE(fs && OpenMapped(*fs, d)) << d;
        TDeletedFileSearch(Ctx).SearchDeletedFiles(fs.get());
        readers.push_back(std::move(fs));
      }
      ASSERT_EQ(letterAt.size(), 2u);
      const auto found = ByPath();
      size_t expected = 0;
      for (const auto& r : rows) {
        // image, partition start, state, path, listed as, size, md5
        if (r[0] != image || r[2] != "deleted") continue;
        ++expected;
        std::string key = letterAt.at(r[1]) + ":" + r[4];
        std::replace(key.begin(), key.end(), '/', '\\');
        SCOPED_TRACE(key);
        const auto it = found.find(key);
        ASSERT_NE(it, found.end());
        const TFileEntry& e = *it->second;
        EXPECT_EQ(e.Kind, fkDeleted);
        EXPECT_EQ(e.Size, std::stoll(r[5]));
        EXPECT_EQ(Md5Of(e), r[6]);
        // Saved as the program saves it: the folders below the drive, then the name.
        std::string saved;
        for (const std::u16string& f : FolderNames(e)) saved += "/" + WideToUtf8(f);
        EXPECT_EQ(saved + "/" + SaveName(e, false), r[4]);
      }
      EXPECT_EQ(Sink.Files.size(), expected);
    }
    EXPECT_EQ(Md5Hex(fileBytes(path)), before);
  }
}
