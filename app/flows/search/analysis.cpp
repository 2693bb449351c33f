#include "app/flows/search/analysis.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <unordered_map>

#include "app/flows/files/readfile.h"
#include "app/flows/results/resultsink.h"
#include "app/flows/search/foundfile.h"
#include "app/flows/search/searchcontext.h"
#include "platform/codepage.h"
#include "recognition/filedrivers.h"
#include "volume/fat32.h"
#include "volume/generic.h"
#include "volume/host.h"
#include "volume/mftrecord.h"
#include "volume/presentvolumes.h"
#include "volume/stream.h"

namespace {

constexpr int64_t SectorBytes = 512;
// Only this many of the best candidates are examined further.
constexpr int32_t Examined = 100;
constexpr int32_t MaxPartitions = 4;

std::string Num(int64_t V) { return std::to_string(V); }

int32_t CeilInt(double V) { return static_cast<int32_t>(std::ceil(V)); }

std::u16string PartitionGroup(int32_t P) { return u"Recovered Partition " + AnsiToWide(Num(P)); }

std::u16string Trimmed(const std::u16string& S) {
  size_t b = 0, e = S.size();
  while (b < e && S[b] <= u' ') ++b;
  while (e > b && S[e - 1] <= u' ') --e;
  return S.substr(b, e - b);
}

}  // namespace

// ---- the steps

int32_t BestClusterSize(const std::vector<int64_t>& Sizes) {
  int64_t counts[8] = {};
  for (int64_t s : Sizes)
    for (int i = 0; i < 8; ++i)
      if (s == (int64_t{512} << i)) ++counts[i];
  int64_t best = 0;
  for (int64_t c : counts) best = std::max(best, c);
  if (best == 0) return 0;
  for (int i = 7; i >= 0; --i)
    if (counts[i] == best) return 512 << i;
  return 0;
}

TVote VoteFor(const TFileEntry& E, const TFileEntry& F) {
  TVote v;
  const int64_t c = E.EstimateClusterSize();
  const int64_t s = c / SectorBytes;
  if (s <= 0 || E.Runs.PairCount() == 0) return v;
  // A file whose first run is sparse has no first cluster on the disk to point at.
  const int64_t first = E.Runs.GetStart(0);
  if (first < 0 || F.StartPosition <= 0) return v;
  if (first > F.StartPosition / s) return v;  // the start would lie before the disk
  const int64_t p = F.StartPosition - s * first;
  if (p < 0) return v;
  int64_t weight = 1;
  if (F.Size == E.Size && c != 0) weight = std::max<int64_t>((E.Size % 2 + 1) * (E.Size / c), 10);
  if (weight <= 1) return v;
  v.Start = p;
  v.Weight = weight;
  return v;
}

std::string VotingExtension(const TFileEntry& E) {
  std::u16string ext = Trimmed(E.Extension);
  if (ext.empty()) ext = NameExtension(E.Name);
  if (ext.empty()) return {};
  // The registry's test takes the extension with its dot.
  return "." + WideToAnsi(ext);
}

bool TVoteCounter::Matches(const std::string& Ext, const TFileEntry& F) const {
  return Drivers && Drivers->MatchesExtension(Ext, F.DriverIndex, F.SubDriverIndex);
}

namespace {

// Votes kept in a pair list (in the order candidates first came) with an index by start.
struct TVoteBox {
  TPairList& Votes;
  std::unordered_map<int64_t, int> Index;
  explicit TVoteBox(TPairList& V) : Votes(V) {
    for (int i = 0; i < V.PairCount(); ++i) Index.emplace(V.GetStart(i), i);
  }
  void Add(const TVote& V) {
    auto [it, fresh] = Index.emplace(V.Start, Votes.PairCount());
    if (fresh) Votes.Add(V.Start, V.Weight);
    else Votes.SetCount(it->second, Votes.GetCount(it->second) + V.Weight);
  }
};

}  // namespace

