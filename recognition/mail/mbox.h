// The driver for plain-text mail (mailbox text that starts with a mail header): the file is the run of text from its start.
#pragma once

#include "recognition/filedriver.h"

class TMBOXDriver : public TFileDriver {
public:
  TMBOXDriver();
  bool Identify(bool Force) override;
  bool Analyse(bool Quick) override;
  bool MayMatch(const uint8_t* Head, int64_t Length) const override;
};
