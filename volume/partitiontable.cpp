/*
 * Lets the shared partition-table reader read Disk through its cache, given its sector count and
 * native sector size.
 */
#include "volume/partitiontable.h"

#include "volume/logical.h"

bool ReadPartitionTable(TLogicalDisk& Disk, std::vector<TPartitionSpan>& Partitions) {
  return ReadPartitionTable(
      [&Disk](uint64_t Sector, uint32_t Count, void* Buffer) { return Disk.ReadSectors(Sector, Count, Buffer); },
      Disk.TotalSectors, Disk.NativeBytesPerSector, Partitions);
}
