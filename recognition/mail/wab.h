// The driver for Windows address book files: recognised by their header, given 1 MB.
#pragma once

#include "recognition/filedriver.h"

class TWABDriver : public TFileDriver {
public:
  TWABDriver();
  bool Identify(bool Force) override;
  bool Analyse(bool Quick) override;
  bool MayMatch(const uint8_t* Head, int64_t Length) const override;
};
