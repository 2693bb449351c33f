// The driver for PNG pictures.
#pragma once

#include "recognition/filedriver.h"

class TPNGDriver : public TFileDriver {
public:
  TPNGDriver();
  bool Identify(bool Force) override;
  bool Analyse(bool Quick) override;
  bool MayMatch(const uint8_t* Head, int64_t Length) const override;
};
