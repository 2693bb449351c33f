// The driver for compiled FoxPro programs.
#pragma once

#include "recognition/filedriver.h"

class TFOXDriver : public TFileDriver {
public:
  TFOXDriver();
  bool Identify(bool Force) override;
  bool Analyse(bool Quick) override;
  bool MayMatch(const uint8_t* Head, int64_t Length) const override;
};
