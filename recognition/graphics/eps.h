// The driver for Encapsulated PostScript, binary or text.
#pragma once

#include "recognition/filedriver.h"

class TEPSDriver : public TFileDriver {
public:
  TEPSDriver();
  bool Identify(bool Force) override;
  bool Analyse(bool Quick) override;
  bool MayMatch(const uint8_t* Head, int64_t Length) const override;

private:
  // The creation date, creator and title comments, each looked for from Start.
  void AddDocumentComments(int64_t Start);
};
