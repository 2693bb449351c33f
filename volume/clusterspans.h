// A set of clusters kept as runs: adding a run merges it with the runs it touches, and a walk
// over the clusters, forwards or backwards, steps over a whole run at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

class TClusterSpans {
public:
  // Adds the clusters First..End-1 (nothing when End <= First).
  void Add(int64_t First, int64_t End);
  bool Contains(int64_t Cluster) const;
  // The first cluster at or after Cluster that is not in the set.
  int64_t NextOutside(int64_t Cluster) const;
  // The last cluster at or before Cluster that is not in the set.
  int64_t PreviousOutside(int64_t Cluster) const;
  // The first cluster after Cluster that is in the set; INT64_MAX when none.
  int64_t NextInside(int64_t Cluster) const;
  size_t RunCount() const { return Runs.size(); }

private:
  std::map<int64_t, int64_t> Runs;  // first cluster -> end (exclusive); never touching
};
