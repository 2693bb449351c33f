// The driver for QuickTime movies and the MP4, M4A and 3GP files of the same layout; the
// extension of each file follows the major brand of its leading "ftyp" atom.
#pragma once

#include "recognition/filedriver.h"

class TMOVDriver : public TFileDriver {
public:
  TMOVDriver();
  bool Identify(bool Force) override;
  bool Analyse(bool Quick) override;
  bool MayMatch(const uint8_t* Head, int64_t Length) const override;

private:
  // Details of the movie header that is the first child of the "moov" atom at Pos.
  void AddMovieDetails(int64_t Pos);
};
