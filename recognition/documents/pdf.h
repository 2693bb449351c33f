// The driver for PDF documents.
#pragma once

#include "recognition/filedriver.h"

class TPDFDriver : public TFileDriver {
public:
  TPDFDriver();
  bool Identify(bool Force) override;
  bool Analyse(bool Quick) override;
  bool MayMatch(const uint8_t* Head, int64_t Length) const override;

private:
  // Offset of the first "%%EOF" at or after From, -1 when there is none.
  int64_t FindEndMarker(int64_t From);
  // The offset behind the line breaks that follow a marker ending at End.
  int64_t SkipLineBreaks(int64_t End);
  // Does an update section (a body, a cross-reference table or a trailer) start at or after
  // Pos, behind blanks and line breaks? Where it starts, or -1.
  int64_t UpdateStart(int64_t Pos);
};
