// The driver for Windows Metafiles, placeable or plain.
#pragma once

#include "recognition/filedriver.h"

class TWMFDriver : public TFileDriver {
public:
  TWMFDriver();
  bool Identify(bool Force) override;
  bool Analyse(bool Quick) override;
  bool MayMatch(const uint8_t* Head, int64_t Length) const override;
};
