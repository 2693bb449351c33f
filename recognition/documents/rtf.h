// The driver for RTF documents.
#pragma once

#include "recognition/documents/textscan.h"

class TRTFDriver : public TTextRunDriver {
public:
  TRTFDriver();
  bool Identify(bool Force) override;
  bool Analyse(bool Quick) override;
  bool MayMatch(const uint8_t* Head, int64_t Length) const override;
};
