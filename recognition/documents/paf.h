// The driver for FamilySearch (PAF) family files.
#pragma once

#include "recognition/filedriver.h"

class TPAFDriver : public TFileDriver {
public:
  TPAFDriver();
  bool Identify(bool Force) override;
  bool Analyse(bool Quick) override;
  bool MayMatch(const uint8_t* Head, int64_t Length) const override;
};
