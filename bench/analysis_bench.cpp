// The partition analysis over many rows: 20,000 old MFT records and 20,000 lost files of one
// drive (pictures of a few hundred sizes, half of the records with a lost file of their own).
// Times the voting as every record paired with every lost file, the voting with the lost files
// grouped by size (the program's way), and the whole analysis with the rebuild.
//   analysis_bench [RECORDS [LOST [PAIRED_RECORDS]]]
// PAIRED_RECORDS limits the every-pair voting to that many records (it grows with their number
// times the lost files) and scales its time up to all records.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "app/flows/results/collectingsink.h"
#include "app/flows/search/analysis.h"
#include "app/flows/search/searchcontext.h"
#include "platform/codepage.h"
#include "recognition/builtin.h"
#include "recognition/filedrivers.h"
#include "recognition/system/ntfile.h"
#include "volume/generic.h"
#include "volume/host.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point Start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

// A disk of zeros with folder paths from its folder list.
class TZeroDisk : public TGenericFileSystem {
public:
  explicit TZeroDisk(int64_t Sectors) {
    Disk->Drive = "0";
    Disk->BytesPerSector = 512;
    Disk->SectorsPerCluster = 1;
    Disk->BytesPerCluster = 512;
    Disk->TotalSectors = Sectors;
    Disk->TotalClusters = Sectors;
  }
  bool ReadCluster(void* Buffer, int64_t Cluster) override { return ReadSector(Buffer, Cluster); }
  bool ReadSector(void* Buffer, int64_t Sector) override {
    std::memset(Buffer, 0, 512);
    return Sector >= 0 && Sector < Disk->TotalSectors;
  }
  std::string GetFolderPath(int64_t Id) override { return BackslashFolderPath(Id); }
  bool IsClusterUsed(int64_t) override { return false; }
  bool IsClusterFree(int64_t) override { return true; }
  bool IsSectorFree(int64_t) override { return true; }
  bool Initialise() override { return true; }
};

