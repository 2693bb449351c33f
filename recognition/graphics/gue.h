// The driver for GUE map files (a fixed size of 64 KiB).
#pragma once

#include "recognition/filedriver.h"

class TGUEDriver : public TFileDriver {
public:
  TGUEDriver();
  bool Identify(bool Force) override;
  bool Analyse(bool Quick) override;
  bool MayMatch(const uint8_t* Head, int64_t Length) const override;
};
