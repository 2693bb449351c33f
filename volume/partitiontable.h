// The partition table of a physical drive: where its partitions lie as the disk is laid out now.
// Read are the master boot record's four entries, the logical partitions in the chain of an
// extended one, and the GUID partition table that a protective entry points to (its backup at the
// disk's last sector when the primary one is damaged). Every number is checked against the disk;
// the chain of extended boot records is walked a bounded number of links and never visits a
// record twice.
#pragma once

#include <cstdint>
#include <vector>

class TLogicalDisk;

// One partition, in 512-byte sectors of the disk.
struct TPartitionSpan {
  int64_t First = 0;
  int64_t Count = 0;
};

// Reads the partition table of Disk (a physical drive opened raw). False when the disk's first
// sector holds no partition table (no boot signature, an entry whose boot mark is neither 00 nor
// 80, a GUID table neither of whose copies checks out); true with the partitions otherwise,
// which may be none. A partition that runs past the disk's end is cut there; one that starts past
// it is left out.
bool ReadPartitionTable(TLogicalDisk& Disk, std::vector<TPartitionSpan>& Partitions);
