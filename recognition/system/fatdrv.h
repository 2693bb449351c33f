// The FAT-directory driver: recognises the first cluster of a FAT subdirectory by its "." and
// ".." entries. It belongs to the system structures, is never listed in the file-type tree and
// never selected, so in this program it is registered only.
#pragma once

#include "recognition/filedriver.h"

class TFATDriver : public TFileDriver {
public:
  TFATDriver();
  bool Identify(bool Force) override;
  bool Analyse(bool Quick) override;
  bool MayMatch(const uint8_t* Head, int64_t Length) const override;
};
