// The driver for dBase and FoxPro tables, with a grid preview of their first records.
#pragma once

#include <array>
#include <vector>

#include "recognition/filedriver.h"

class TDBFDriver : public TFileDriver {
public:
  TDBFDriver();
  bool Identify(bool Force) override;
  bool Analyse(bool Quick) override;
  bool MayMatch(const uint8_t* Head, int64_t Length) const override;
  bool FillPreview(TPreviewControl* Control) override;

private:
  std::vector<std::array<uint8_t, 32>> ReadDescriptors(uint16_t HeaderBytes, bool& Overflow);
};
