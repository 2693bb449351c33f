// The driver for RIFF WAVE sound files.
#pragma once

#include "recognition/filedriver.h"

class TWAVEDriver : public TFileDriver {
public:
  TWAVEDriver();
  bool Identify(bool Force) override;
  bool Analyse(bool Quick) override;
  bool MayMatch(const uint8_t* Head, int64_t Length) const override;
};
