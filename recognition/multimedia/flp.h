// The driver for Fruity Loops projects.
#pragma once

#include "recognition/filedriver.h"

class TFLPDriver : public TFileDriver {
public:
  TFLPDriver();
  bool Identify(bool Force) override;
  bool Analyse(bool Quick) override;
  bool MayMatch(const uint8_t* Head, int64_t Length) const override;
};
