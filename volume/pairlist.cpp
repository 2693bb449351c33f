/*
 * Stores a run list as a vector of (Start, Count) pairs; the setters pass over an index outside
 * the list, so a stale index changes nothing, and sorting and lookup work on the same vector.
 */
#include "volume/pairlist.h"

#include <algorithm>

int TPairList::Add(int64_t Start, int64_t Count) {
  Pairs.push_back({Start, Count});
  return PairCount() - 1;
}

void TPairList::SetPair(int Index, int64_t Start, int64_t Count) {
  if (IsValidIndex(Index)) Pairs[Index] = {Start, Count};
}

void TPairList::SetStart(int Index, int64_t Start) {
  if (IsValidIndex(Index)) Pairs[Index].Start = Start;
}

void TPairList::SetCount(int Index, int64_t Count) {
  if (IsValidIndex(Index)) Pairs[Index].Count = Count;
}

// A linear scan that gives the first pair with that start, so of duplicate starts only the
// earliest is found.
int TPairList::IndexOfStart(int64_t Start) const {
  for (int i = 0; i < PairCount(); ++i)
    if (Pairs[i].Start == Start) return i;
  return -1;
}

int ComparePairsByCount(const TPair& A, const TPair& B) {
  if (A.Count > B.Count) return -1;
  if (A.Count < B.Count) return 1;
  return 0;
}

void TPairList::SortByCount() {
  std::sort(Pairs.begin(), Pairs.end(),
            [](const TPair& a, const TPair& b) { return ComparePairsByCount(a, b) < 0; });
}

void TPairList::Assign(const TPairList& Source) {
  if (Source.PairCount() == 0 || &Source == this) return;
  Pairs = Source.Pairs;
}
