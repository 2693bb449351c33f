// The driver for SQL Server data files: 8 KiB pages with a 96-byte page header.
#pragma once

#include "recognition/filedriver.h"

class TSQLDriver : public TFileDriver {
public:
  TSQLDriver();
  bool Identify(bool Force) override;
  bool Analyse(bool Quick) override;
  bool MayMatch(const uint8_t* Head, int64_t Length) const override;
};
