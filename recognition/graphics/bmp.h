// The driver for Windows bitmap.
#pragma once

#include "recognition/filedriver.h"

class TBMPDriver : public TFileDriver {
public:
  TBMPDriver();
  bool Identify(bool Force) override;
  bool Analyse(bool Quick) override;
  bool MayMatch(const uint8_t* Head, int64_t Length) const override;
};
