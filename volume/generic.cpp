#include "volume/generic.h"

#include <algorithm>
#include <cstdio>
#include <unordered_set>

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

void TGenericFileSystem::AddDirectory(const std::string& Name, bool Deleted, int64_t Id,
                                      int64_t ParentId) {
  Directories.push_back({Id, ParentId, Deleted, Name});
}

TDirectoryEntry* TGenericFileSystem::FindDirectory(int64_t Id) {
  for (auto& d : Directories)
    if (d.Id == Id) return &d;
  return nullptr;
}

void TGenericFileSystem::SortDirectories() {
  std::sort(Directories.begin(), Directories.end(),
            [](const TDirectoryEntry& a, const TDirectoryEntry& b) { return a.Id < b.Id; });
}

bool TGenericFileSystem::IsDirectoryDeleted(int64_t Id) {
  // Iterative walk up the parent chain; a chain that loops ends with False.
  std::unordered_set<int64_t> visited;
  while (true) {
    TDirectoryEntry* d = FindDirectory(Id);
    if (!d) return false;
    if (d->Deleted) return true;
    if (d->ParentId == 0 || d->ParentId == d->Id) return false;
    if (!visited.insert(d->Id).second) return false;
    Id = d->ParentId;
  }
}

void TGenericFileSystem::PropagateDeleted() {
  for (size_t i = 0; i < Directories.size(); ++i) {
    if (Directories[i].Deleted) continue;
    if (IsDirectoryDeleted(Directories[i].ParentId)) Directories[i].Deleted = true;
  }
}

std::string TGenericFileSystem::BackslashFolderPath(int64_t FolderId) {
  std::string path;
  int64_t id = FolderId;
  std::unordered_set<int64_t> visited;
  while (true) {
    TDirectoryEntry* d = FindDirectory(id);
    if (!d) {
      char num[32];
      std::snprintf(num, sizeof num, "%08lld", static_cast<long long>(id));
      path = Disk->Drive + "\\[DIR" + num + "]\\" + path;
      break;
    }
    path = d->Name + "\\" + path;
    if (d->ParentId == id || id == 0 || id == 5) break;
    if (!visited.insert(id).second) break;  // a looping chain ends here
    id = d->ParentId;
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
