// The driver for Xara drawings.
#pragma once

#include <string>

#include "recognition/filedriver.h"

class TXARADriver : public TFileDriver {
public:
  TXARADriver();
  bool Identify(bool Force) override;
  bool Analyse(bool Quick) override;
  bool MayMatch(const uint8_t* Head, int64_t Length) const override;

private:
  // Up to 50 bytes from the current position, ended by a 0 byte.
  std::string ReadZString();
};
