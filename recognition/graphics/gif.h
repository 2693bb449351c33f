// The driver for GIF pictures (87a and 89a).
#pragma once

#include "recognition/filedriver.h"

class TGIFDriver : public TFileDriver {
public:
  TGIFDriver();
  bool Identify(bool Force) override;
  // The size comes from a walk over the blocks up to the trailer; only when the walk fails is
  // it taken at the first 00 3B pair.
  bool Analyse(bool Quick) override;
  bool MayMatch(const uint8_t* Head, int64_t Length) const override;

  // End of the file (one byte behind the trailer) found by walking header, colour tables,
  // extensions, image descriptors and their data sub-blocks; -1 when the walk fails.
  int64_t WalkBlocks();
};
