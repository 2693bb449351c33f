// The reader of FAT12, FAT16 and FAT32 volumes: every copy of the allocation table unpacked in
// memory, cluster chains, whole directories, the folder tree (deleted folders included) and one
// directory entry turned into a found-file record with its long name, times and run.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "volume/fileentry.h"
#include "volume/generic.h"

// Attribute bits of a directory entry: the volume's label, a folder, and the four bits together
// that mark a slot of a long name.
constexpr uint8_t FatAttrVolume = 0x08, FatAttrDirectory = 0x10, FatAttrLongName = 0x0F;

// One 32-byte directory entry as it lies on the disk.
using TFATDirEntry = std::array<uint8_t, 32>;

class TFAT32 : public TGenericFileSystem {
public:
  TFAT32();
  ~TFAT32() override;

  // Computes FATStarts and unpacks every copy into FATEntries. False (tables unchanged) when
  // the tables cannot be read.
  bool LoadFATs();
  // Start sector of copy Copy (limited to 1..FATCount; 0 counts as 1); 0 without copies.
  int64_t FATStart(uint32_t Copy) const;
  bool HasFAT() const { return !FATEntries.empty() && EntriesPerFAT > 0; }
  // Entry of Cluster in copy Copy (both limited to their ranges); all ones without tables.
  int64_t GetFATEntry(uint32_t Copy, int64_t Cluster) const;
  int64_t ClampCluster(int64_t Cluster) const;
  bool IsValidCluster(int64_t Cluster) const;

  // Reads one cluster; false for a cluster outside 2..TotalClusters.
  bool ReadCluster(void* Buffer, int64_t Cluster) override;
  bool ReadClusterRun(void* Buffer, int64_t First, int32_t Count) override;
  int64_t ClusterSector(int64_t Cluster) const override;
  bool ReadSector(void* Buffer, int64_t Sector) override;
  // C:\ for the root, C:\Docs\Old for a folder Old inside Docs (no trailing backslash).
  std::string GetFolderPath(int64_t FolderId) override;
  // GetFolderPath as a found file's folder: a node of the tree of folder paths, which the files
  // of the folder and the folders below it share. A folder whose path would pass
  // MaxFolderPathBytes shows as the deepest folder above it whose path leaves room, "\…" and its
  // own name: deep folders below one place share that place, as their files do in a save.
  TSharedPath SharedFolderPath(int64_t FolderId);
  // The folder paths made so far no longer hold: a folder was named or moved.
  void ForgetFolderPaths();
  bool IsClusterUsed(int64_t Cluster) override;
  bool IsClusterFree(int64_t Cluster) override;
  bool IsSectorFree(int64_t Sector) override;
  void ReadFolderStructure() override;
  bool Initialise() override { return LoadFATs(); }

  // The bytes of the chain that starts at Cluster (first FAT copy), at most MaxDirectoryBytes
  // plus one cluster. With Claimed, a walk over many folders: the chain ends at a cluster that
  // is in it already (read as another folder's data), and every cluster read is added to it.
  // OpenStarts, when given, gets the entries that follow sectors that could not be read.
  bool ReadClusterChain(std::vector<uint8_t>& Buffer, uint32_t& Size, int64_t Cluster,
                        std::unordered_set<int64_t>* Claimed = nullptr,
                        std::vector<uint32_t>* OpenStarts = nullptr);
  // A whole directory: the fixed root of FAT12/16 when IsRoot, else the chain at Cluster and
  // after it the clusters of FoundClusters that continue it; for a folder of lost directory
  // clusters (an id above TotalClusters + 1) those clusters alone. OpenStarts, when given,
  // receives the entry indices (in order) where a stretch of the bytes read begins that does not
  // follow on from what precedes it in the folder (see AppendFolderClusters).
  bool ReadDirectory(bool IsRoot, std::vector<uint8_t>& Buffer, uint32_t& Size, int64_t Cluster,
                     std::unordered_set<int64_t>* Claimed = nullptr, std::vector<uint32_t>* OpenStarts = nullptr);
  // Appends the directory clusters Clusters found among the free ones to a folder's bytes Dir
  // (each taken once with Claimed, up to MaxDirectoryBytes and a cluster). Of a folder of lost
  // clusters (Lost) a cluster follows on from the one before it in Dir when it is the next on the
  // disk; of a known folder, those tied to it follow on from Dir's end, one after another. Where
  // one does not (the first of a lost folder, one after a cluster that could not be read or was
  // claimed), OpenStarts gets the index of its first entry: a name whose slots begin there may go
  // on in a cluster that was not read with it.
  void AppendFolderClusters(std::vector<uint8_t>& Dir, const std::vector<int64_t>& Clusters, bool Lost,
                            std::unordered_set<int64_t>* Claimed, std::vector<uint32_t>* OpenStarts);
  bool ReadFirstSector(std::vector<uint8_t>& Buffer, uint32_t& Size, int64_t Cluster);

