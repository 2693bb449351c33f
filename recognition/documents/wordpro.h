// The driver for Lotus Word Pro documents.
#pragma once

#include "recognition/filedriver.h"

class TLWPDriver : public TFileDriver {
public:
  TLWPDriver();
  bool Identify(bool Force) override;
  bool Analyse(bool Quick) override;
  bool MayMatch(const uint8_t* Head, int64_t Length) const override;
};
