// The driver for TrueType fonts: the table directory must name the eight tables every font
// needs; the size comes from the directory and the names from the naming table.
#pragma once

#include "recognition/filedriver.h"

// The largest font the table directory may size (past the analysis window of 10 MiB).
constexpr int64_t MaxFontWalk = int64_t{64} << 20;

class TTTFDriver : public TFileDriver {
public:
  TTTFDriver();
  bool Identify(bool Force) override;
  bool Analyse(bool Quick) override;
  bool MayMatch(const uint8_t* Head, int64_t Length) const override;
};
