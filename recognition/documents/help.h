// The driver for WinHelp files.
#pragma once

#include "recognition/filedriver.h"

class THELPDriver : public TFileDriver {
public:
  THELPDriver();
  bool Identify(bool Force) override;
  bool Analyse(bool Quick) override;
  bool MayMatch(const uint8_t* Head, int64_t Length) const override;
};
