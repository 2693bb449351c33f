// The driver for RealMedia and RealAudio files.
#pragma once

#include "recognition/filedriver.h"

class TRAMDriver : public TFileDriver {
public:
  TRAMDriver();
  bool Identify(bool Force) override;
  bool Analyse(bool Quick) override;
  bool MayMatch(const uint8_t* Head, int64_t Length) const override;
};
