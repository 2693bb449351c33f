// The driver for PNG pictures.
#pragma once

#include "recognition/filedriver.h"

class TPNGDriver : public TFileDriver {
public:
  TPNGDriver();
  bool Identify(bool Force) override;
  bool Analyse(bool Quick) override;
  bool MayMatch(const uint8_t* Head, int64_t Length) const override;
  // For a picture longer than MaxSize: the chunks from the signature on, up to IEND. The
  // position behind the IEND type, or -1 when a chunk is not one or the stream ends first.
  int64_t WalkChunks();
};