void TVoteCounter::Cast(const std::vector<const TFileEntry*>& Records,
                        const std::vector<const TFileEntry*>& Lost, TPairList& Votes,
                        void (*Progress)(void*, int64_t), void* Data) {
  // Only a lost file of the record's own size can earn a vote above 1.
  std::unordered_map<int64_t, std::vector<const TFileEntry*>> bySize;
  for (const TFileEntry* f : Lost) bySize[f->Size].push_back(f);
  TVoteBox box(Votes);
  int64_t k = 0;
  for (const TFileEntry* e : Records) {
    if (AnalysisStopped) break;
    ++k;
    PumpMessages();
    if (Progress) Progress(Data, k);
    const std::string ext = VotingExtension(*e);
    if (ext.empty() || e->Size <= 0) continue;
    const auto bucket = bySize.find(e->Size);
    if (bucket == bySize.end()) continue;
    // Lost files of one size are mostly of a few types: the extension test once per type.
    std::vector<std::pair<uint64_t, bool>> known;
    for (const TFileEntry* f : bucket->second) {
      const uint64_t type = (static_cast<uint64_t>(static_cast<uint32_t>(f->DriverIndex)) << 8) | f->SubDriverIndex;
      bool match = false, seen = false;
      for (const auto& [t, m] : known)
        if (t == type) {
          match = m;
          seen = true;
          break;
        }
      if (!seen) {
        match = Matches(ext, *f);
        known.emplace_back(type, match);
      }
      if (!match) continue;
      const TVote v = VoteFor(*e, *f);
      if (v.Weight > 1) box.Add(v);
    }
  }
}

void TVoteCounter::CastEveryPair(const std::vector<const TFileEntry*>& Records,
                                 const std::vector<const TFileEntry*>& Lost, TPairList& Votes) {
  for (const TFileEntry* e : Records) {
    const std::string ext = VotingExtension(*e);
    if (ext.empty() || e->Size <= 0) continue;
    for (const TFileEntry* f : Lost) {
      if (AnalysisStopped) return;
      PumpMessages();
      if (!Matches(ext, *f)) continue;
      const TVote v = VoteFor(*e, *f);
      if (v.Weight <= 1) continue;
      const int i = Votes.IndexOfStart(v.Start);
      if (i < 0) Votes.Add(v.Start, v.Weight);
      else Votes.SetCount(i, Votes.GetCount(i) + v.Weight);
    }
  }
}

void AddBootSectorBonus(TGenericFileSystem* Reader, TPairList& Votes) {
  if (!Reader || !Reader->Disk) return;
  const size_t unit = Reader->Disk->BytesPerSector;
  if (unit < 512) return;
  std::vector<uint8_t> sector(unit);
  const int n = std::min(Examined, Votes.PairCount());
  for (int i = 0; i < n; ++i) {
    std::fill(sector.begin(), sector.end(), 0);
    if (!Reader->ReadUnits(1, sector.data(), 1, Votes.GetStart(i))) continue;
    if (sector[510] != 0x55 || sector[511] != 0xAA) continue;
    // Ceil(Count x 1.3) in whole numbers: 100 votes become exactly 130.
    const int64_t c = Votes.GetCount(i);
    if (c > 0 && c <= INT64_MAX / 13) Votes.SetCount(i, (c * 13 + 9) / 10);
  }
}

TVoteStatistics VoteStatistics(const TPairList& Votes) {
  TVoteStatistics s;
  const int n = std::min(Examined, Votes.PairCount());
  if (n == 0) return s;
  for (int i = 0; i < n; ++i) s.Total += static_cast<double>(Votes.GetCount(i));
  s.Mean = s.Total / n;
  double squares = 0;
  for (int i = 0; i < n; ++i) {
    const double d = static_cast<double>(Votes.GetCount(i)) - s.Mean;
    squares += d * d;
  }
  s.Sigma = std::sqrt(squares / n);
  return s;
}

int64_t PartitionThreshold(double Sigma) { return static_cast<int64_t>(std::ceil(1.75 * Sigma)); }

int32_t CountPartitions(const TPairList& Votes, double Sigma) {
  const int n = std::min(Examined, Votes.PairCount());
  const int64_t threshold = PartitionThreshold(Sigma);
  int32_t found = 0;
  for (int i = 0; i < n; ++i)
    if (Votes.GetCount(i) > threshold) ++found;
  return found;
}

bool RunsIntoPartition(const TPairList& Clusters, int64_t S, int64_t Start, int64_t Total,
                       TPairList& Sectors) {
  Sectors.Clear();
  if (S <= 0 || Start < 0 || Total < Start) return false;
  for (const TPair& r : Clusters.Items()) {
    if (r.Count < 0 || r.Count > INT64_MAX / S) return false;
    const int64_t count = r.Count * S;
    if (r.Start == -1) {  // a hole stays a hole
      Sectors.Add(-1, count);
      continue;
    }
    if (r.Start < 0 || r.Start > (Total - Start) / S) return false;
    const int64_t first = r.Start * S + Start;
    // The whole run, not just its start, lies on the disk.
    if (count > Total - first) return false;
    Sectors.Add(first, count);
  }
  return true;
}

