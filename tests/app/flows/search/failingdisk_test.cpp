// The searches and the save on a failing disk (an image whose chosen sectors cannot be read, see
// support/failingdevice.h): one unreadable sector in a FAT copy, in both, in a folder's cluster,
// in a deleted file's data or the unused end of its last cluster, in the free space, in the
// $Bitmap or MFT record 0. Each search lists what the same search lists on the whole image but
// for what the bad sectors held; every file found is read (saved) as on the whole image, with
// zeros where the disk gave nothing and those bytes counted, so that exactly the files that
// touch a bad sector are not saved whole; and no bad sector is asked for more than twice in the
// search and the save together. A spread of bad sectors under a complete search the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>

#include "app/flows/files/readfile.h"
#include "app/flows/results/collectingsink.h"
#include "app/flows/search/drivesearch.h"
#include "app/flows/search/searchcontext.h"
#include "app/flows/settings.h"
#include "platform/codepage.h"
#include "platform/drives.h"
#include "recognition/builtin.h"
#include "recognition/filedrivers.h"
#include "support/failingdevice.h"
#include "support/fixtures.h"
#include "tests/app/flowsupport.h"
#include "volume/fat32.h"
#include "volume/ntfs.h"
#include "volume/stream.h"

namespace {

// A file as the search listed it and its save read it.
struct TFound {
  std::string Key;  // kind, folder and name, or where a lost file starts
  TFileEntry Entry;
  std::vector<uint8_t> Bytes;
  int64_t Unread = 0;
};

class FailingDiskSearch : public ::testing::Test {
protected:
  void SetUp() override {
    ResetFlowSettings();
    UseMappedDrivesOnly();
    RegisterBuiltInDrivers(Drivers);
    Drivers.SortByPriority();
  }
  void TearDown() override {
    ClearDriveMappings();
    ResetFlowSettings();
  }

  std::shared_ptr<const std::vector<uint8_t>> Image(const std::string& Name) {
    std::ifstream in(FixturePath(Name), std::ios::binary);
    return std::make_shared<const std::vector<uint8_t>>(std::istreambuf_iterator<char>(in),
                                                        std::istreambuf_iterator<char>());
  }

  // Searches the image with the sectors Bad unreadable (the deleted-file search, and the sweep
  // when Complete), then reads every file found as the save does. Medium receives the disk.
  std::map<std::string, TFound> SearchAndSave(const std::shared_ptr<const std::vector<uint8_t>>& Bytes,
                                              bool Ntfs, const std::set<uint64_t>& Bad, bool Complete,
                                              std::shared_ptr<TFailingDisk>* Medium = nullptr) {
    auto disk = TFailingDisk::Of(Bytes);
    disk->Bad = Bad;
    MapDriveDevice("F", [disk] { return std::make_unique<TFailingDevice>(disk); });
    if (Ntfs) Reader = std::make_unique<TNTFS>();
    else Reader = std::make_unique<TFAT32>();
    Reader->Disk->Open("F");
    Host.Lines.clear();
    Sink = std::make_unique<TCollectingSink>(&Drivers);
    Sink->AddRootNode(Reader.get(), u"F:", 3);
    Sink->AddSubNode(Reader.get(), u"検索結果", 78);
    TSearchContext ctx;
    int32_t found = 0;
    ctx.Drivers = &Drivers;
    ctx.Results = Sink.get();
    ctx.FilesFound = &found;
    DeletedFiles = true;
    LostFiles = Complete;
    TDriveSearch(ctx).Search(Reader.get(), 'F');
    std::map<std::string, TFound> out;
    for (const TFileEntry& e : Sink->Files) {
      TFound f;
      f.Key = e.Kind == fkDeleted ? "deleted " + WideToUtf8(e.Folder) + "\\" + WideToUtf8(e.Name)
                                  : "lost at " + std::to_string(e.StartPosition);
      f.Entry.Assign(e);
      TMemoryStream m;
      TReadFindings findings;
      EXPECT_TRUE(ReadGenericFile(e, m, -1, {}, &findings)) << f.Key;
      f.Bytes = m.Bytes();
      f.Unread = findings.UnreadBytes;
      out[f.Key] = std::move(f);
    }
    if (Medium) *Medium = disk;
    return out;
  }

