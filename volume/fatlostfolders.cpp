#include "volume/fatlostfolders.h"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_set>

#include "platform/bytes.h"
#include "platform/codepage.h"
#include "platform/drives.h"
#include "volume/fat32.h"
#include "volume/host.h"

namespace {

// The earliest and the latest creation time (date, time, hundredths as one number) of the short
// entries among Count slots, up to the end marker; First is all ones and Last 0 when none has one.
void CreationSpan(const uint8_t* Slots, uint32_t Count, uint64_t& First, uint64_t& Last) {
  First = UINT64_MAX;
  Last = 0;
  for (uint32_t k = 0; k < Count; ++k) {
    const uint8_t* e = Slots + static_cast<size_t>(k) * 32;
    if (e[0] == 0) break;
    if ((e[11] == FatAttrLongName && GetLE16(e + 26) == 0) || (e[11] & FatAttrVolume) || e[0] == '.') continue;
    const uint16_t date = GetLE16(e + 16);
    if (date == 0) continue;
    const uint64_t made = (static_cast<uint64_t>(date) << 24) | (static_cast<uint64_t>(GetLE16(e + 14)) << 8) | e[13];
    First = std::min(First, made);
    Last = std::max(Last, made);
  }
}

bool ByCluster(const auto& L, int64_t C) { return L.Cluster < C; }

}  // namespace

TFatLostFolders::TFatLostFolders(TFAT32& Fat) : Fat(Fat) {}

void TFatLostFolders::Run() {
  Fat.FoundClusters.clear();
  Fat.Nameless.clear();
  Unit = static_cast<uint64_t>(Fat.Disk->SectorsPerCluster) * 512;
  if (!Fat.HasFAT() || Unit == 0 || Unit > TFAT32::MaxDirectoryBytes || SearchAborted) return;
  Slots = static_cast<uint32_t>(Unit / 32);
  // Only the clusters the loaded tables describe: a boot sector may promise more.
  Last = std::min<int64_t>(Fat.Disk->TotalClusters, Fat.EntriesPerFAT + 1);
  LostBase = Fat.Disk->TotalClusters + 2;  // no entry can name a cluster this high
  PerLostFolder = std::max<size_t>(1, TFAT32::MaxDirectoryBytes / Unit);

  SettleKnownClusters();
  // The free clusters that no folder read has claimed are each read once: the first two slots
  // of each are tested, and only a cluster that passes is tested whole. Small clusters are read a
  // run of free ones at a time (their first slots are much of them); of a larger one the first
  // sector is read, and the rest only when it passes.
  InRuns = Unit <= 8192;
  PerRead = InRuns ? static_cast<int64_t>((1u << 20) / Unit) : 1;
  Chunk.resize(InRuns ? static_cast<size_t>(PerRead * Unit) : 512);
  Whole.resize(Unit);
  // Clusters read in one piece at most: a whole run for the pass's speed; a short one where a
  // directory cluster found is likely to tell that the clusters after it are file data.
  ShortRun = std::max<int64_t>(1, static_cast<int64_t>(65536 / Unit));
  Reach = Fat.SearchAllFree ? Last + 1 : std::min(Last + 1, Fat.AllocationEnd(&Hinted));

  ChaseFromFullFolders();
  PassOverFreeClusters();
  std::sort(Lost.begin(), Lost.end(), [](const TLost& a, const TLost& b) { return a.Cluster < b.Cluster; });
  if (Lost.empty() || SearchAborted) return;

  AddNamelessFolders();
  // Folders whose entries lie in the clusters found are walked too; their first clusters then
  // bound the ties of the next round.
  for (int round = 0; round < 8 && !SearchAborted; ++round)
    if (!TieAndWalkRound()) break;
  BreakCircles();
  AddLostFolders();
}

// ---- 1. what needs no reading

