// The driver for OneNote notebooks.
#pragma once

#include "recognition/filedriver.h"

class TONEDriver : public TFileDriver {
public:
  TONEDriver();
  bool Identify(bool Force) override;
  bool Analyse(bool Quick) override;
  bool MayMatch(const uint8_t* Head, int64_t Length) const override;
};
