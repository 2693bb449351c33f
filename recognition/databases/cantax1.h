// The driver for CanTax T1 personal returns.
#pragma once

#include "recognition/filedriver.h"

class TCAN1Driver : public TFileDriver {
public:
  TCAN1Driver();
  bool Identify(bool Force) override;
  bool Analyse(bool Quick) override;
  bool MayMatch(const uint8_t* Head, int64_t Length) const override;
};