void TFatLostFolders::SettleKnownClusters() {
  // Clusters that need no reading: those tested already, those the source knows were never
  // written (they read as zeros), and the data of the deleted files known so far. A folder's
  // later clusters lie between its files' data, not inside it, and reading every free byte
  // would cost the whole free space of a large disk. The files of the folders read so far are
  // known now; those of each directory cluster found are added as it is found. A span of file
  // data never reaches past the next folder's first cluster, so an entry with a wrong size
  // cannot hide a folder.
  FolderHeads.reserve(Fat.Directories.size());
  for (const auto& d : Fat.Directories) FolderHeads.push_back(d.Id);
  std::sort(FolderHeads.begin(), FolderHeads.end());
  auto& data = Fat.DeletedFileData;
  std::sort(data.begin(), data.end());  // in order: each span goes at the end
  for (const auto& [first, clusters] : data) SettleFileData(first, clusters);
  const TLogicalDisk& disk = *Fat.Disk;
  const uint64_t perCluster = disk.SectorsPerCluster;
  for (const auto& [from, to] : Fat.Disk->UnwrittenSectors(TFAT32::MaxUnwrittenRuns)) {
    if (to <= disk.FirstDataSector) continue;
    // The clusters wholly inside the run.
    const uint64_t head = from > disk.FirstDataSector ? from - disk.FirstDataSector : 0;
    const uint64_t first = 2 + (head + perCluster - 1) / perCluster;
    const uint64_t end = 2 + (to - disk.FirstDataSector) / perCluster;
    if (first < end && first <= static_cast<uint64_t>(Last))
      Settled.Add(static_cast<int64_t>(first), static_cast<int64_t>(std::min<uint64_t>(end, Last + 1)));
  }
}

int64_t TFatLostFolders::NextHead(int64_t Cluster) const {
  const auto next = std::upper_bound(FolderHeads.begin(), FolderHeads.end(), Cluster);
  return next == FolderHeads.end() ? INT64_MAX : *next;
}

void TFatLostFolders::SettleFileData(int64_t First, int64_t Clusters) {
  Settled.Add(First, std::min(First + Clusters, NextHead(First)));
}

void TFatLostFolders::SettleFilesOf(const uint8_t* Slots, uint32_t Count) {
  auto& data = Fat.DeletedFileData;
  const size_t known = data.size();
  Fat.NoteDeletedFileData(Slots, Count);
  for (size_t k = known; k < data.size(); ++k) SettleFileData(data[k].first, data[k].second);
}

// ---- reading and testing free clusters

bool TFatLostFolders::Eligible(int64_t Cluster) const {
  return Fat.GetFATEntry(1, Cluster) == 0 && !Fat.TreeClaimed.count(Cluster);
}

bool TFatLostFolders::Going() const { return !SearchAborted && Lost.size() < TFAT32::MaxLostClusters; }

void TFatLostFolders::Test(int64_t C, const uint8_t* First, const uint8_t* WholeBytes) {
  bool full = false;
  if (Fat.DeletedFilesInSlots(First, 2, full, C) < 0) return;
  if (!WholeBytes) {
    if (!Fat.ReadCluster(Whole.data(), C)) return;
    WholeBytes = Whole.data();
  }
  const int64_t files = Fat.DeletedFilesInSlots(WholeBytes, Slots, full, C);
  if (files <= 0) return;
  int64_t dot = 0;
  const bool head = TFAT32::IsDirectoryCluster(WholeBytes, Slots * 32, dot);
  TFATDirEntry dotdot;
  std::copy_n(WholeBytes + 32, 32, dotdot.begin());
  TLost l{C, files, full, head, head && dot == C, false, head ? Fat.FirstClusterOf(dotdot) : 0, 0, 0};
  CreationSpan(WholeBytes, Slots, l.FirstMade, l.LastMade);
  Lost.push_back(l);
  SettleFilesOf(WholeBytes, Slots);
}

void TFatLostFolders::Scan(int64_t C, int64_t N) {
  PumpMessages();
  TLogicalDisk& disk = *Fat.Disk;
  const auto sectorOf = [&](int64_t c) {
    return disk.FirstDataSector + static_cast<uint64_t>(c - 2) * disk.SectorsPerCluster;
  };
  if (InRuns && disk.ReadSectors(sectorOf(C), static_cast<uint32_t>(N * disk.SectorsPerCluster), Chunk.data())) {
    for (int64_t k = 0; k < N; ++k) Test(C + k, Chunk.data() + k * Unit, Chunk.data() + k * Unit);
  } else {
    // A run that cannot be read whole is tried cluster by cluster.
    for (int64_t k = 0; k < N; ++k)
      if (disk.ReadSectorsDirect(sectorOf(C + k), 1, Chunk.data())) Test(C + k, Chunk.data(), nullptr);
  }
  Settled.Add(C, C + N);
}

