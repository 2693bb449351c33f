// The driver for AIFF and AIFF-C sound files.
#pragma once

#include "recognition/filedriver.h"

class TAIFFDriver : public TFileDriver {
public:
  TAIFFDriver();
  bool Identify(bool Force) override;
  bool Analyse(bool Quick) override;
  bool MayMatch(const uint8_t* Head, int64_t Length) const override;
};
