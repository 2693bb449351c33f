// The driver for SAS data sets (sas7bdat).
#pragma once

#include "recognition/filedriver.h"

class TSASDriver : public TFileDriver {
public:
  TSASDriver();
  bool Identify(bool Force) override;
  bool Analyse(bool Quick) override;
  bool MayMatch(const uint8_t* Head, int64_t Length) const override;
};
