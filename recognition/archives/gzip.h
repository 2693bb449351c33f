// The driver for gzip files. Their size is not walked: every file is given 5 MB.
#pragma once

#include "recognition/filedriver.h"

class TGZIPDriver : public TFileDriver {
public:
  TGZIPDriver();
  bool Identify(bool Force) override;
  bool Analyse(bool Quick) override;
  bool MayMatch(const uint8_t* Head, int64_t Length) const override;
};
