// The driver for Works spreadsheets (WKS).
#pragma once

#include "recognition/filedriver.h"

class TWKSDriver : public TFileDriver {
public:
  TWKSDriver();
  bool Identify(bool Force) override;
  bool Analyse(bool Quick) override;
  bool MayMatch(const uint8_t* Head, int64_t Length) const override;
};