  static bool GetEntry(const uint8_t* Buffer, uint32_t Size, TFATDirEntry& Entry, uint32_t Index);
  static bool GetNextEntry(const uint8_t* Buffer, uint32_t Size, TFATDirEntry& Entry,
                           uint32_t& Index);
  bool IsValidEntry(const TFATDirEntry& Entry) const;
  static uint8_t ShortNameChecksum(const TFATDirEntry& Entry);
  // The 11 name bytes without any spaces, "." and the extension when there is one.
  static std::string FormatShortName(const TFATDirEntry& Entry);
  // The sector holds a directory's "." and ".." entries; DotCluster is the "." entry's cluster.
  static bool IsDirectoryCluster(const uint8_t* Buffer, uint32_t Size, int64_t& DotCluster);
  // The 13 characters of a long-name slot, through the 8-bit code page.
  static std::u16string LongNamePart(const TFATDirEntry& Slot);
  bool HasDirectory(int64_t Id);
  // Entry Index of a directory buffer names a folder whose first cluster still holds its own
  // "." entry: its name (the long one when there is one), first cluster and deleted mark.
  // Sector is scratch room for the read of that cluster's first sector.
  bool SubFolderEntry(const uint8_t* Dir, uint32_t Size, uint32_t Index, std::vector<uint8_t>& Sector,
                      std::string& Name, int64_t& First, bool& Deleted,
                      const std::vector<uint32_t>* OpenStarts = nullptr);
  // Walks the folder tree below Cluster depth first, adding every folder found.
  void ReadDirectoryTree(bool IsRoot, int64_t Cluster);
  // The same below each of Clusters, in their order.
  void ReadDirectoryTrees(bool IsRoot, const std::vector<int64_t>& Clusters);
  // Looks through the free clusters that no folder read has claimed for clusters of directory
  // entries: those that continue a deleted folder past its first cluster are tied to it; a
  // folder's own first cluster that no entry names becomes a folder of unknown name
  // (NamelessFolderName) under the folder its ".." entry names, or under the folder of lost
  // clusters when that is the root or not known; the rest become folders of their own under the
  // root (LostFolderName). Folders whose entries lie in such clusters are added
  // and walked. Every free cluster is looked at with SearchAllFree, else those below
  // AllocationEnd and the ones near deleted folders (see SearchAllFree). No folder ends up
  // inside itself: a parent link that would close a circle is let go of. The steps are those of
  // TFatLostFolders (fatlostfolders.h).
  void FindLostDirectoryClusters();
  // One past the highest cluster the volume has allocated: the highest one the table marks in
  // use (a bad-cluster mark aside), or the FSInfo sector's hint of the next free cluster when
  // that is higher and names a cluster of the volume. Hinted (when given) tells whether the hint
  // named a cluster at or past the highest one in use: then no cluster past the end was
  // allocated since the volume was last filled.
  int64_t AllocationEnd(bool* Hinted = nullptr);
  // An entry named Name (Deleted: marked deleted) in folder ParentId (-1: not known) names the
  // first cluster Id of a folder of unknown name: the folder takes the name, mark and parent.
  // False when Id is no such folder.
  bool NameFolder(int64_t Id, const std::string& Name, bool Deleted, int64_t ParentId);
  // The name of the folder of unknown name whose first cluster is Cluster (8-bit).
  static std::string NamelessFolderName(int64_t Cluster);
  // Slots 0..Count-1 of Slots read as directory entries: -1 when one before the first end
  // marker is no plausible entry or the first slot is the end marker, else the number of
  // deleted file entries among them. Full: no end marker was met. Cluster: the cluster the slots
  // are from; when its "." entry names it, its ".." entry is not judged (0: not known).
  int64_t DeletedFilesInSlots(const uint8_t* Slots, uint32_t Count, bool& Full, int64_t Cluster) const;
  // True for the id of a folder that stands for lost directory clusters.
  bool IsLostFolder(int64_t Id) const { return Id > Disk->TotalClusters + 1; }
  // Fills Entry from directory entry Index of a directory buffer; false when it is no file.
  // OpenStarts: those of ReadDirectory for the buffer (see LongName).
  bool ReadDirectoryEntry(const uint8_t* Buffer, uint32_t Size, uint32_t Index, TFileEntry& Entry,
                          bool IsRoot, const std::vector<uint32_t>* OpenStarts = nullptr);

