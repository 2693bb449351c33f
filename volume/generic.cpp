#include "volume/generic.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>
#include <utility>

TGenericFileSystem::TGenericFileSystem() : Disk(std::make_unique<TLogicalDisk>()) {}

TGenericFileSystem::~TGenericFileSystem() = default;

bool TGenericFileSystem::ReadUnits(int Kind, void* Buffer, int32_t Count, int64_t First) {
  if (Count <= 0) return false;
  if (Kind != 0 && Kind != 1) return true;
  const size_t unit = Kind == 0 ? Disk->BytesPerCluster : Disk->BytesPerSector;
  auto* out = static_cast<uint8_t*>(Buffer);
  try {
    for (int32_t i = 0; i < Count; ++i) {
      bool ok = Kind == 0 ? ReadCluster(out + i * unit, First + i) : ReadSector(out + i * unit, First + i);
      if (!ok) return false;
    }
  } catch (...) {
    return false;  // the unread units are not taken as read
  }
  return true;
}

int64_t TGenericFileSystem::ClusterSector(int64_t Cluster) const {
  const int64_t spc = Disk->SectorsPerCluster;
  if (Cluster < 0 || spc == 0 || Cluster > Disk->TotalSectors / spc) return -1;
  return Cluster * spc;
}

int64_t TGenericFileSystem::UnreadableBytes(int Kind, int64_t Unit, int64_t Bytes) const {
  constexpr int64_t sector = 512;
  if (Bytes <= 0 || Disk->UnreadableTotal() == 0) return 0;
  const int64_t first = Kind == 0 ? ClusterSector(Unit) : Unit;
  if (first < 0) return 0;
  int64_t lost = 0;
  for (uint64_t s : Disk->UnreadableSectors(static_cast<uint64_t>(first), static_cast<uint64_t>((Bytes + sector - 1) / sector))) {
    // Only the bytes of the sector that lie within the first Bytes.
    const int64_t from = (static_cast<int64_t>(s) - first) * sector;
    lost += std::min(sector, Bytes - from);
  }
  return lost;
}

void TGenericFileSystem::AddDirectory(const std::string& Name, bool Deleted, int64_t Id,
                                      int64_t ParentId) {
  const bool current = IndexCurrent();
  Directories.push_back({Id, ParentId, Deleted, Name});
  if (!current) return;
  IdIndex.emplace(Id, Directories.size() - 1);  // an id listed before keeps its first entry
  IndexedCount = Directories.size();
  IndexedData = Directories.data();
}

ptrdiff_t TGenericFileSystem::DirectoryIndex(int64_t Id) const {
  if (!IndexCurrent()) {
    IdIndex.clear();
    IdIndex.reserve(Directories.size());
    for (size_t i = 0; i < Directories.size(); ++i) IdIndex.emplace(Directories[i].Id, i);
    IndexedCount = Directories.size();
    IndexedData = Directories.data();
    Indexed = true;
  }
  const auto it = IdIndex.find(Id);
  return it == IdIndex.end() ? -1 : static_cast<ptrdiff_t>(it->second);
}

TDirectoryEntry* TGenericFileSystem::FindDirectory(int64_t Id) {
  const ptrdiff_t i = DirectoryIndex(Id);
  return i < 0 ? nullptr : &Directories[static_cast<size_t>(i)];
}

const TDirectoryEntry* TGenericFileSystem::FindDirectory(int64_t Id) const {
  const ptrdiff_t i = DirectoryIndex(Id);
  return i < 0 ? nullptr : &Directories[static_cast<size_t>(i)];
}

void TGenericFileSystem::SortDirectories() {
  std::sort(Directories.begin(), Directories.end(),
            [](const TDirectoryEntry& a, const TDirectoryEntry& b) { return a.Id < b.Id; });
  Indexed = false;
}

void TGenericFileSystem::ClearDirectories() {
  Directories.clear();
  Indexed = false;
}

