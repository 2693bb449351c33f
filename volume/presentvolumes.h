// What the file systems on a drive, as it is laid out now, use of its sectors: the question that
// a file rebuilt from an earlier layout of the drive asks of each of its sectors. A volume's own
// reader answers for its volume; a physical drive is answered by the volumes of its partition
// table (or by the one volume that fills it from its first sector). A partition is taken the
// first time a sector in it is asked about, when its volume can be read and no partition taken
// already overlaps it; where entries overlap, the sector goes to one whose volume can be read.
// Sectors outside every partition are used by no volume.
//
// The memory stays small whatever the table says: a FAT volume is told from its first table
// copy, read a sector at a time as asked; at most MaxOpenVolumes volumes are open at once (the
// one asked about longest ago is closed, and opened again when asked about again); all close
// with this object.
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
  // system other than FAT and NTFS, tables that cannot be read, a drive without a table).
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
  enum class TState : uint8_t { Untried, Taken, Refused };
  struct TPart {
    TPartitionSpan Span;
    TState State = TState::Untried;
    bool Lasting = false;  // the drive's own reader: never closed
    std::unique_ptr<TVolume> Volume;  // while it is open
    uint64_t LastAsked = 0;
  };
  void ReadLayout();
  // Opens the part's volume, closing the one asked about longest ago when too many are open;
  // false when the part holds no volume that can be read.
  bool OpenVolume(TPart& Part);
  // Takes the part for its sectors: its volume can be read and no part taken already overlaps
  // it. Tried once; a part refused stays refused.
  bool Take(TPart& Part);
  // What the taken part's volume uses of Sector (counted from the drive's start).
  TSectorUse UseIn(TPart& Part, int64_t Sector);

  TGenericFileSystem* Drive;
  bool LaidOut = false;
  bool Known = false;  // the layout could be read
  std::vector<TPart> Parts;
  std::vector<size_t> TakenParts;
  // The part that answered last, and the stretch of sectors asked last that no taken part
  // holds (Free outside every part, Unknown where each part holding it was refused).
  TPart* Last = nullptr;
  int64_t StretchFirst = 0, StretchEnd = 0;
  TSectorUse StretchUse = TSectorUse::Unknown;
  int64_t Opened = 0;
  size_t OpenNow = 0;
  uint64_t Clock = 0;
};
