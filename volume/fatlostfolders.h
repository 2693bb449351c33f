// The search of a FAT volume's free clusters for the directory clusters of deleted folders, the
// pass behind TFAT32::FindLostDirectoryClusters, in the steps it takes one after another:
//  1. what needs no reading: the data of the deleted files known so far, the stretches the source
//     knows were never written;
//  2. the chase from each deleted folder whose first cluster is full, through the stretch after
//     it, where its later clusters lie;
//  3. the pass over the free clusters (all of them, or in a quick search those the volume has
//     allocated and a little past), each cluster tested as directory entries;
//  4. the folders of unknown name: a folder's own first cluster that no entry names, under the
//     folder its ".." entry names;
//  5. rounds of tying the later clusters found to their folders and walking the folders whose
//     entries lie in them;
//  6. no circle in the folder tree: a parent link that would close one is let go of;
//  7. the folders of lost clusters, under the root, for what could not be tied.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "volume/clusterspans.h"

class TFAT32;

class TFatLostFolders {
public:
  explicit TFatLostFolders(TFAT32& Fat);
  // Runs every step; the reader's FoundClusters, folder list and Nameless hold what was found.
  void Run();

private:
  // A directory cluster found among the free ones.
  struct TLost {
    int64_t Cluster;
    int64_t Files;   // deleted file entries
    bool Full;       // no end marker: the folder goes on after it
    bool Head;       // starts with "." and "..": a folder's first cluster
    bool Own;        // its "." entry names this cluster: the first cluster of a folder of this volume
    bool Taken;      // tied to a folder or read as one's data
    int64_t Parent;  // the cluster its ".." entry names (a first cluster's)
    uint64_t FirstMade, LastMade;  // the creation times of its entries, earliest and latest
  };

  // ---- 1. what needs no reading
  void SettleKnownClusters();
  // The first cluster of a folder of the tree after Cluster; INT64_MAX when none.
  int64_t NextHead(int64_t Cluster) const;
  // The data of a deleted file: settled, up to the next folder's first cluster.
  void SettleFileData(int64_t First, int64_t Clusters);
  // The data of the deleted files among Count slots of a directory cluster found.
  void SettleFilesOf(const uint8_t* Slots, uint32_t Count);

  // ---- reading and testing free clusters
  // Free and not read as a folder's data.
  bool Eligible(int64_t Cluster) const;
  bool Going() const;
  // Tests cluster C, whose first sector is at First and whole bytes at Whole (none: read it).
  void Test(int64_t C, const uint8_t* First, const uint8_t* Whole);
  // Reads and tests the clusters C..C+N-1.
  void Scan(int64_t C, int64_t N);
  // Tests the clusters from C on, up to To (exclusive), reading no more than Budget of them
  // (which is lessened by those read); returns where it stopped.
  int64_t Forward(int64_t C, int64_t To, int64_t& Budget);
  // The same from the cluster before C down to From; returns the lowest cluster tested.
  int64_t Backward(int64_t From, int64_t C, int64_t& Budget);

  // ---- 2. and 3.
  void ChaseFromFullFolders();
  void PassOverFreeClusters();

  // ---- 4.
  void AddNamelessFolders();

  // ---- 5. one round: ties, then the folders of the clusters found; false when none was new
  bool TieAndWalkRound();
  void TieLaterClusters();
  // Adds and walks the folders whose entries lie in the clusters found; false when none.
  bool WalkFoldersInFoundClusters();

  // ---- 6. and 7.
  void BreakCircles();
  void AddLostFolders();

  TFAT32& Fat;
  uint64_t Unit = 0;    // bytes per cluster
  uint32_t Slots = 0;   // entries per cluster
  int64_t Last = 0;     // the highest cluster the loaded tables describe
  int64_t LostBase = 0;  // the id of the first folder of lost clusters
  size_t PerLostFolder = 1;
  std::vector<TLost> Lost;
  std::vector<int64_t> FolderHeads;  // first clusters of the folders of the tree, in order
  TClusterSpans Settled;             // clusters that need no reading
  bool InRuns = false;               // small clusters: read a run at a time
  int64_t PerRead = 1, ShortRun = 1, RunCap = 1;
  std::vector<uint8_t> Chunk, Whole;
  int64_t Reach = 0;    // the pass reads up to here (exclusive)
  bool Hinted = false;  // the volume's hint says nothing was allocated past Reach
  // The parent each folder of unknown name took from its ".." entry.
  std::unordered_map<int64_t, int64_t> DotDotParents;
  size_t Tied = 0;
  std::vector<int64_t> Untied;
};