int64_t TFatLostFolders::Forward(int64_t C, int64_t To, int64_t& Budget) {
  while (C < To && Budget > 0 && Going()) {
    if (Fat.GetFATEntry(1, C) != 0) {  // in use
      ++C;
      continue;
    }
    const int64_t outside = Settled.NextOutside(C);
    if (outside != C) {
      C = outside;
      continue;
    }
    if (Fat.TreeClaimed.count(C)) {
      ++C;
      continue;
    }
    const int64_t runEnd = std::min({To, Settled.NextInside(C), C + std::min(RunCap, Budget)});
    int64_t n = 1;
    while (C + n < runEnd && Eligible(C + n)) ++n;
    Scan(C, n);
    C += n;
    Budget -= n;
  }
  return std::min(C, To);
}

int64_t TFatLostFolders::Backward(int64_t From, int64_t C, int64_t& Budget) {
  while (C > From && Budget > 0 && Going()) {
    const int64_t top = C - 1;
    if (Fat.GetFATEntry(1, top) != 0) {  // in use
      --C;
      continue;
    }
    const int64_t outside = Settled.PreviousOutside(top);
    if (outside != top) {
      C = outside + 1;
      continue;
    }
    if (Fat.TreeClaimed.count(top)) {
      --C;
      continue;
    }
    const int64_t floor = std::max(From, top - std::min(RunCap, Budget) + 1);
    int64_t low = top;
    while (low > floor && Eligible(low - 1) && !Settled.Contains(low - 1)) --low;
    Scan(low, top - low + 1);
    C = low;
    Budget -= top - low + 1;
  }
  return std::max(C, From);
}

// ---- 2. the chase from each full deleted folder

void TFatLostFolders::ChaseFromFullFolders() {
  // A deleted folder whose first cluster is full goes on in later clusters, between it and the
  // next folder's first cluster: found first, their files' data is known before the pass
  // reaches it. They are looked for from both ends at once, in growing steps: a folder filled
  // while its files were written has its later clusters between its files' data, early in the
  // stretch; one whose entries were written after its files' data, at its end.
  RunCap = ShortRun;
  for (size_t i = 0, folders = Fat.Directories.size(); i < folders && Going(); ++i) {
    const int64_t id = Fat.Directories[i].Id;
    if (!Fat.IsValidCluster(id) || id == static_cast<int64_t>(Fat.Disk->RootCluster) || Fat.IsClusterUsed(id)) continue;
    bool full = false;
    if (!Fat.ReadCluster(Whole.data(), id) || Fat.DeletedFilesInSlots(Whole.data(), Slots, full, id) < 0 || !full)
      continue;
    // Past the last folder's first cluster the stretch is the rest of the volume: the pass
    // goes through it in order; a quick search looks at it up to the allocation's end.
    int64_t bound = NextHead(id);
    if (bound > Last) {
      if (Fat.SearchAllFree || id + 1 >= Reach) continue;
      bound = Reach;
    }
    int64_t low = id + 1, high = bound;
    for (int64_t step = 16; low < high && Going(); step = std::min(step * 2, std::max<int64_t>(PerRead, 16))) {
      int64_t budget = step;
      low = Forward(low, high, budget);
      budget = step;
      if (low < high) high = Backward(low, high, budget);
    }
  }
}

// ---- 3. the pass over the free clusters

