// The NTFS volume reader: finds the MFT through record 0, loads $Bitmap, reads file records by
// number, turns them into found-file records, rebuilds the folder tree (deleted folders too),
// builds folder paths and answers cluster and sector tests from the bitmap.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "volume/fileentry.h"
#include "volume/generic.h"
#include "volume/mftrecord.h"

class TStream;

class TNTFS : public TGenericFileSystem {
public:
  TNTFS();
  ~TNTFS() override;

  bool ReadCluster(void* Buffer, int64_t Cluster) override;
  bool ReadClusterRun(void* Buffer, int64_t First, int32_t Count) override;
  bool ReadSector(void* Buffer, int64_t Sector) override;
  // Ends with a backslash: C:\Docs\ ; a folder whose parent is unknown shows C:\[DIR00001234]\.
  std::string GetFolderPath(int64_t FolderId) override;
  bool IsClusterUsed(int64_t Cluster) override;
  bool IsClusterFree(int64_t Cluster) override;
  bool IsSectorFree(int64_t Sector) override;
  void MarkClusterUsed(int64_t Cluster) override;
  void ReadFolderStructure() override;
  bool Initialise() override;

  bool ReadMFT();
  bool LoadBitmap();
  // Volume cluster of an MFT-relative cluster; -1 when the MFT's runs do not hold it.
  int64_t MapMFTCluster(int64_t VCN, const TPairList& Runs) const;
  bool ReadClusters(int64_t Cluster, uint32_t Count, void* Buffer);
  // One record, fix-ups applied, into Buffer (at least MFTRecordSize bytes).
  bool ReadMFTRecord(uint8_t* Buffer, int64_t RecordNumber);
  // False when the record can hold no deleted file that ReadMFTEntry would give: it cannot be
  // read, or its header says it is in use, a folder or an extension record. Reads the header
  // only (no fix-ups, no copy), and not at all for a record whose header the last
  // ReadFolderStructure saw, so a walk can pass over the others cheaply.
  bool MayHoldDeletedFile(int64_t RecordNumber);
  // The record as a found file (directories and extension records answer False); the runs of
  // a file that continues in extension records are merged in VCN order, and a name its
  // attribute list keeps in one is taken as one in the record itself would be. The sizes and how
  // the data is stored come from the piece of the data that starts at VCN 0.
  bool ReadMFTEntry(TFileEntry& Entry, int64_t RecordNumber);
  // Writes the data of a resident file to Stream.
  bool ReadFileData(const TFileEntry& Entry, TStream& Stream);
  // Records the MFT holds (bounded by the clusters its runs map).
  int64_t RecordCount() const;

  TFileEntry MFTEntry;
  bool MFTLoaded = false;
  std::vector<uint8_t> Bitmap;

private:
  // One piece of the data's run list: the header of the $DATA attribute that holds it (its first
  // VCN; the sizes and how the data is stored, which only the piece of VCN 0 tells) and its runs.
  struct TExtent {
    TMFTAttribute Header;
    std::vector<TPair> Runs;
  };
  bool WalkEntry(TFileEntry& Entry, int64_t RecordNumber);
  // The bytes of one MFT cluster (VCN), from the read-ahead; null when it cannot be read. Valid
  // until the next call.
  const uint8_t* MFTCluster(int64_t VCN);
  // The record's bytes as they lie on the disk (no fix-ups), MFTRecordSize of them, from the
  // read-ahead or copied into Scratch; null when they cannot be read. One of the first records
  // that the MFT cannot give is taken from its copy in $MFTMirr (logged once).
  const uint8_t* RawMFTRecord(int64_t RecordNumber, uint8_t* Scratch);
  // Adds to Records, each once, the records other than RecordNumber that the attribute list List
  // names for the unnamed $DATA or a $FILE_NAME.
  const uint8_t* MFTRecordBytes(int64_t RecordNumber, uint8_t* Scratch);
  // $MFTMirr holds copies of the MFT's first four records at least.
  static constexpr int64_t MirroredRecords = 4;
  std::unordered_set<int64_t> MirrorTold;  // records taken from $MFTMirr so far
  void CollectListEntries(const uint8_t* List, size_t Length, int64_t RecordNumber,
                          std::vector<int64_t>& Records);
  bool ReadNonResidentValue(const TPairList& Runs, int64_t Length, std::vector<uint8_t>& Out);
  // The pieces of the unnamed $DATA and the $FILE_NAME values an extension record of the file
  // whose base record is Base holds (nothing when it belongs to another).
  void ReadExtension(int64_t Extension, int64_t Base, std::vector<TExtent>& Extents,
                     std::vector<TFileNameValue>& Names);

  // The base record each extension record read so far names (-1: unreadable): a record that
  // belongs to another file is not read again for every file whose list names it.
  std::unordered_map<int64_t, int64_t> ExtensionBases;
  std::vector<uint64_t> NotExtension;  // bits of records known to be no extension record
  std::vector<uint64_t> NamedMarks;    // scratch bits of CollectListEntries, all clear between calls
  // MFT clusters read ahead in one request: the walks go through the records in order, and the
  // records of one stretch are taken from here, not read a cluster at a time through the disk's
  // small window and copied twice.
  std::vector<uint8_t> Ahead;
  int64_t AheadVCN = 0, AheadCount = 0;  // the clusters held (none when AheadCount is 0)
  int64_t AheadCluster = 0;              // where the first of them lies on the volume
  int64_t MFTClusterAt = -1;             // where the cluster MFTCluster gave last lies
  // A stretch whose read-ahead failed: its clusters are read one at a time, each on its own.
  int64_t FailedVCN = 0, FailedEnd = 0;
  int64_t KnownRecords = -1;     // RecordCount() once the MFT is loaded
  // Bits of the records below NotedUpTo whose header the last folder walk found to hold no
  // deleted file (a record it could not read is not marked).
  std::vector<uint64_t> HeldNoDeletedFile;
  int64_t NotedUpTo = 0;
  std::vector<uint8_t> Single;   // one cluster read on its own
  std::vector<uint8_t> Record;   // the record being walked
  std::vector<uint8_t> DataRecord;  // the record ReadFileData takes data from
  TFileNameValue FileName;       // the name being read, its room kept from record to record
};