uint8_t RebuiltRecoverability(const TFileEntry& File, int64_t ClusterSectors, TPresentVolumes& Present) {
  constexpr uint8_t Unknown = 255;
  if (!File.FileSystem || !File.FileSystem->Disk) return Unknown;
  // The sectors that held the start of its bytes: its first cluster on the disk.
  const int64_t filled = File.Size > 0 ? (File.Size - 1) / SectorBytes + 1 : 1;
  for (const TPair& r : File.Runs.Items()) {
    if (r.Start <= 0 || r.Count <= 0) continue;
    const int64_t first = std::min({std::max<int64_t>(ClusterSectors, 1), filled, r.Count});
    for (int64_t j = 0; j < first; ++j) {
      const TSectorUse use = Present.Use(r.Start + j);
      if (use == TSectorUse::Unknown) return Unknown;
      if (use == TSectorUse::Used) return RecoverabilityOverwritten;
    }
    break;
  }
  // The share of its sectors still unused, counted as a deleted file's clusters are.
  bool unknown = false;
  const int32_t share = PercentageUnused(File.Runs, File.FileSystem->Disk->TotalSectors - 1, [&](int64_t Sector) {
    const TSectorUse use = Present.Use(Sector);
    unknown = unknown || use == TSectorUse::Unknown;
    return use != TSectorUse::Free;
  });
  return unknown ? Unknown : static_cast<uint8_t>(share);
}

std::string GeneralNumber(double Value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.15g", Value);
  return buffer;
}

// ---- the flow

TResultRows* TFormatAnalysis::ResultRows() const {
  if (Rows) return Rows;
  return dynamic_cast<TResultRows*>(Ctx.Results);
}

int32_t TFormatAnalysis::MFTIndex() const {
  if (!Ctx.Drivers || !Ctx.NTFileDriver) return 0;
  int32_t index = 0, sub = 0;
  Ctx.Drivers->FindByName(Ctx.NTFileDriver->Info.Name, index, sub);
  return index;
}

void TFormatAnalysis::Message(const std::string& Text) {
  if (View) View->SetMessage(Text);
  else PumpMessages();
}

void TFormatAnalysis::Progress(int32_t Value) {
  if (View) View->SetProgress(Value);
}

int32_t TFormatAnalysis::FindBestClusterSize(TGenericFileSystem* Reader) {
  TResultRows* list = ResultRows();
  const int32_t mft = MFTIndex();
  if (!list || mft <= 0) return 0;
  std::vector<int64_t> sizes;
  for (int32_t i = 0; i < list->RowCount(); ++i) {
    const TFileEntry& e = list->RowEntry(i);
    if (e.DriverIndex == mft && (!Reader || e.FileSystem == Reader)) sizes.push_back(e.EstimateClusterSize());
  }
  return BestClusterSize(sizes);
}