  // The bytes of the file on the whole image (Clean) as a disk without the sectors Bad gives
  // them: zeros in their place within the file's size. Lost: receives how many such bytes.
  std::vector<uint8_t> WithoutBad(const TFound& Clean, const std::set<uint64_t>& Bad, int64_t& Lost) {
    std::vector<uint8_t> bytes = Clean.Bytes;
    Lost = 0;
    const TFileEntry& e = Clean.Entry;
    if (e.Resident) return bytes;
    const int64_t unit = e.SectorUnits ? 512 : Reader->Disk->BytesPerCluster;
    int64_t at = 0;
    for (const TPair& p : e.Runs.Items()) {
      if (p.Start <= 0 || p.Count <= 0) {
        at += std::max<int64_t>(p.Count, 0) * unit;
        continue;
      }
      for (int64_t j = 0; j < p.Count && at < static_cast<int64_t>(bytes.size()); ++j, at += unit) {
        const int64_t first = e.SectorUnits ? p.Start + j : Reader->ClusterSector(p.Start + j);
        for (int64_t s = 0; s < unit / 512; ++s) {
          const int64_t from = at + s * 512;
          if (!Bad.count(static_cast<uint64_t>(first + s)) || from >= static_cast<int64_t>(bytes.size())) continue;
          const int64_t n = std::min<int64_t>(512, static_cast<int64_t>(bytes.size()) - from);
          std::fill_n(bytes.begin() + from, n, 0);
          Lost += n;
        }
      }
    }
    return bytes;
  }

