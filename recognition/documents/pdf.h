// The driver for PDF documents.
#pragma once

#include <vector>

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
  // Count bytes at Pos (zeros where the stream ends).
  void Peek(int64_t Pos, uint8_t* Buffer, int64_t Count);

  // The block of the stream that the marker search read last.
  struct TBlock {
    const TStream* Stream = nullptr;
    int64_t Size = 0;  // the stream's size when it was read
    int64_t Start = 0;
    std::vector<uint8_t> Bytes;
  } Block;
};
