// The driver for RAR archives.
#pragma once

#include "recognition/filedriver.h"

class TRARDriver : public TFileDriver {
public:
  TRARDriver();
  bool Identify(bool Force) override;
  bool Analyse(bool Quick) override;
  bool MayMatch(const uint8_t* Head, int64_t Length) const override;
};
