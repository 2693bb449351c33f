// The driver for Paint Shop Pro pictures (file format versions 3 to 5).
#pragma once

#include "recognition/filedriver.h"

class TPSPDriver : public TFileDriver {
public:
  TPSPDriver();
  bool Identify(bool Force) override;
  // Walks the blocks; a file without an image-attributes or a layer block is damaged, and then
  // accepted only by a quick analysis.
  bool Analyse(bool Quick) override;
  bool MayMatch(const uint8_t* Head, int64_t Length) const override;
};
