// The driver for TAR archives (ustar, GNU and pax).
#pragma once

#include "recognition/filedriver.h"

class TTARDriver : public TFileDriver {
public:
  TTARDriver();
  bool Identify(bool Force) override;
  bool Analyse(bool Quick) override;
  bool MayMatch(const uint8_t* Head, int64_t Length) const override;
};