  // Short name of an entry (8-bit, code page 932): upper-cased, or lower-cased where the case
  // flags of byte 12 say the name or the extension was written so; "." before the extension, the
  // first byte 0x05 read as 0xE5; the first character of a deleted entry becomes '_'.
  static std::string ShortName(const TFATDirEntry& Entry);
  // Long name from the slots before entry Index (8-bit, at most 255 bytes); empty when none, and
  // for a deleted entry whose slots do not make its whole name (see WholeDeletedName). The slots
  // are looked for back to the nearest of OpenStarts (the buffer's open starts, in order; none
  // given: the buffer is the folder from its beginning); a name whose slots reach back to one may
  // go on in a cluster not read with it, and is empty unless its last slot shows that it ends
  // there (its terminator, or the mark of the last slot of a name that is not deleted).
  static std::string LongName(const uint8_t* Buffer, uint32_t Size, uint32_t Index,
                              const TFATDirEntry& Entry, const std::vector<uint32_t>* OpenStarts = nullptr);
  // First cluster as the volume's type reads it (the high word on FAT32 only).
  int64_t FirstClusterOf(const TFATDirEntry& Entry) const;

  // The folder paths made so far, each as a node of one tree, by folder id: they hold while the
  // folder list is the one they were made from (its length and place, the drive) and no folder
  // was named or moved since. Base: the deepest folder on the way (the folder itself or one above
  // it) whose path leaves room for "\…" and one more name; Elided: folders between were left out.
  struct TFolderNode {
    TSharedPath Path;  // empty: no named folder on the way (the root)
    int64_t Base;
    bool Elided;
  };
  std::unordered_map<int64_t, TFolderNode> FolderNodes;
  std::unordered_map<int64_t, TSharedPath> ElisionNodes;  // "\…" below each base
  TSharedPath DriveNode, RootNode;
  size_t NodesCount = 0;
  const TDirectoryEntry* NodesData = nullptr;
  std::string NodesDrive;
  bool NodesMade = false;
  // FolderNodes of a folder and those above it, made as needed.
  TFolderNode FolderNode(int64_t FolderId);

