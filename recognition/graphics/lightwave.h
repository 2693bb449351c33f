// The driver for LightWave scenes (text) and objects (IFF files of form LWO*).
#pragma once

#include <cstdint>

#include "recognition/filedriver.h"

class TLWSDriver : public TFileDriver {
public:
  TLWSDriver();
  bool Identify(bool Force) override;
  bool Analyse(bool Quick) override;
  bool MayMatch(const uint8_t* Head, int64_t Length) const override;

  // What Identify found, for the next Analyse: 0 none, 1 scene, 2 object.
  int32_t Kind = 0;
};
