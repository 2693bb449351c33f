// The driver for Microsoft Money files (the Jet page layout under another engine name).
#pragma once

#include "recognition/databases/jet.h"

class TMoneyDriver : public TJetPagedDriver {
public:
  TMoneyDriver();
  bool Identify(bool Force) override;
  bool Analyse(bool Quick) override;
  bool MayMatch(const uint8_t* Head, int64_t Length) const override;
};
