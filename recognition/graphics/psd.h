// The driver for Adobe Photoshop pictures.
#pragma once

#include "recognition/filedriver.h"

class TpsdDriver : public TFileDriver {
public:
  TpsdDriver();
  bool Identify(bool Force) override;
  bool Analyse(bool Quick) override;
  bool MayMatch(const uint8_t* Head, int64_t Length) const override;
};