void TFatLostFolders::PassOverFreeClusters() {
  // Every free cluster not tested yet, the progress bar following the pass: on a large disk with
  // much free space this is the long part of the search. A quick search goes through those the
  // volume has allocated so far, then, unless the volume's hint of its next free cluster says
  // none was allocated past them, on while it keeps finding directory clusters (a volume that
  // keeps no hint, its folders deleted last).
  const bool all = Fat.SearchAllFree;
  const int64_t gap = std::max<int64_t>(16, static_cast<int64_t>(TFAT32::MaxSearchGapBytes / Unit));
  const int64_t shownEnd = all ? Last : std::min(Last, Reach - 1 + (Hinted ? 0 : gap));
  THostSink& host = Host();
  host.ProgressLow = 0;
  host.ProgressHigh = static_cast<int32_t>(std::min<int64_t>(shownEnd, INT32_MAX));
  const auto show = [&](int64_t c) {
    host.ProgressPos = static_cast<int32_t>(std::min<int64_t>({c, shownEnd, INT32_MAX}));
    host.UpdateProgressForm();
  };
  RunCap = all ? PerRead : ShortRun;
  // The pass over every free cluster reads the free space from its start to its end in pieces
  // of a run: the system reads ahead of it. A quick search reads short pieces between the data
  // of deleted files, as the caller's pattern says.
  std::optional<TReadPatternScope> inOrder;
  if (all) inOrder.emplace(*Fat.Disk, rpSequential);
  for (int64_t c = 2; c < Reach && Going();) {
    show(c);
    int64_t budget = std::max<int64_t>(PerRead, 16) * 16;
    c = Forward(c, Reach, budget);
  }
  inOrder.reset();
  if (!all && !Hinted) {
    int64_t since = 0;  // clusters read since the last directory cluster found
    for (int64_t c = Reach; c <= Last && since < gap && Going();) {
      show(c);
      const size_t found = Lost.size();
      const int64_t step = std::min(std::max<int64_t>(PerRead, 16), gap - since);
      int64_t budget = step;
      c = Forward(c, Last + 1, budget);
      since = Lost.size() > found ? 0 : since + step - budget;
    }
  }
}

// ---- 4. the folders of unknown name

void TFatLostFolders::AddNamelessFolders() {
  // A folder's own first cluster that no entry of the folders read names (its entry was
  // overwritten, or lies in a later cluster of a deleted folder) is a folder of its own, of
  // unknown name until an entry names it: under the folder its ".." entry names when that is
  // known and not the root, else under the folder of lost clusters. Each is walked like any
  // folder, which names the folders of unknown name its entries name.
  std::unordered_set<int64_t> known;
  for (const auto& d : Fat.Directories) known.insert(d.Id);
  std::vector<int64_t> nameless;
  for (const auto& l : Lost) {
    if (!l.Own || Fat.TreeClaimed.count(l.Cluster) || !known.insert(l.Cluster).second) continue;
    Fat.Nameless.emplace(l.Cluster, Fat.Directories.size());
    Fat.AddDirectory(TFAT32::NamelessFolderName(l.Cluster), true, l.Cluster, LostBase);
    nameless.push_back(l.Cluster);
  }
  for (int64_t id : nameless) {
    const int64_t up = std::lower_bound(Lost.begin(), Lost.end(), id, ByCluster<TLost>)->Parent;
    if (up != id && up >= 2 && up != static_cast<int64_t>(Fat.Disk->RootCluster) && known.count(up)) {
      Fat.Directories[Fat.Nameless.at(id)].ParentId = up;
      DotDotParents.emplace(id, up);
    }
  }
  Fat.ReadDirectoryTrees(false, nameless);
}

// ---- 5. tying later clusters to their folders, walking the folders found in them

bool TFatLostFolders::TieAndWalkRound() {
  Fat.FoundClusters.clear();
  for (auto& l : Lost) l.Taken = Fat.TreeClaimed.count(l.Cluster) > 0;
  TieLaterClusters();
  // The rest, in folders of their own: as many clusters to a folder as one folder is read.
  Untied.clear();
  for (const auto& l : Lost)
    if (!l.Taken) Untied.push_back(l.Cluster);
  for (size_t k = 0; k < Untied.size(); ++k)
    Fat.FoundClusters[LostBase + static_cast<int64_t>(k / PerLostFolder)].push_back(Untied[k]);
  return WalkFoldersInFoundClusters();
}

