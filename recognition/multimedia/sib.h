// The driver for Sibelius scores.
#pragma once

#include "recognition/filedriver.h"

class TSIBDriver : public TFileDriver {
public:
  TSIBDriver();
  bool Identify(bool Force) override;
  bool Analyse(bool Quick) override;
  bool MayMatch(const uint8_t* Head, int64_t Length) const override;
};
