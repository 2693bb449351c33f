// The driver for Quicken data files.
#pragma once

#include "recognition/filedriver.h"

class TQDFDriver : public TFileDriver {
public:
  TQDFDriver();
  bool Identify(bool Force) override;
  bool Analyse(bool Quick) override;
  bool MayMatch(const uint8_t* Head, int64_t Length) const override;
};
