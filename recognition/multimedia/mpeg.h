// The driver for MPEG program streams and MPEG video streams.
#pragma once

#include "recognition/filedriver.h"

class TMPEGDriver : public TFileDriver {
public:
  TMPEGDriver();
  bool Identify(bool Force) override;
  bool Analyse(bool Quick) override;
  bool MayMatch(const uint8_t* Head, int64_t Length) const override;
};
