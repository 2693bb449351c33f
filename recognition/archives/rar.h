// The driver for RAR archives: RAR 4 block chains, and RAR 5 archives, whose blocks are
// laid out differently.
#pragma once

#include "recognition/filedriver.h"

class TRARDriver : public TFileDriver {
public:
  TRARDriver();
  bool Identify(bool Force) override;
  bool Analyse(bool Quick) override;
  bool MayMatch(const uint8_t* Head, int64_t Length) const override;

private:
  // Walks the blocks of a RAR 4 archive behind its archive header up to its end-of-archive
  // block: Pos ends behind that block's head, or 7 bytes behind the start of a block that ends
  // the walk otherwise; Count counts the file headers (one row each; service blocks are walked
  // but are no members).
  void WalkRar4(int64_t& Pos, int64_t& Count);
  // Walks the blocks of a RAR 5 archive up to its end-of-archive block: Pos ends behind the
  // last block read whole, Count counts the file headers (one row each).
  void WalkRar5(int64_t& Pos, int64_t& Count);
  // Start of the last block head the walk read.
  int64_t LastBlock = 0;
};
