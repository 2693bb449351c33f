// The driver for TurboTax returns.
#pragma once

#include "recognition/filedriver.h"

class TTAXDriver : public TFileDriver {
public:
  TTAXDriver();
  bool Identify(bool Force) override;
  bool Analyse(bool Quick) override;
  bool MayMatch(const uint8_t* Head, int64_t Length) const override;
};