void TFormatAnalysis::AnalyseFormat(TGenericFileSystem* Reader) {
  THostSink& host = Host();
  Votes.Clear();
  PartitionsFound = 0;
  VotingSeconds = 0;
  TResultRows* list = ResultRows();
  if (!Reader || !Reader->Disk || !list || !Ctx.Drivers) return;
  Ctx.Drivers->SearchStarted();

  // The rebuilt files are read whole even after a stop of the search; the stop request
  // itself is given back at the end, so the search still ends before its next drive.
  struct TKeepAbort {
    bool Requested = SearchAborted;
    ~TKeepAbort() {
      if (Requested) SearchAborted = true;
    }
  } keepAbort;
  SearchAborted = false;
  const int32_t clusterSize = FindBestClusterSize(Reader);
  Message("Starting analysis of found system fragments...");
  const int32_t mft = MFTIndex();
  AnalysisStopped = false;
  if (clusterSize / 512 <= 0 || mft <= 0) return;

  // The drive's MFT records and lost files of the sweep, in list order.
  if (View) View->Show();
  std::vector<const TFileEntry*> records, lost;
  for (int32_t i = 0; i < list->RowCount() && !AnalysisStopped; ++i) {
    const TFileEntry& e = list->RowEntry(i);
    if (e.FileSystem != Reader) continue;
    if (e.DriverIndex == mft) records.push_back(&e);
    else if (e.Size > 0 && !e.Extension.empty() && e.Kind == fkLostSector) lost.push_back(&e);
  }
  const int64_t n = static_cast<int64_t>(records.size());
  Message("Starting analysis of found system fragments...");
  Progress(5);

  if (n < 1) {
    // No old file records: nothing to rebuild from.
    host.MessageBox("No filesystem files found.  Reverting to Lost file mode.", "", MB_OK);
  } else {
    // The votes of the records for where their partition began.
    host.Log(1, "There were " + Num(n) + " file system entries found.");
    const auto votingStart = std::chrono::steady_clock::now();
    struct TStep {
      TFormatAnalysis* Self;
      int64_t N;
    } step{this, n};
    TVoteCounter(Ctx.Drivers).Cast(records, lost, Votes, [](void* Data, int64_t K) {
      auto* s = static_cast<TStep*>(Data);
      s->Self->Progress(CeilInt(45.0 * static_cast<double>(K) / static_cast<double>(s->N)) + 5);
      s->Self->Message("Testing MFT record " + Num(K) + " ...");
    }, &step);
    VotingSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - votingStart).count();

    // Candidates that hold a boot sector are raised.
    Message("Finding partitions...");
    Votes.SortByCount();
    AddBootSectorBonus(Reader, Votes);
    Votes.SortByCount();

    // How the votes spread.
    const TVoteStatistics stats = VoteStatistics(Votes);
    host.Log(1, "Total Counts = " + GeneralNumber(stats.Total));
    host.Log(1, "Average Counts = " + GeneralNumber(stats.Mean));
    host.Log(1, "Sigma = " + GeneralNumber(stats.Sigma));
    Progress(55);

    // The candidates that stand out are the partitions (at most four are rebuilt).
    Votes.SortByCount();
    const int64_t threshold = PartitionThreshold(stats.Sigma);
    int32_t partitions = 0;
    const int shown = std::min(Examined, Votes.PairCount());
    for (int i = 0; i < shown; ++i) {
      host.Log(1, Num(Votes.GetCount(i)) + " - " + Num(Votes.GetStart(i)));
      if (Votes.GetCount(i) > threshold) {
        ++partitions;
        host.Log(1, "Found partition at " + Num(Votes.GetStart(i)));
      }
    }
    host.Log(1, "Number of partitions: " + Num(partitions));
    partitions = std::min(partitions, MaxPartitions);
    PartitionsFound = partitions;
    Progress(55);

    // Each partition rebuilt in place of the drive's lost files.
    if (partitions > 0) {
      // The drive's lost files of the sweep are replaced by the rebuilt files; everything else
      // in the list stays.
      records.clear();
      lost.clear();
      std::vector<int32_t> gone;
      for (int32_t i = 0; i < list->RowCount(); ++i) {
        const TFileEntry& e = list->RowEntry(i);
        if (e.FileSystem == Reader && e.DriverIndex != mft &&
            (e.Kind == fkLostSector || e.Kind == fkLostCluster))
          gone.push_back(i);
      }
      list->DeleteRows(gone);
      int32_t found = list->UpdateDriveList();
      if (Ctx.FilesFound) *Ctx.FilesFound = found;
      // The rebuilt files' states are told by what the drive's present volumes use.
      TPresentVolumes present(Reader);
      for (int32_t p = 0; p < partitions && !AnalysisStopped; ++p) {
        Progress(CeilInt(static_cast<double>(p) / partitions * 45) + 55);
        Message("Creating Partition " + Num(p));
        Rebuild(Reader, *list, mft, p, Votes.GetStart(p), present);
      }
      for (int32_t i = 0; i < list->RowCount(); ++i) {
        TFileEntry& e = list->RowEntry(i);
        if (e.FileSystem == Reader && e.DriverIndex == mft) e.FilteredOut = true;
      }
      found = list->UpdateDriveList();
      if (Ctx.FilesFound) *Ctx.FilesFound = found;
    }
  }
  // The window goes.
  if (View) View->Hide();
}