void TFatLostFolders::TieLaterClusters() {
  const auto& dirs = Fat.Directories;
  std::vector<int64_t> heads;
  heads.reserve(dirs.size());
  std::unordered_map<int64_t, int64_t> parents;
  for (const auto& d : dirs) {
    heads.push_back(d.Id);
    parents.emplace(d.Id, d.ParentId);
  }
  for (const auto& l : Lost)
    if (l.Head && !l.Taken) heads.push_back(l.Cluster);
  std::sort(heads.begin(), heads.end());
  // True when folder Id lies inside folder Ancestor, at any depth.
  const auto inside = [&](int64_t Id, int64_t Ancestor) {
    for (int depth = 0; depth < 256; ++depth) {
      const auto up = parents.find(Id);
      if (up == parents.end() || up->second == Id) return false;
      Id = up->second;
      if (Id == Ancestor) return true;
    }
    return false;
  };

  // A deleted folder whose first cluster (and each cluster tied to it so far) is full goes on
  // in the nearest directory cluster after it, when no other folder's first cluster lies
  // between; a cluster whose entries were made before the folder's last one belongs to
  // another folder. The first clusters of the folder's own sub-folders may lie between (made
  // after it had grown): the folders are taken from the last first cluster to the first, so
  // that each sub-folder has tied its own later clusters before its parent looks past it.
  std::vector<size_t> order(dirs.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return dirs[a].Id > dirs[b].Id; });
  Tied = 0;
  for (size_t i : order) {
    if (SearchAborted) break;
    const int64_t id = dirs[i].Id;
    if (!Fat.IsValidCluster(id) || id == static_cast<int64_t>(Fat.Disk->RootCluster) || Fat.IsClusterUsed(id)) continue;
    bool full = false;
    if (!Fat.ReadCluster(Whole.data(), id) || Fat.DeletedFilesInSlots(Whole.data(), Slots, full, id) < 0) continue;
    uint64_t firstMade = 0, lastMade = 0;
    CreationSpan(Whole.data(), Slots, firstMade, lastMade);
    int64_t at = id;
    size_t count = 1;
    while (full && count < PerLostFolder) {
      auto bound = std::upper_bound(heads.begin(), heads.end(), at);
      while (bound != heads.end() && inside(*bound, id)) ++bound;
      const int64_t limit = bound == heads.end() ? INT64_MAX : *bound;
      auto it = std::lower_bound(Lost.begin(), Lost.end(), at + 1, ByCluster<TLost>);
      for (; it != Lost.end() && it->Cluster < limit; ++it)
        if (!it->Taken && !it->Head && !(it->FirstMade != UINT64_MAX && it->FirstMade < lastMade)) break;
      if (it == Lost.end() || it->Cluster >= limit) break;
      it->Taken = true;
      Fat.FoundClusters[id].push_back(it->Cluster);
      at = it->Cluster;
      full = it->Full;
      lastMade = std::max(lastMade, it->LastMade);
      ++count;
      ++Tied;
    }
  }
}

bool TFatLostFolders::WalkFoldersInFoundClusters() {
  // Folders whose entries lie in those clusters: each is added below the folder it was found in
  // (a folder of lost clusters: the first of them) and walked, or, when it is a folder of unknown
  // name, named. A folder's own first cluster goes before its later ones, for a long name that
  // begins in it.
  std::unordered_set<int64_t> known;
  for (const auto& d : Fat.Directories) known.insert(d.Id);
  std::vector<int64_t> subs;
  std::vector<uint8_t> dir, sector;
  std::vector<uint32_t> openStarts;
  for (const auto& [owner, clusters] : Fat.FoundClusters) {
    if (SearchAborted) break;
    dir.clear();
    openStarts.clear();
    const bool lostOwner = Fat.IsLostFolder(owner);
    if (!lostOwner) {
      dir.resize(Unit);
      if (!Fat.ReadCluster(dir.data(), owner)) dir.clear();
    }
    Fat.AppendFolderClusters(dir, clusters, lostOwner, nullptr, &openStarts);
    const uint32_t size = static_cast<uint32_t>(dir.size());
    std::string name;
    int64_t sub = 0;
    bool deleted = false;
    for (uint32_t k = 0; k < size / 32 && !SearchAborted; ++k) {
      if (!Fat.SubFolderEntry(dir.data(), size, k, sector, name, sub, deleted, &openStarts)) continue;
      if (Fat.NameFolder(sub, name, deleted, lostOwner ? -1 : owner) || !known.insert(sub).second) continue;
      Fat.AddDirectory(name, deleted, sub, lostOwner ? LostBase : owner);
      subs.push_back(sub);
    }
  }
  if (subs.empty()) return false;
  Fat.ReadDirectoryTrees(false, subs);
  return true;
}

