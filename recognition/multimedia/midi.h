// The driver for Standard MIDI Files.
#pragma once

#include "recognition/filedriver.h"

class TMIDIDriver : public TFileDriver {
public:
  TMIDIDriver();
  bool Identify(bool Force) override;
  bool Analyse(bool Quick) override;
  bool MayMatch(const uint8_t* Head, int64_t Length) const override;

private:
};