  // The pass over the free clusters looks at every one of them: the search sweeps the free space
  // anyway. Without it (a quick search) it looks at those below AllocationEnd, where the folders
  // deleted since the volume was last filled lie; past it, unless the FSInfo hint says nothing
  // was allocated there, on while it keeps finding directory clusters (MaxSearchGapBytes); and
  // at the stretch after each full deleted folder up to the next folder's first cluster. Never
  // at the whole free space of a large disk.
  bool SearchAllFree = true;
  // The directory clusters found among the free ones by FindLostDirectoryClusters, by folder id.
  std::map<int64_t, std::vector<int64_t>> FoundClusters;
  // The folders of unknown name that no entry has named yet: first cluster -> index in Directories.
  std::unordered_map<int64_t, size_t> Nameless;
  // Clusters read as folder data by the folder walk.
  std::unordered_set<int64_t> TreeClaimed;
  // The data of the deleted files the folder walk met: first cluster and clusters.
  std::vector<std::pair<int64_t, int64_t>> DeletedFileData;
  // Adds the data of the deleted file entries among Count slots to DeletedFileData.
  void NoteDeletedFileData(const uint8_t* Slots, uint32_t Count);

  std::vector<int64_t> FATStarts;
  int64_t EntriesPerFAT = 0;
  std::vector<uint32_t> FATEntries;
  // The entries of Entries (copy after copy, PerCopy each, of Bits bits) that lie in sectors a
  // copy could not read (Lost: per copy, counted from its start, in order) are taken from a copy
  // that read them; where none did they are unknown (all ones: in use, the end of a chain).
  // Both are logged, naming the sectors.
  void TakeLostEntries(std::vector<uint32_t>& Entries, uint64_t PerCopy,
                       const std::vector<std::vector<uint64_t>>& Lost, int Bits);
  std::string FatLossTold;  // what the log was told of the tables' unreadable sectors
  // A folder's cluster that was read with sectors that cannot be: true (and the sectors logged,
  // once) when the disk names them; false when the read was stopped or failed for another reason.
  bool UnreadableFolderData(int64_t Cluster);
  // Adds to OpenStarts the entries that follow the unreadable sectors of the folder cluster read at
  // Pos of its folder's bytes: a name whose slots begin there may go on in the sectors lost.
  void OpenStartsAfterLostSectors(int64_t Cluster, size_t Pos, std::vector<uint32_t>* OpenStarts);
  std::unordered_set<int64_t> ToldFolderClusters;  // folder clusters (1: the fixed root) told of

  // The directories the last folder walk read, by folder id, as it read them (up to
  // MaxWalkedBytes in all): a search stopped before it listed the files of a folder lists them
  // from here, without reading the disk again.
  struct TWalkedFolder {
    std::vector<uint8_t> Bytes;
    std::vector<uint32_t> OpenStarts;  // as ReadDirectory gave them
  };
  std::unordered_map<int64_t, TWalkedFolder> WalkedFolders;
  size_t WalkedBytes = 0;
  static constexpr size_t MaxWalkedBytes = 16u << 20;
  void ForgetWalkedFolders();

  // A directory holds at most 65,536 entries of 32 bytes: a chain read stops at the cluster
  // that brings it to this size plus one cluster.
  static constexpr uint32_t MaxDirectoryBytes = 2u << 20;
  // Sub-folders waiting in the folder walk at one time; more are dropped (a hostile volume).
  static constexpr size_t MaxPendingFolders = 1u << 20;
  // Runs of never-written sectors asked of the source at most.
  static constexpr size_t MaxUnwrittenRuns = 4096;
  // Lost directory clusters kept at most (a volume of nothing else holds no more files).
  static constexpr size_t MaxLostClusters = 1u << 22;
  // The folder of directory clusters whose folder is not known (UTF-8).
  static constexpr const char* LostFolderName = "フォルダ不明のファイル";
  // Clusters read past AllocationEnd without finding a directory cluster, at most, in a quick
  // search, as bytes.
  static constexpr uint64_t MaxSearchGapBytes = 16u << 20;
};
