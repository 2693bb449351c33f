// The driver for SmartDraw files.
#pragma once

#include "recognition/filedriver.h"

class TSDDriver : public TFileDriver {
public:
  TSDDriver();
  bool Identify(bool Force) override;
  bool Analyse(bool Quick) override;
  bool MayMatch(const uint8_t* Head, int64_t Length) const override;
};
