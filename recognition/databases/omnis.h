// The driver for Omnis data files: 512-byte pages, each ended by a two-byte marker.
#pragma once

#include "recognition/filedriver.h"

class TOMNISDriver : public TFileDriver {
public:
  TOMNISDriver();
  bool Identify(bool Force) override;
  bool Analyse(bool Quick) override;
  bool MayMatch(const uint8_t* Head, int64_t Length) const override;
};
