// The driver for ESRI shapefiles and their index files.
#pragma once

#include "recognition/filedriver.h"

class TSHPDriver : public TFileDriver {
public:
  TSHPDriver();
  bool Identify(bool Force) override;
  bool Analyse(bool Quick) override;
  bool MayMatch(const uint8_t* Head, int64_t Length) const override;
};
