// The driver for QuarkXPress documents.
#pragma once

#include "recognition/filedriver.h"

class TQXDDriver : public TFileDriver {
public:
  TQXDDriver();
  bool Identify(bool Force) override;
  bool Analyse(bool Quick) override;
  bool MayMatch(const uint8_t* Head, int64_t Length) const override;
};
