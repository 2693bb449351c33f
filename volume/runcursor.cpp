/*
 * Walks a run list in stretches, keeping between calls the run index and the units already taken
 * from it; runs that RunNamesUnits rejects are passed over, and Total counts by the same walk,
 * saturating at INT64_MAX.
 */
#include "volume/runcursor.h"

#include <algorithm>

bool TRunCursor::Next(int64_t Most, int64_t& Place, int64_t& Count) {
  if (Most <= 0) return false;
  for (; Index < Runs->size(); ++Index, Offset = 0) {
    const TPair& p = (*Runs)[Index];
    if (!RunNamesUnits(p) || Offset >= p.Count) continue;
    Count = std::min(Most, p.Count - Offset);
    if (p.Start == -1) {
      Place = -1;
    } else {
      // A stretch that would pass the largest unit number ends there: no volume reaches it.
      if (Offset > INT64_MAX - p.Start) return false;
      Place = p.Start + Offset;
      Count = std::min(Count, INT64_MAX - Place);
      if (Count <= 0) return false;
    }
    Offset += Count;
    return true;
  }
  return false;
}

int64_t TRunCursor::Total(const TPairList& Runs) {
  TRunCursor cursor(Runs);
  int64_t total = 0, place = 0, count = 0;
  while (cursor.Next(INT64_MAX, place, count)) total = count > INT64_MAX - total ? INT64_MAX : total + count;
  return total;
}
