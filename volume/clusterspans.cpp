#include "volume/clusterspans.h"

#include <algorithm>
#include <climits>
#include <iterator>

void TClusterSpans::Add(int64_t First, int64_t End) {
  if (End <= First) return;
  // Runs added in order of their first clusters go after the last one, or lengthen it.
  if (Runs.empty() || First > Runs.rbegin()->second) {
    Runs.emplace_hint(Runs.end(), First, End);
    return;
  }
  if (First >= Runs.rbegin()->first) {
    Runs.rbegin()->second = std::max(Runs.rbegin()->second, End);
    return;
  }
  // The runs that overlap or touch First..End-1 become one.
  auto it = Runs.upper_bound(First);
  if (it != Runs.begin() && std::prev(it)->second >= First) --it;
  while (it != Runs.end() && it->first <= End) {
    First = std::min(First, it->first);
    End = std::max(End, it->second);
    it = Runs.erase(it);
  }
  Runs.emplace_hint(it, First, End);
}

bool TClusterSpans::Contains(int64_t Cluster) const {
  auto it = Runs.upper_bound(Cluster);
  return it != Runs.begin() && std::prev(it)->second > Cluster;
}

int64_t TClusterSpans::NextOutside(int64_t Cluster) const {
  auto it = Runs.upper_bound(Cluster);
  if (it == Runs.begin()) return Cluster;
  --it;
  return it->second > Cluster ? it->second : Cluster;  // runs never touch: the end is outside
}

int64_t TClusterSpans::PreviousOutside(int64_t Cluster) const {
  auto it = Runs.upper_bound(Cluster);
  if (it == Runs.begin()) return Cluster;
  --it;
  return it->second > Cluster ? it->first - 1 : Cluster;
}

int64_t TClusterSpans::NextInside(int64_t Cluster) const {
  auto it = Runs.upper_bound(Cluster);
  if (it != Runs.begin() && std::prev(it)->second > Cluster + 1) return Cluster + 1;
  return it == Runs.end() ? INT64_MAX : it->first;
}
