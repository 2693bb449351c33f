// The driver for JPEG pictures, with two sub-types: JFIF files (1) and Exif camera files (2).
#pragma once

#include <string>

#include "recognition/filedriver.h"

class TJPGDriver : public TFileDriver {
public:
  TJPGDriver();
  bool Identify(bool Force) override;
  // Walks the markers up to the scan data, then looks for the end-of-image marker.
  bool Analyse(bool Quick) override;
  bool MayMatch(const uint8_t* Head, int64_t Length) const override;

  // At most Count - 1 bytes (one when Count is 1; Count cut to 254) at Pos, ending after a zero
  // byte, trimmed of blanks and control characters. The stream position is kept.
  std::string ReadText(int64_t Pos, int64_t Count);
  // The scan data from From to the end of the stream, for a picture longer than MaxSize: the
  // position behind FF D9, or -1 when the data stops being scan data first (an FF followed by
  // a byte that cannot follow it) or the stream ends.
  int64_t WalkScanData(int64_t From);
};
