// The driver for MYOB company files.
#pragma once

#include "recognition/filedriver.h"

class TMYOBDriver : public TFileDriver {
public:
  TMYOBDriver();
  bool Identify(bool Force) override;
  bool Analyse(bool Quick) override;
  bool MayMatch(const uint8_t* Head, int64_t Length) const override;
};