  TRecordingHost Host;
  TFileDrivers Drivers;
  std::unique_ptr<TCollectingSink> Sink;
  std::unique_ptr<TGenericFileSystem> Reader;
};

struct TCase {
  const char* What;
  const char* Image;
  bool Ntfs;
  bool Complete;
  // The unreadable sectors, chosen on the whole image's reader.
  std::function<std::set<uint64_t>(TGenericFileSystem&)> Bad;
  std::set<std::string> Missing;  // files the bad sectors held (their entries)
  bool LostMayGo;                 // lost files may go with the free space the bad sectors described
  size_t Damaged;                 // files not saved whole
  const char* Told;               // a log line that names what could not be read (a part of it)
};

TEST_F(FailingDiskSearch, ListsAndSavesAllButWhatTheBadSectorsHold) {
  const auto fatSector = [](TGenericFileSystem& F, uint32_t Copy, uint32_t At) {
    return F.Disk->ReservedSectors + Copy * F.Disk->SectorsPerFAT + At;
  };
  const auto clusterSector = [](TGenericFileSystem& F, int64_t Cluster, int64_t At) {
    return static_cast<uint64_t>(F.ClusterSector(Cluster) + At);
  };
  const auto bitmapSector = [](TGenericFileSystem& F) {
    TFileEntry bitmap;
    EXPECT_TRUE(static_cast<TNTFS&>(F).ReadMFTEntry(bitmap, 6));
    return static_cast<uint64_t>(bitmap.Runs.GetStart(0) * F.Disk->SectorsPerCluster);
  };
  const TCase cases[] = {
      {"FAT copy 1", "fat16-4k.img", false, false,
       [&](TGenericFileSystem& F) { return std::set<uint64_t>{fatSector(F, 0, 0)}; }, {}, false, 0,
       "FAT sectors 8 of drive F: could not be read; their entries were taken from another copy."},
      {"FAT copy 2", "fat16-4k.img", false, true,
       [&](TGenericFileSystem& F) { return std::set<uint64_t>{fatSector(F, 1, 0)}; }, {}, false, 0,
       "FAT sectors 40 of drive F: could not be read; their entries were taken from another copy."},
      {"both FAT copies, over free clusters", "fat16-4k.img", false, true,
       [&](TGenericFileSystem& F) { return std::set<uint64_t>{fatSector(F, 0, 10), fatSector(F, 1, 10)}; }, {},
       true, 0, "FAT sectors 18, 50 of drive F: could not be read in any copy"},
      {"a folder's cluster", "fat16-4k.img", false, false,
       [&](TGenericFileSystem& F) { return std::set<uint64_t>{clusterSector(F, 10, 0)}; },
       {"deleted F:\\DOCS\\_LD.DOC"}, false, 0, "Sectors 168 of drive F: (folder data in cluster 10)"},
      {"a deleted file's data", "fat16-4k.img", false, false,
       [&](TGenericFileSystem& F) { return std::set<uint64_t>{clusterSector(F, 21, 3)}; }, {}, false, 1,
       "Error reading cluster/sector 21 in file."},
      {"the unused end of a deleted file's last cluster", "fat16-4k.img", false, false,
       [&](TGenericFileSystem& F) { return std::set<uint64_t>{clusterSector(F, 64, 5)}; }, {}, false, 0, ""},
      {"the free space", "fat16-4k.img", false, true,
       [&](TGenericFileSystem& F) { return std::set<uint64_t>{clusterSector(F, 3000, 2)}; }, {}, false, 0, ""},
      {"the $Bitmap", "ntfs.img", true, true,
       [&](TGenericFileSystem& F) { return std::set<uint64_t>{bitmapSector(F)}; }, {}, true, 0,
       " of $Bitmap on drive F: could not be read: the clusters they describe are taken as in use."},
      {"MFT record 0", "ntfs.img", true, false,
       [&](TGenericFileSystem& F) { return std::set<uint64_t>{static_cast<uint64_t>(F.Disk->MFTStartCluster * F.Disk->SectorsPerCluster + 1)}; },
       {}, false, 0, "MFT record 0 of drive F: could not be read; its copy in $MFTMirr is used."},
      {"a deleted NTFS file's data", "ntfs.img", true, false,
       [&](TGenericFileSystem& F) { return std::set<uint64_t>{clusterSector(F, 398, 3)}; }, {}, false, 1,
       "Error reading cluster/sector 398 in file."},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const auto bytes = Image(c.Image);
    ASSERT_GT(bytes->size(), 1u << 20);
    const auto clean = SearchAndSave(bytes, c.Ntfs, {}, c.Complete);
    ASSERT_FALSE(clean.empty());
    const std::set<uint64_t> bad = c.Bad(*Reader);
    std::shared_ptr<TFailingDisk> medium;
    const auto failing = SearchAndSave(bytes, c.Ntfs, bad, c.Complete, &medium);
    EXPECT_LE(medium->MostTouches(), 2);
    EXPECT_GE(medium->Failed(), 1u);  // the bad sector was met
    if (*c.Told) {
      EXPECT_TRUE(std::any_of(Host.Lines.begin(), Host.Lines.end(),
                              [&](const std::string& l) { return l.find(c.Told) != std::string::npos; }))
          << c.Told;
    }
    // What the whole image lists, but for what the bad sectors held.
    for (const auto& [key, f] : clean) {
      SCOPED_TRACE(key);
      const bool missing = c.Missing.count(key) || (c.LostMayGo && f.Entry.Kind != fkDeleted);
      if (c.Missing.count(key)) EXPECT_EQ(failing.count(key), 0u);
      if (!missing) EXPECT_EQ(failing.count(key), 1u);
    }
    size_t damaged = 0;
    for (const auto& [key, f] : failing) {
      SCOPED_TRACE(key);
      ASSERT_EQ(clean.count(key), 1u);
      // Saved as the whole image saves it, with zeros where the disk gave nothing, those bytes
      // counted.
      int64_t lost = 0;
      const std::vector<uint8_t> expected = WithoutBad(clean.at(key), bad, lost);
      EXPECT_EQ(f.Bytes, expected);
      EXPECT_EQ(f.Unread, lost);
      damaged += f.Unread > 0;
    }
    EXPECT_EQ(damaged, c.Damaged);
  }
}

// Bad sectors spread over a card, one every so many sectors, under the complete search and the
// save of everything found: each is asked for twice at most, only they are missing from what is
// saved, and no bad sector is asked for again by a second save. Files are matched by their own
// name, size and place (a lost file's folder is named after where it was found).
TEST_F(FailingDiskSearch, ASpreadOfBadSectorsCostsOnlyThemselves) {
  const auto bytes = Image("fat16-4k.img");
  const auto place = [](const TFound& F) {
    return std::to_string(F.Entry.Kind) + " " + WideToUtf8(F.Entry.Name) + " " + std::to_string(F.Entry.Size) +
           " " + std::to_string(F.Entry.Runs.PairCount() ? F.Entry.Runs.GetStart(0) : 0);
  };
  std::map<std::string, TFound> clean;
  for (auto& [key, f] : SearchAndSave(bytes, false, {}, true)) clean[place(f)] = std::move(f);
  // Past the tables and the root folder, and not in a folder's cluster: every entry is read.
  std::set<uint64_t> folders;
  for (const TDirectoryEntry& d : Reader->Directories)
    for (int64_t k = 0; d.Id >= 2 && k < Reader->Disk->SectorsPerCluster; ++k)
      folders.insert(static_cast<uint64_t>(Reader->ClusterSector(d.Id) + k));
  std::set<uint64_t> bad;
  for (uint64_t s = Reader->Disk->FirstDataSector + 3; s < bytes->size() / 512; s += 97)
    if (!folders.count(s)) bad.insert(s);
  std::shared_ptr<TFailingDisk> medium;
  std::map<std::string, TFound> failing;
  for (auto& [key, f] : SearchAndSave(bytes, false, bad, true, &medium)) failing[place(f)] = std::move(f);
  EXPECT_LE(medium->MostTouches(), 2);
  EXPECT_LE(medium->Failed(), 2 * bad.size());
  size_t damaged = 0;
  for (const auto& [key, f] : failing) {
    SCOPED_TRACE(key);
    ASSERT_EQ(clean.count(key), 1u);
    int64_t lost = 0;
    EXPECT_EQ(f.Bytes, WithoutBad(clean.at(key), bad, lost));
    EXPECT_EQ(f.Unread, lost);
    damaged += lost > 0;
  }
  EXPECT_GT(damaged, 0u);
  // The deleted files are all there (their own entries lie in no bad sector).
  for (const auto& [key, f] : clean)
    if (f.Entry.Kind == fkDeleted) EXPECT_EQ(failing.count(key), 1u) << key;
  // Saved again: nothing more is asked of the bad sectors.
  medium->Forget();
  for (const TFileEntry& e : Sink->Files) {
    TMemoryStream m;
    ReadGenericFile(e, m);
  }
  EXPECT_EQ(medium->Failed(), 0u);
}

}  // namespace
