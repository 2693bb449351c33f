// What the file systems on a drive, as it is laid out now, use of its sectors: the question that
// a file rebuilt from an earlier layout of the drive asks of each of its sectors. A volume's own
// reader answers for its volume; a physical drive is answered by the volumes of its partition
// table (or by the one volume that fills it from its first sector), each opened the first time
// a sector in it is asked about. Sectors outside every partition are used by no volume.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "volume/partitiontable.h"

class TFAT32;
class TGenericFileSystem;

enum class TSectorUse : uint8_t { Free, Used, Unknown };

class TPresentVolumes {
public:
  // Drive: the reader whose sectors (512-byte units) are asked about; it stays the caller's and
  // must outlive this object.
  explicit TPresentVolumes(TGenericFileSystem* Drive);
  ~TPresentVolumes();
  TPresentVolumes(const TPresentVolumes&) = delete;
  TPresentVolumes& operator=(const TPresentVolumes&) = delete;

  // Whether a volume on the drive uses Sector; Unknown where no volume can be read (a file
  // system other than FAT and NTFS, tables that cannot be read, a drive without a table).
  TSectorUse Use(int64_t Sector);

  // The volumes this lookup opened itself: how many times one was opened, and how many are open
  // now (the drive's own reader, when it answers for itself, is not counted).
  int64_t VolumesOpened() const { return Opened; }
  size_t VolumesOpen() const;

private:
  struct TPart {
    TPartitionSpan Span;
    bool Opened = false;
    std::unique_ptr<TGenericFileSystem> Owned;
    // The volume's reader (null when it cannot be read) and the same as FAT, when it is one.
    TGenericFileSystem* Reader = nullptr;
    TFAT32* Fat = nullptr;
  };
  void ReadLayout();
  // Opens the partition's volume the first time; its reader, null when it cannot be read.
  TGenericFileSystem* Open(TPart& Part);
  // What the part's volume uses of its own sectors (sector 0 its boot sector): on FAT the
  // reserved area, the tables and the fixed root folder before the first cluster, then the
  // clusters its table marks; on NTFS the clusters its bitmap marks. Sectors past FAT's last
  // cluster are free. Unknown for a volume that cannot be read or whose tables were not read.
  static TSectorUse UseIn(const TPart& Part, int64_t Sector);

  TGenericFileSystem* Drive;
  bool LaidOut = false;
  bool Known = false;  // the layout could be read
  std::vector<TPart> Parts;
  int64_t Opened = 0;
};
