// The driver for Outlook personal folder files, sized by the file-size field of their header.
#pragma once

#include "recognition/filedriver.h"

class TPSTDriver : public TFileDriver {
public:
  TPSTDriver();
  bool Identify(bool Force) override;
  bool Analyse(bool Quick) override;
  bool MayMatch(const uint8_t* Head, int64_t Length) const override;
};
