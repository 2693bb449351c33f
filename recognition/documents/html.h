// The driver for HTML documents.
#pragma once

#include "recognition/documents/textscan.h"

class THTMLDriver : public TTextRunDriver {
public:
  THTMLDriver();
  bool Identify(bool Force) override;
  bool Analyse(bool Quick) override;
};
