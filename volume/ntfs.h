// The NTFS volume reader: finds the MFT through record 0, loads $Bitmap, reads file records by
// number, turns them into found-file records, rebuilds the folder tree (deleted folders too),
// builds folder paths and answers cluster and sector tests from the bitmap.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "volume/fileentry.h"
#include "volume/generic.h"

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
  // The record as a found file (directories and extension records answer False); the runs of
  // a file that continues in extension records are merged in VCN order.
  bool ReadMFTEntry(TFileEntry& Entry, int64_t RecordNumber);
  // Writes the data of a resident file to Stream.
  bool ReadFileData(const TFileEntry& Entry, TStream& Stream);
  // Records the MFT holds (bounded by the clusters its runs map).
  int64_t RecordCount() const;

  TFileEntry MFTEntry;
  bool MFTLoaded = false;
  std::vector<uint8_t> Bitmap;

private:
  struct TExtent {
    int64_t FirstVCN;
    int64_t AllocatedSize, RealSize;
    std::vector<TPair> Runs;
  };
  bool WalkEntry(TFileEntry& Entry, int64_t RecordNumber);
  void CollectListEntries(const uint8_t* List, size_t Length, int64_t RecordNumber,
                          std::vector<int64_t>& Records);
  bool ReadNonResidentValue(const TPairList& Runs, int64_t Length, std::vector<uint8_t>& Out);
  void ReadExtensionExtents(int64_t Extension, int64_t Base, std::vector<TExtent>& Extents);

  // The base record each extension record read so far names (-1: unreadable): a record that
  // belongs to another file is not read again for every file whose list names it.
  std::unordered_map<int64_t, int64_t> ExtensionBases;
  std::vector<uint64_t> NotExtension;  // bits of records known to be no extension record
  std::vector<uint64_t> NamedMarks;    // scratch bits of CollectListEntries, all clear between calls
  std::vector<uint8_t> Block;   // cluster-sized scratch of ReadMFTRecord
  std::vector<uint8_t> Record;  // the record being walked
};
