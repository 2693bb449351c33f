// The partition table of a physical drive opened raw (platform/partitions.h reads it).
#pragma once

#include <vector>

#include "platform/partitions.h"

class TLogicalDisk;

// Reads the partition table of Disk (a physical drive opened raw), through its cache, as
// platform/partitions.h tells: false when its first sector holds no partition table.
bool ReadPartitionTable(TLogicalDisk& Disk, std::vector<TPartitionSpan>& Partitions);
