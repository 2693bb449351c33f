// The driver for Logic Audio songs.
#pragma once

#include "recognition/filedriver.h"

class TLSODriver : public TFileDriver {
public:
  TLSODriver();
  bool Identify(bool Force) override;
  bool Analyse(bool Quick) override;
  bool MayMatch(const uint8_t* Head, int64_t Length) const override;
};
