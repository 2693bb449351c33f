// The driver for COREL Draw drawings (RIFF files of form CDR).
#pragma once

#include "recognition/filedriver.h"

class TCORELDriver : public TFileDriver {
public:
  TCORELDriver();
  bool Identify(bool Force) override;
  bool Analyse(bool Quick) override;
  bool MayMatch(const uint8_t* Head, int64_t Length) const override;
};
