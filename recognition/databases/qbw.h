// The driver for QuickBooks company files.
#pragma once

#include "recognition/filedriver.h"

class TQBWDriver : public TFileDriver {
public:
  TQBWDriver();
  bool Identify(bool Force) override;
  bool Analyse(bool Quick) override;
  bool MayMatch(const uint8_t* Head, int64_t Length) const override;
};
