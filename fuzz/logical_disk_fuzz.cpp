// TLogicalDisk::Open over bytes in memory standing in for a drive letter and a physical drive,
// then reads at the places the geometry names; the letters the drive map gives the partitions of
// a whole disk, each opened and read; then the physical drive's partition table, each partition
// opened as a volume, and what the volumes on the drive use of a few sectors. The input is the
// start of a volume image or of a partitioned disk.
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/drives.h"
#include "volume/generic.h"
#include "volume/logical.h"
#include "volume/partitiontable.h"
#include "volume/presentvolumes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static const bool once = [] {
    UseMappedDrivesOnly();
    return true;
  }();
  (void)once;
  // At least up to the CD's volume descriptor, so that short inputs reach every probe.
  std::vector<uint8_t> image(Data, Data + Size);
  if (image.size() < 36 * 1024) image.resize(36 * 1024, 0);
  MapDriveMemory("F", image);
  MapDriveMemory("0", image);

  static TLogicalDisk disk;
  std::vector<uint8_t> buf(64 * 512);
  for (const char* name : {"F", "0"}) {
    disk.Open(name);
    const uint64_t places[] = {0,
                               disk.FirstDataSector,
                               disk.RootSector,
                               disk.ReservedSectors,
                               uint64_t(disk.MFTStartCluster) * disk.SectorsPerCluster,
                               uint64_t(disk.TotalSectors) - 1,
                               uint64_t(disk.TotalSectors) + 100,
                               64};
    for (uint64_t s : places) {
      disk.ReadSectors(s, 1, buf.data());
      disk.ReadSectors(s + 1, 3, buf.data());
      disk.ReadSectors(s, 64, buf.data());
    }
  }

  // The letters of a whole disk's partitions (F: itself among them, when the input is a disk).
  int letters = 0;
  for (const std::string& name : MappedDrives()) {
    if (name[0] < 'A' || name[0] > 'Z' || ++letters > 8) continue;
    disk.Open(name);
    disk.ReadSectors(0, 1, buf.data());
    disk.ReadSectors(uint64_t(disk.TotalSectors) - 1, 2, buf.data());
  }

  disk.Open("0");
  std::vector<TPartitionSpan> parts;
  ReadPartitionTable(disk, parts);
  static TLogicalDisk part;
  for (size_t i = 0; i < parts.size() && i < 8; ++i)
    if (part.OpenPart("0", static_cast<uint64_t>(parts[i].First), static_cast<uint64_t>(parts[i].Count)))
      part.ReadSectors(0, 1, buf.data());
  TCDFS drive;
  drive.Disk->Open("0");
  TPresentVolumes present(&drive);
  const int64_t total = drive.Disk->TotalSectors;
  for (int64_t s : {int64_t{0}, int64_t{1}, int64_t{40}, total / 2, total - 1})
    present.Use(s);
  return 0;
}
