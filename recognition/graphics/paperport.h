// The driver for PaperPort files (a fixed size of 1 MiB).
#pragma once

#include "recognition/filedriver.h"

class TPAPERDriver : public TFileDriver {
public:
  TPAPERDriver();
  bool Identify(bool Force) override;
  bool Analyse(bool Quick) override;
  bool MayMatch(const uint8_t* Head, int64_t Length) const override;
};
