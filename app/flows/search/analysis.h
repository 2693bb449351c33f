// The partition analysis after a format. A sector scan finds old NTFS file records (through the
// MFT-record driver) next to lost files found by their content. Every record whose file has the
// size and extension of a lost file votes for the sector where that file's first cluster would
// have to lie for both to be the same file; the outstanding candidates, raised when they hold a
// boot sector, are taken as up to four old partition starts. For each one the old folder tree is
// rebuilt from the folder records and every old file record is listed again, its runs moved into
// the partition, under "Recovered Partition N"; the drive's lost files of the sweep then go.
//
// Only the rows of the drive being analysed take part: other drives' results, user folders and
// files rebuilt before stay as they are. The flow holds no widgets: its window is an interface
// (TAnalysisView) and the result list comes through TResultSink and TResultRows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "volume/pairlist.h"

class TFileDrivers;
class TFileEntry;
class TGenericFileSystem;
class TPresentVolumes;
class TResultRows;
struct TSearchContext;

// The small window of the analysis: a message line, a progress bar and a stop button (which
// sets AnalysisStopped).
class TAnalysisView {
public:
  virtual ~TAnalysisView() = default;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  // Shows Text (UTF-8) and pumps the message queue.
  virtual void SetMessage(const std::string& Text) = 0;
  virtual void SetProgress(int32_t Value) = 0;
};

// ---- The steps, each on its own so that tests and the bench can reach them

// The most frequent of the cluster sizes 512 .. 65,536 (powers of two) among Sizes (any other
// value counts for none); a tie goes to the larger size; 0 when no size counts.
int32_t BestClusterSize(const std::vector<int64_t>& Sizes);

// The vote of an MFT record for a lost file: the sector where the record's file would begin if
// the lost file were its data (Start), and its weight. Weight 0: no vote (other size, no cluster
// size, a first run that is sparse, a start before the disk).
struct TVote {
  int64_t Start = 0;
  int64_t Weight = 0;
};
TVote VoteFor(const TFileEntry& Record, const TFileEntry& Lost);

// The extension an MFT record votes with, with its dot (".jpg"): its Extension without the
// surrounding blanks, else the extension of its name; empty when it has none.
std::string VotingExtension(const TFileEntry& Record);

// Adds the votes of Records (MFT records) for Lost (lost files of the sweep) to Votes: a record
// votes for a lost file of the same size whose type matches its extension. The lost files are
// grouped by size first, so each record meets only its candidates; the votes, and the order in
// which new candidates enter Votes, are those of pairing every record with every lost file.
// Between records Progress is called with the record's number (1-based) and the stop flag
// AnalysisStopped is tested.
class TVoteCounter {
public:
  explicit TVoteCounter(const TFileDrivers* Drivers) : Drivers(Drivers) {}
  void Cast(const std::vector<const TFileEntry*>& Records,
            const std::vector<const TFileEntry*>& Lost, TPairList& Votes,
            void (*Progress)(void* Data, int64_t Record) = nullptr, void* Data = nullptr);
  // The same votes by pairing every record with every lost file: the plain way, kept to check
  // the grouped one against and to measure it.
  void CastEveryPair(const std::vector<const TFileEntry*>& Records,
                     const std::vector<const TFileEntry*>& Lost, TPairList& Votes);

private:
  bool Matches(const std::string& Ext, const TFileEntry& Lost) const;
  const TFileDrivers* Drivers;
};

// Raises by 30 % (rounded up) the votes of each of the first 100 candidates whose sector holds
// the boot-sector signature 55 AA at 510; Votes must be sorted by count.
void AddBootSectorBonus(TGenericFileSystem* Reader, TPairList& Votes);

// Sum, mean and standard deviation of the counts of the first 100 candidates.
struct TVoteStatistics {
  double Total = 0;
  double Mean = 0;
  double Sigma = 0;
};
TVoteStatistics VoteStatistics(const TPairList& Votes);
// The candidates among the first 100 whose count stands out: above Ceil(1.75 x Sigma).
int32_t CountPartitions(const TPairList& Votes, double Sigma);
// Ceil(1.75 x Sigma): the count a candidate must pass.
int64_t PartitionThreshold(double Sigma);

// The runs of an old file record moved into a partition that starts at sector Start: each run of
// clusters of ClusterSectors sectors becomes a run of sectors (sparse runs stay sparse). False
// when a run would not lie wholly between Start and Total sectors (or the numbers overflow).
bool RunsIntoPartition(const TPairList& Clusters, int64_t ClusterSectors, int64_t Start,
                       int64_t Total, TPairList& Sectors);

// The state of a rebuilt file (its runs in sectors of its drive) on the drive as it is laid out
// now: 200 (overwritten) when a present volume uses a sector of its first cluster (the first
// ClusterSectors sectors of its first run on the disk, no more than its size fills), as a deleted
// file whose first cluster is in use again; else the share of its sectors that no present
// volume uses; 255 (unknown) when a sector asked about lies where no volume can be read.
uint8_t RebuiltRecoverability(const TFileEntry& File, int64_t ClusterSectors, TPresentVolumes& Present);

// "%.15g": the general floating-point text of the log lines.
std::string GeneralNumber(double Value);

// ---- The flow

class TFormatAnalysis {
public:
  explicit TFormatAnalysis(TSearchContext& Context) : Ctx(Context) {}

  // The analysis of one drive after its sector sweep (see the top of this file).
  void AnalyseFormat(TGenericFileSystem* Reader);
  // The most frequent cluster size among the drive's MFT-record rows (Reader null: all rows).
  int32_t FindBestClusterSize(TGenericFileSystem* Reader);

  TAnalysisView* View = nullptr;  // null: no window
  // The rows of the result list; null: the context's sink when it keeps rows, else nothing is
  // analysed.
  TResultRows* Rows = nullptr;

  // What the last run found, for tests and the bench.
  TPairList Votes;
  int32_t PartitionsFound = 0;
  double VotingSeconds = 0;

private:
  TResultRows* ResultRows() const;
  int32_t MFTIndex() const;
  void Message(const std::string& Text);
  void Progress(int32_t Value);
  void Rebuild(TGenericFileSystem* Reader, TResultRows& List, int32_t MftIndex, int32_t Partition,
               int64_t Start, TPresentVolumes& Present);

  TSearchContext& Ctx;
};
