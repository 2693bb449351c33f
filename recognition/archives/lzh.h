// The driver for LZH (LHA) archives, header levels 0, 1 and 2.
#pragma once

#include "recognition/filedriver.h"

class TLZHDriver : public TFileDriver {
public:
  TLZHDriver();
  bool Identify(bool Force) override;
  bool Analyse(bool Quick) override;
  bool MayMatch(const uint8_t* Head, int64_t Length) const override;
};
