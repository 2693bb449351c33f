// The driver for Cabinet archives.
#pragma once

#include "recognition/filedriver.h"

class TCABDriver : public TFileDriver {
public:
  TCABDriver();
  bool Identify(bool Force) override;
  bool Analyse(bool Quick) override;
  bool MayMatch(const uint8_t* Head, int64_t Length) const override;
};
