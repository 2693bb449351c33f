// The partition-table driver: recognises a master boot record whose four entries describe a
// sane partition layout on the disk being swept. A system structure, never listed in the
// file-type tree and never selected; in this program it is registered only.
#pragma once

#include "recognition/filedriver.h"

class TPARTDriver : public TFileDriver {
public:
  TPARTDriver();
  // Only on a sector stream: the entries are checked against the swept disk's sector count.
  bool Identify(bool Force) override;
  bool Analyse(bool Quick) override;
  bool MayMatch(const uint8_t* Head, int64_t Length) const override;

  // The table test on one 512-byte sector for a disk of TotalSectors sectors.
  static bool IsPartitionTable(const uint8_t* Sector, int64_t TotalSectors);
};
