// Run lists: ordered (Start, Count) pairs of 64-bit numbers. As a file's run list each pair is a
// run of clusters (or sectors); Start -1 marks a sparse run that reads as zeros.
#pragma once

#include <cstdint>
#include <vector>

struct TPair {
  int64_t Start = 0;
  int64_t Count = 0;
};

class TPairList {
public:
  int Add(int64_t Start, int64_t Count);
  void SetPair(int Index, int64_t Start, int64_t Count);
  void SetStart(int Index, int64_t Start);
  void SetCount(int Index, int64_t Count);
  int64_t GetStart(int Index) const { return IsValidIndex(Index) ? Pairs[Index].Start : 0; }
  int64_t GetCount(int Index) const { return IsValidIndex(Index) ? Pairs[Index].Count : 0; }
  int PairCount() const { return static_cast<int>(Pairs.size()); }
  void Clear() { Pairs.clear(); }
  int IndexOfStart(int64_t Start) const;
  // Larger Count first; the order of equal counts is not defined.
  void SortByCount();
  // Copies Source's pairs; an empty Source leaves this list unchanged.
  void Assign(const TPairList& Source);
  bool IsValidIndex(int Index) const { return Index >= 0 && Index < PairCount(); }

  const std::vector<TPair>& Items() const { return Pairs; }

private:
  std::vector<TPair> Pairs;
};

// -1 when A has the larger Count, 1 when the smaller, 0 when equal.
int ComparePairsByCount(const TPair& A, const TPair& B);
