// The driver for ASF files (Windows Media audio and video).
#pragma once

#include "recognition/filedriver.h"

class TASFDriver : public TFileDriver {
public:
  TASFDriver();
  bool Identify(bool Force) override;
  bool Analyse(bool Quick) override;
  bool MayMatch(const uint8_t* Head, int64_t Length) const override;

private:
};
