// The driver for CanTax T2 corporate returns.
#pragma once

#include "recognition/filedriver.h"

class TCAN2Driver : public TFileDriver {
public:
  TCAN2Driver();
  bool Identify(bool Force) override;
  bool Analyse(bool Quick) override;
  bool MayMatch(const uint8_t* Head, int64_t Length) const override;
};
