// The driver for QuickTime movies.
#pragma once

#include "recognition/filedriver.h"

class TMOVDriver : public TFileDriver {
public:
  TMOVDriver();
  bool Identify(bool Force) override;
  bool Analyse(bool Quick) override;
  bool MayMatch(const uint8_t* Head, int64_t Length) const override;
};
