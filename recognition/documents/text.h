// The driver for plain text documents.
#pragma once

#include "recognition/documents/textscan.h"

class TTEXTDriver : public TTextRunDriver {
public:
  TTEXTDriver();
  bool Identify(bool Force) override;
  bool Analyse(bool Quick) override;
};
