// The one interface behind which the volume readers stand (FAT, NTFS and the raw reader), the
// reader's folder list, and the raw reader for CDs, unknown volumes and physical drives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "volume/logical.h"

struct TDirectoryEntry {
  int64_t Id = 0;
  int64_t ParentId = 0;
  bool Deleted = false;
  std::string Name;  // 8-bit, the program's code page
};

class TGenericFileSystem {
public:
  TGenericFileSystem();
  virtual ~TGenericFileSystem();
  TGenericFileSystem(const TGenericFileSystem&) = delete;
  TGenericFileSystem& operator=(const TGenericFileSystem&) = delete;

  // Reads one cluster (SectorsPerCluster sectors) into Buffer.
  virtual bool ReadCluster(void* Buffer, int64_t Cluster) = 0;
  // Reads one 512-byte sector.
  virtual bool ReadSector(void* Buffer, int64_t Sector) = 0;
  // Reads the Count clusters from First on in one piece, past the sector cache, when they lie
  // one after another on the disk and every one is inside the volume; false when they cannot
  // be read so (the caller then reads them one at a time, as ReadCluster would) or not all of
  // their sectors could be read (those that could are in Buffer; the disk knows the others).
  virtual bool ReadClusterRun(void* /*Buffer*/, int64_t /*First*/, int32_t /*Count*/) { return false; }
  // The first sector of a cluster on the disk; -1 for a cluster the volume does not have.
  virtual int64_t ClusterSector(int64_t Cluster) const;
  // Path of a folder of the tree (8-bit text), built by walking ParentId links.
  virtual std::string GetFolderPath(int64_t FolderId) = 0;
  virtual bool IsClusterUsed(int64_t Cluster) = 0;
  virtual bool IsClusterFree(int64_t Cluster) = 0;
  virtual bool IsSectorFree(int64_t Sector) = 0;
  virtual void MarkClusterUsed(int64_t Cluster) {}
  // Fills Directories and sorts them by Id.
  virtual void ReadFolderStructure() {}
  // Prepares the reader after Disk->Open; false when the volume cannot be read as its type.
  virtual bool Initialise() = 0;

  // Kind 0 clusters, 1 sectors; reads Count units from First into consecutive parts of Buffer.
  bool ReadUnits(int Kind, void* Buffer, int32_t Count, int64_t First);
  // Of the first Bytes bytes of unit Unit (Kind 0 a cluster, 1 a sector), how many lie in
  // sectors the disk could not read.
  int64_t UnreadableBytes(int Kind, int64_t Unit, int64_t Bytes) const;
  void AddDirectory(const std::string& Name, bool Deleted, int64_t Id, int64_t ParentId);
  // The first entry with this id, looked up in an index of the list (rebuilt when the list was
  // changed other than by AddDirectory): a constant time, however many folders there are.
  TDirectoryEntry* FindDirectory(int64_t Id);
  const TDirectoryEntry* FindDirectory(int64_t Id) const;
  void SortDirectories();
  int32_t DirectoryCount() const { return static_cast<int32_t>(Directories.size()); }
  void ClearDirectories();
  bool IsDirectoryDeleted(int64_t Id);
  void PropagateDeleted();

  std::unique_ptr<TLogicalDisk> Disk;
  std::vector<TDirectoryEntry> Directories;

  // No real folder path is longer: 32,767 characters, at most two bytes each in the code page.
  // A parent chain that would make a longer one is damage, and its walk ends there.
  static constexpr size_t MaxFolderPathBytes = 2 * 32767;

protected:
  // The folder path as the NTFS and raw readers give it: names joined right to left, each
  // followed by "\", up to the root (id 5, id 0 or an entry that is its own parent); a folder
  // missing from the list shows as the drive, "\[DIR", its id in eight digits and "]\". A
  // looping parent chain ends the walk, as does one that passes MaxFolderPathBytes.
  std::string BackslashFolderPath(int64_t FolderId);
  // The place in Directories of the first entry with this id; -1 when none.
  ptrdiff_t DirectoryIndex(int64_t Id) const;

private:
  // FindDirectory's index: id -> place of its first entry, for the list as it was when it was
  // made (its length and storage); reordering the list empties it.
  mutable std::unordered_map<int64_t, size_t> IdIndex;
  mutable size_t IndexedCount = 0;
  mutable const TDirectoryEntry* IndexedData = nullptr;
  mutable bool Indexed = false;
  bool IndexCurrent() const {
    return Indexed && IndexedCount == Directories.size() && IndexedData == Directories.data();
  }
};

// The raw reader: CDs, volumes of other file systems, unrecognised volumes and physical drives.
class TCDFS : public TGenericFileSystem {
public:
  bool ReadCluster(void* Buffer, int64_t Cluster) override;
  bool ReadSector(void* Buffer, int64_t Sector) override;
  std::string GetFolderPath(int64_t FolderId) override;
  bool IsClusterUsed(int64_t) override { return false; }
  bool IsClusterFree(int64_t) override { return true; }
  bool IsSectorFree(int64_t) override { return true; }
  bool Initialise() override { return true; }
};
