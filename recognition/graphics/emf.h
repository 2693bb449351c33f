// The driver for Enhanced Metafiles.
#pragma once

#include "recognition/filedriver.h"

class TEMFDriver : public TFileDriver {
public:
  TEMFDriver();
  bool Identify(bool Force) override;
  bool Analyse(bool Quick) override;
  bool MayMatch(const uint8_t* Head, int64_t Length) const override;
};
