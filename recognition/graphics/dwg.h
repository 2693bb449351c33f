// The driver for AutoCAD drawings.
#pragma once

#include "recognition/filedriver.h"

class TDWGDriver : public TFileDriver {
public:
  TDWGDriver();
  bool Identify(bool Force) override;
  bool Analyse(bool Quick) override;
  bool MayMatch(const uint8_t* Head, int64_t Length) const override;
};