bool TGenericFileSystem::IsDirectoryDeleted(int64_t Id) {
  // Iterative walk up the parent chain; a chain that loops ends with False, and so does one
  // deeper than any real path (every level takes at least two bytes of it).
  std::unordered_set<int64_t> visited;
  for (size_t depth = 0; depth <= MaxFolderPathBytes / 2; ++depth) {
    const TDirectoryEntry* d = FindDirectory(Id);
    if (!d) return false;
    if (d->Deleted) return true;
    if (d->ParentId == 0 || d->ParentId == d->Id) return false;
    if (!visited.insert(d->Id).second) return false;
    Id = d->ParentId;
  }
  return false;
}

void TGenericFileSystem::PropagateDeleted() {
  // Each folder's answer is the answer of its parent chain, which its siblings and every folder
  // below share: an answer once found is kept for every folder of the chain that led to it, so
  // a deep tree is walked once, not once per level. A chain ends at its top, at a folder not in
  // the list, or where it comes back on itself: no folder on a loop without a deleted folder has
  // one above it, nor has a folder whose chain runs into such a loop. However deep the chain, a
  // folder below a deleted one is deleted too (the walk of one folder alone, IsDirectoryDeleted,
  // gives up past the deepest real path).
  std::unordered_map<int64_t, bool> known;  // a deleted folder on the chain from this id up
  std::vector<int64_t> chain;
  std::unordered_set<int64_t> visited;
  for (size_t i = 0; i < Directories.size(); ++i) {
    if (Directories[i].Deleted) continue;
    chain.clear();
    visited.clear();
    bool answer = false;
    int64_t id = Directories[i].ParentId;
    for (;;) {
      const auto k = known.find(id);
      if (k != known.end()) {
        answer = k->second;
        break;
      }
      const TDirectoryEntry* d = FindDirectory(id);
      if (!d) break;
      chain.push_back(id);
      if (d->Deleted) {
        answer = true;
        break;
      }
      if (d->ParentId == 0 || d->ParentId == d->Id) break;
      if (!visited.insert(d->Id).second) break;  // a loop that holds no deleted folder
      id = d->ParentId;
    }
    for (int64_t c : chain) known.emplace(c, answer);
    if (answer) {
      Directories[i].Deleted = true;
      known[Directories[i].Id] = true;
    }
  }
}

std::string TGenericFileSystem::BackslashFolderPath(int64_t FolderId) {
  std::string head;                       // what stands before the outermost name
  std::vector<const std::string*> names;  // innermost first, joined once at the end
  size_t bytes = 0;
  int64_t id = FolderId;
  std::unordered_set<int64_t> visited;
  while (true) {
    const TDirectoryEntry* d = FindDirectory(id);
    if (!d) {
      char num[32];
      std::snprintf(num, sizeof num, "%08lld", static_cast<long long>(id));
      head = Disk->Drive + "\\[DIR" + num + "]\\";
      break;
    }
    if (bytes + d->Name.size() + 1 > MaxFolderPathBytes) break;  // deeper than any real path
    names.push_back(&d->Name);
    bytes += d->Name.size() + 1;
    if (d->ParentId == id || id == 0 || id == 5) break;
    if (!visited.insert(id).second) break;  // a looping chain ends here
    id = d->ParentId;
  }
  std::string path = std::move(head);
  path.reserve(path.size() + bytes);
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    path += **it;
    path += '\\';
  }
  return path;
}

// ---- TCDFS

bool TCDFS::ReadCluster(void* Buffer, int64_t Cluster) {
  if (Cluster < 0 || Disk->SectorsPerCluster == 0) return false;
  uint64_t sector = static_cast<uint64_t>(Cluster) * Disk->SectorsPerCluster;
  if (sector / Disk->SectorsPerCluster != static_cast<uint64_t>(Cluster)) return false;
  if (static_cast<int64_t>(sector) > Disk->TotalSectors) return false;
  return Disk->ReadSectors(sector, Disk->SectorsPerCluster, Buffer);
}

bool TCDFS::ReadSector(void* Buffer, int64_t Sector) {
  if (Sector < 0 || Sector > Disk->TotalSectors) return false;
  return Disk->ReadSectors(static_cast<uint64_t>(Sector), 1, Buffer);
}

std::string TCDFS::GetFolderPath(int64_t FolderId) { return BackslashFolderPath(FolderId); }