int32_t IndexOf(const TFileDrivers& Drivers, const std::string& Name) {
  for (int32_t i = 1; i <= Drivers.Count(); ++i)
    if (Drivers.Driver(i)->Info.Name == Name) return i;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int64_t records = argc > 1 ? std::atoll(argv[1]) : 20000;
  const int64_t lostFiles = argc > 2 ? std::atoll(argv[2]) : 20000;
  const int64_t paired = argc > 3 ? std::atoll(argv[3]) : records;

  TFileDrivers drivers;
  RegisterBuiltInDrivers(drivers);
  drivers.SortByPriority();
  const int32_t jpg = IndexOf(drivers, "JPEG Driver"), png = IndexOf(drivers, "PNG Driver");
  const int32_t mft = IndexOf(drivers, "NTFS File Driver");
  if (jpg <= 0 || png <= 0 || mft <= 0) {
    std::fprintf(stderr, "drivers missing\n");
    return 1;
  }
  TZeroDisk disk(int64_t{1} << 26);  // 32 GiB of sectors
  TCollectingSink sink(&drivers);
  sink.AddRootNode(&disk, u"0", 3);
  sink.AddSubNode(&disk, u"検索結果", 78);

  // The old partition starts at sector 2048; 4096-byte clusters.
  std::mt19937_64 rng(11);
  const int64_t start = 2048;
  std::vector<int64_t> sizes;
  for (int i = 0; i < 400; ++i) sizes.push_back(2000 + static_cast<int64_t>(rng() % 3000000));
  TFileEntry e;
  std::vector<std::pair<int64_t, int64_t>> placed;  // size, cluster of the records' files
  for (int64_t i = 0; i < records; ++i) {
    e.Reset();
    const bool picture = i % 2 == 0;
    const int64_t size = sizes[rng() % sizes.size()];
    const int64_t clusters = (size + 4095) / 4096;
    const int64_t cluster = 100 + static_cast<int64_t>(rng() % 5000000);
    e.Name = AnsiToWide("file" + std::to_string(i) + (picture ? (i % 4 ? ".jpg" : ".png") : ".txt"));
    e.Extension = AnsiToWide(picture ? (i % 4 ? "jpg" : "png") : "txt");
    e.Size = size;
    e.AllocatedSize = clusters * 4096;
    e.Resident = false;
    e.Runs.Add(cluster, clusters);
    e.Kind = fkLostSector;
    e.DriverIndex = mft;
    e.FileSystem = &disk;
    e.StartPosition = 16 + 2 * i;
    e.RecordNumber = 100 + i;
    e.ParentId = 5;
    sink.AddFile2(u"検索結果", e);
    if (picture) placed.emplace_back(size, cluster);
  }
  for (int64_t i = 0; i < lostFiles; ++i) {
    e.Reset();
    int64_t size, at;
    if (i < static_cast<int64_t>(placed.size())) {  // the records' own files
      size = placed[static_cast<size_t>(i)].first;
      at = start + placed[static_cast<size_t>(i)].second * 8;
    } else {
      size = sizes[rng() % sizes.size()];
      at = 50000 + static_cast<int64_t>(rng() % 40000000);
    }
    e.DriverIndex = i % 3 ? jpg : png;
    e.Extension = i % 3 ? u"jpg" : u"png";
    e.Size = size;
    e.Kind = fkLostSector;
    e.SectorUnits = true;
    e.StartPosition = at;
    e.Runs.Add(at, (size + 511) / 512);
    e.FileSystem = &disk;
    sink.AddFile2(u"検索結果", e);
  }

  std::vector<const TFileEntry*> r, l;
  for (const TFileEntry& f : sink.Files) {
    if (f.DriverIndex == mft) r.push_back(&f);
    else l.push_back(&f);
  }
  std::vector<const TFileEntry*> rPart(r.begin(), r.begin() + std::min<size_t>(r.size(), static_cast<size_t>(paired)));

  SetPumpInterval(30);
  TPairList everyPair, grouped;
  auto t = std::chrono::steady_clock::now();
  TVoteCounter(&drivers).CastEveryPair(rPart, l, everyPair);
  const double everySecs = Seconds(t);
  const double scale = rPart.empty() ? 0 : static_cast<double>(r.size()) / static_cast<double>(rPart.size());
  t = std::chrono::steady_clock::now();
  TVoteCounter(&drivers).Cast(r, l, grouped);
  const double groupedSecs = Seconds(t);
  if (rPart.size() == r.size()) {
    bool same = everyPair.PairCount() == grouped.PairCount();
    for (int i = 0; same && i < grouped.PairCount(); ++i)
      same = everyPair.GetStart(i) == grouped.GetStart(i) && everyPair.GetCount(i) == grouped.GetCount(i);
    std::printf("votes the same both ways: %s\n", same ? "yes" : "NO");
  }

  TNTFileDriver* nt = dynamic_cast<TNTFileDriver*>(drivers.Driver(mft));
  int32_t found = 0;
  TSearchContext ctx;
  ctx.Drivers = &drivers;
  ctx.Results = &sink;
  ctx.FilesFound = &found;
  ctx.NTFileDriver = nt;
  ctx.NTFileEntry = &nt->Entry;
  TFormatAnalysis analysis(ctx);
  t = std::chrono::steady_clock::now();
  analysis.AnalyseFormat(&disk);
  const double wholeSecs = Seconds(t);

  std::printf("%lld MFT records, %lld lost files, %d candidate starts\n",
              static_cast<long long>(r.size()), static_cast<long long>(l.size()), grouped.PairCount());
  std::printf("voting, every record with every lost file: %.3f s%s\n", everySecs * scale,
              scale > 1 ? " (measured on part of the records, scaled)" : "");
  std::printf("voting, lost files grouped by size:        %.3f s\n", groupedSecs);
  std::printf("whole analysis (grouped voting, rebuild of %d partition(s)): %.3f s, best start %lld\n",
              analysis.PartitionsFound, wholeSecs,
              static_cast<long long>(analysis.Votes.PairCount() ? analysis.Votes.GetStart(0) : -1));
  return 0;
}