void TFormatAnalysis::Rebuild(TGenericFileSystem* Reader, TResultRows& List, int32_t Mft,
                              int32_t P, int64_t Start, TPresentVolumes& Present) {
  THostSink& host = Host();
  const int64_t total = Reader->Disk->TotalSectors;
  // The folder tree from the old folder records that lie after the partition's start.
  Reader->ClearDirectories();
  // The root is named as the reader's own paths begin: the FAT reader puts the drive in front of
  // every path itself, so its root stays nameless (else the drive would stand there twice).
  const std::string root = dynamic_cast<TFAT32*>(Reader) ? std::string() : Reader->Disk->Drive;
  Reader->AddDirectory(root, false, 5, 5);
  Reader->AddDirectory(root, false, 0, 0);
  int64_t folders = 0;
  for (int32_t i = 0; i < List.RowCount(); ++i) {
    const TFileEntry& d = List.RowEntry(i);
    if (d.FileSystem != Reader || d.DriverIndex != Mft || d.Kind != fkLostSector) continue;
    if (d.StartPosition <= Start || d.Folder.empty() || d.Folder == u"." || d.RecordNumber <= 0) continue;
    Reader->AddDirectory(WideToAnsi(d.Folder), false, d.RecordNumber, d.ParentId);
    ++folders;
  }
  Reader->SortDirectories();
  host.Log(1, "Found " + Num(folders) + " directory entries in partition " + Num(P));

  // The partition's group in the result list.
  const std::u16string group = PartitionGroup(P);
  if (Ctx.Results) Ctx.Results->AddSubNode(Reader, group, 0);

  // Every old file record again, its runs moved into the partition. The list grows
  // while it is walked: only the rows that were there before are taken.
  TFileEntry work;
  TMemoryStream stream;
  TPairList sectors;
  const int32_t rows = List.RowCount();
  for (int32_t i = 0; i < rows && !AnalysisStopped; ++i) {
    PumpMessages();
    const TFileEntry& e = List.RowEntry(i);
    if (e.FileSystem != Reader || e.DriverIndex != Mft || e.Kind != fkLostSector) continue;
    if (!e.Folder.empty() || e.StartPosition < Start) continue;
    // The file system's own files ($MFT, $LogFile, ... in the first records, in the root or in
    // $Extend, record 11) are no user's files.
    if ((e.RecordNumber > 0 && e.RecordNumber < FirstUserRecord) ||
        ((e.ParentId == 5 || e.ParentId == 11) && !e.Name.empty() && e.Name[0] == u'$'))
      continue;
    work.Assign(e);
    work.DriverIndex = 0;
    work.FileSystem = Reader;
    work.Kind = fkDeleted;
    work.Folder = AnsiToWide(Reader->GetFolderPath(work.ParentId));
    int64_t clusterSectors = 1;
    if (work.Resident && work.Runs.PairCount() == 0) {
      // Its data lies in the record itself: read from the record's sectors, where it was found.
      // A record without a file name (a reserved one; no parent folder then) holds no file.
      if (work.ParentId <= 0 || work.Size < 0 || work.StartPosition <= 0 || work.StartPosition >= total) continue;
      work.Runs.Add(work.StartPosition, 1);
    } else {
      const int64_t s = work.EstimateClusterSize() >> 9;
      if (work.Runs.PairCount() == 0 || s <= 0) continue;  // no clusters
      if (!RunsIntoPartition(work.Runs, s, Start, total, sectors)) continue;
      work.Runs.Clear();
      for (const TPair& r : sectors.Items()) work.Runs.Add(r.Start, r.Count);
      work.Resident = false;
      clusterSectors = s;
      // A compression unit of 2^N clusters is one of 2^(N + log2 s) sectors; a cluster that is
      // no power of two of sectors makes no compression unit that can be read.
      if (work.Compressed()) {
        const uint64_t perCluster = static_cast<uint64_t>(s);
        const int shift = std::countr_zero(perCluster);
        work.CompressionUnit = std::has_single_bit(perCluster) && work.CompressionUnit + shift <= 255
                                   ? static_cast<uint8_t>(work.CompressionUnit + shift)
                                   : 0;
      }
    }
    work.SectorUnits = true;
    work.Kind = fkLostSector;
    work.FilteredOut = false;
    work.Recoverability = RebuiltRecoverability(work, clusterSectors, Present);
    if (ReadGenericFile(work, stream)) {
      work.DriverIndex = Ctx.Drivers->Identify(&stream, false);
      TFileDriver* driver = Ctx.Drivers->Driver(work.DriverIndex);
      if (work.DriverIndex > 0 && driver && Ctx.Drivers->Analyse(work.DriverIndex, true)) {
        TDriverInformation info;
        work.SubDriverIndex = driver->SubIndex;
        Ctx.Drivers->GetInfo(work.DriverIndex, work.SubDriverIndex, info);
        work.ImageIndex = info.ImageIndex;
        work.Extension = AnsiToWide(info.Extension);
        work.Information.Clear();
        work.Information.Assign(driver->Details);
        const std::u16string nameExt = NameExtension(work.Name);
        work.ExtensionMatches = Ctx.Drivers->MatchesExtension(
            nameExt.empty() ? std::string() : "." + WideToAnsi(nameExt), work.DriverIndex,
            work.SubDriverIndex);
      }
    }
    if (Ctx.Results) {
      const int32_t found = Ctx.Results->AddFile2(group, work);
      if (Ctx.FilesFound) *Ctx.FilesFound = found;
    }
  }
}
