// What the file systems on a drive, as it is laid out now, use of its sectors: the question that
// a file rebuilt from an earlier layout of the drive asks of each of its sectors. A volume's own
// reader answers for its volume; a physical drive is answered by the volumes of its partition
// table (or by the one volume that fills it from its first sector). A partition answers for its
// sectors when its boot sector holds a FAT or NTFS volume and no partition listed before it that
// answers overlaps it: where entries overlap, the sectors go to one whose volume can be read, and
// an entry without a volume that holds one in use whole (a whole-disk entry listed first) is
// passed over. Sectors outside every partition are used by no volume.
//
// The memory stays small whatever the table says: only the boot sector of each partition is read
// to lay the drive out; a FAT volume is told from its first table copy, read a sector at a time
// as asked; at most MaxOpenVolumes volumes are open at once (the one asked about longest ago is
// closed, and opened again when asked about again); all close with this object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "volume/partitiontable.h"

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
  // system other than FAT and NTFS, tables that cannot be read, a drive without a table, a
  // partition not taken because it overlaps one taken).
  TSectorUse Use(int64_t Sector);

  // The volumes this lookup opened itself: how many times one was opened, and how many are open
  // now (the drive's own reader, when it answers for itself, is not counted).
  int64_t VolumesOpened() const { return Opened; }
  size_t VolumesOpen() const { return OpenNow; }

  // Volumes of partitions open at one time, at most.
  static constexpr size_t MaxOpenVolumes = 4;

  // What one volume uses of its own sectors (sector 0 its boot sector).
  class TVolume {
  public:
    virtual ~TVolume() = default;
    virtual TSectorUse Use(int64_t Sector) = 0;
  };

private:
  struct TPart {
    TPartitionSpan Span;
    // Taken: its first sector holds a sound FAT or NTFS boot sector and no part taken before it
    // in the table overlaps it; it answers for its sectors. Passed over: it holds no such volume
    // and holds a part taken whole (a whole-disk entry: no file system of its own can lie there
    // beside one in use), so nothing of its own uses its sectors.
    bool Taken = false;
    bool PassedOver = false;
    bool Lasting = false;  // the drive's own reader: never closed
    bool Unreadable = false;  // taken, but its volume's tables could not be read
    std::unique_ptr<TVolume> Volume;  // while it is open
    uint64_t LastAsked = 0;
  };
  void ReadLayout();
  // Reads each part's boot sector, in the table's order, and tells the parts taken and those
  // passed over.
  void TakeParts();
  // Opens the part's volume, closing the one asked about longest ago when too many are open;
  // false when it cannot be read.
  bool OpenVolume(TPart& Part);
  // What the taken part's volume uses of Sector (counted from the drive's start).
  TSectorUse UseIn(TPart& Part, int64_t Sector);

  TGenericFileSystem* Drive;
  bool LaidOut = false;
  bool Known = false;  // the layout could be read
  std::vector<TPart> Parts;
  // The part that answered last, and the stretch of sectors asked last that no taken part
  // holds (Free outside every part but those passed over, Unknown elsewhere).
  TPart* Last = nullptr;
  int64_t StretchFirst = 0, StretchEnd = 0;
  TSectorUse StretchUse = TSectorUse::Unknown;
  int64_t Opened = 0;
  size_t OpenNow = 0;
  uint64_t Clock = 0;
};
