// The driver for compound documents (OLE2 structured storage: Word, Excel, PowerPoint and
// sixteen more kinds). The container's directory names tell the writing application, one
// sub-type each; the found size is what the container's allocation table describes and the
// details are the document's summary properties.
#pragma once

#include <memory>

#include "recognition/filedriver.h"
#include "recognition/ole.h"

class TOLEDriver : public TFileDriver {
public:
  TOLEDriver();
  bool Identify(bool Force) override;
  bool Analyse(bool Quick) override;
  bool MayMatch(const uint8_t* Head, int64_t Length) const override;

  // The reader of the file last identified or analysed.
  TOLE OLE;

private:
  void DetectSubType();
};
