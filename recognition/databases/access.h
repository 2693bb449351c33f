// The driver for Access (Jet) databases.
#pragma once

#include "recognition/databases/jet.h"

class TACCESSDriver : public TJetPagedDriver {
public:
  TACCESSDriver();
  bool Identify(bool Force) override;
  bool Analyse(bool Quick) override;
  bool MayMatch(const uint8_t* Head, int64_t Length) const override;
};
