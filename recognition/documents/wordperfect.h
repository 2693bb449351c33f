// The driver for WordPerfect 6 and 7 files.
#pragma once

#include "recognition/filedriver.h"

class TWPDriver : public TFileDriver {
public:
  TWPDriver();
  bool Identify(bool Force) override;
  bool Analyse(bool Quick) override;
  bool MayMatch(const uint8_t* Head, int64_t Length) const override;
};