// ---- 6. no circle in the folder tree

void TFatLostFolders::BreakCircles() {
  // The parent links of the folders of unknown name come from their ".." entries and from the
  // entries that name them, and a damaged or crafted volume may make them run round (two folders
  // whose ".." entries name each other). Each chain of parents is followed once; where it comes
  // back to a folder met on the same way, one link of the circle is let go of: a link that an
  // old entry made although the folder's own ".." entry names another folder (the folder was
  // moved out of the one whose entry still names it), else a link that came from a ".." entry,
  // else the one that closed the circle; the first on the way of each. That folder then lies
  // under the folder of lost clusters.
  auto& dirs = Fat.Directories;
  enum : uint8_t { notMet, onTheWay, settled };
  std::vector<uint8_t> state(dirs.size(), notMet);
  std::vector<size_t> way;
  const auto fromDotDot = [&](size_t i) {
    const auto it = DotDotParents.find(dirs[i].Id);
    return it != DotDotParents.end() && it->second == dirs[i].ParentId;
  };
  const int64_t root = static_cast<int64_t>(Fat.Disk->RootCluster);
  const auto movedAway = [&](size_t i) {
    const auto own = std::lower_bound(Lost.begin(), Lost.end(), dirs[i].Id, ByCluster<TLost>);
    if (own == Lost.end() || own->Cluster != dirs[i].Id || !own->Own) return false;
    const int64_t named = own->Parent == 0 ? root : own->Parent;  // 0 names the root
    return named != dirs[i].ParentId;
  };
  size_t broken = 0;
  for (size_t i = 0; i < dirs.size(); ++i) {
    way.clear();
    for (size_t j = i; state[j] == notMet;) {
      state[j] = onTheWay;
      way.push_back(j);
      const TDirectoryEntry& d = dirs[j];
      if (d.ParentId == d.Id) break;
      const TDirectoryEntry* up = Fat.FindDirectory(d.ParentId);
      if (!up) break;
      const size_t k = static_cast<size_t>(up - dirs.data());
      if (state[k] == onTheWay) {
        const auto circle = std::find(way.begin(), way.end(), k);
        auto cut = std::find_if(circle, way.end(), movedAway);
        if (cut == way.end()) cut = std::find_if(circle, way.end(), fromDotDot);
        dirs[cut != way.end() ? *cut : way.back()].ParentId = LostBase;
        ++broken;
        break;
      }
      j = k;
    }
    for (size_t j : way) state[j] = settled;
  }
  if (broken == 0) return;
  Fat.ForgetFolderPaths();
  Host().Log(1, "Folders whose parents ran round in a circle, put under the folder of lost clusters = " +
                    std::to_string(broken));
}

// ---- 7. the folders of lost clusters

void TFatLostFolders::AddLostFolders() {
  // The folders of lost clusters, under the root; the first also when only folders were found
  // in lost clusters that are now read as their own.
  const std::string lostName = Utf8ToAnsi(TFAT32::LostFolderName);
  const size_t lostFolders = (Untied.size() + PerLostFolder - 1) / PerLostFolder;
  bool lostParent = false;
  for (const auto& d : Fat.Directories) lostParent = lostParent || d.ParentId == LostBase;
  for (size_t k = 0; k < std::max<size_t>(lostFolders, lostParent ? 1 : 0); ++k)
    Fat.AddDirectory(lostName, true, LostBase + static_cast<int64_t>(k), Fat.Disk->RootCluster);
  int64_t lostFiles = 0;
  for (const auto& l : Lost)
    if (!l.Taken) lostFiles += l.Files;
  Host().Log(1, "Folder clusters found among the free clusters = " + std::to_string(Tied + Untied.size()) +
                    ", tied to their folders = " + std::to_string(Tied) + ", of unknown folders = " +
                    std::to_string(Untied.size()) + " (" + std::to_string(lostFiles) +
                    " deleted files listed in " + Fat.Disk->Drive + "\\" + lostName + ")");
  if (!Fat.Nameless.empty())
    Host().Log(1, "Folders of unknown name found among the free clusters = " + std::to_string(Fat.Nameless.size()));
  Fat.Nameless.clear();
}
