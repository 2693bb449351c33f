// The driver for Cabinet archives.
#pragma once

#include "recognition/filedriver.h"

class TCABDriver : public TFileDriver {
public:
  TCABDriver();
  bool Identify(bool Force) override;
  bool Analyse(bool Quick) override;
  bool MayMatch(const uint8_t* Head, int64_t Length) const override;

private:
  // End of the last folder's data blocks, walked from the folder entries behind the header;
  // 0 when they cannot be walked whole in order. LastBlock rises to the last block read.
  int64_t DataEnd(const uint8_t* Header, int64_t& LastBlock);
};
