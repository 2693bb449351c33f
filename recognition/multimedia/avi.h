// The driver for AVI video files (RIFF AVI).
#pragma once

#include "recognition/filedriver.h"

class TAVIDriver : public TFileDriver {
public:
  TAVIDriver();
  bool Identify(bool Force) override;
  bool Analyse(bool Quick) override;
  bool MayMatch(const uint8_t* Head, int64_t Length) const override;
};
