// The driver for Windows bitmap fonts: resource libraries carrying the "FONTRES" marker.
#pragma once

#include "recognition/filedriver.h"

class TFONDriver : public TFileDriver {
public:
  TFONDriver();
  bool Identify(bool Force) override;
  bool Analyse(bool Quick) override;
  bool MayMatch(const uint8_t* Head, int64_t Length) const override;

  // The kind of executable in Stream: 0 none, 1 unreadable, 2 DOS program, 3 PE program,
  // 4 NE program, 5 PE library, 6 NE library, 7 linear executable. The stream is left
  // behind the last header read.
  int ClassifyExecutable();
};
