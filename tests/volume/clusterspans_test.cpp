// The set of clusters kept as runs that the pass over the free clusters steps through.
#include "volume/clusterspans.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <utility>
#include <vector>

// Runs added in any order, overlapping, touching or inside each other answer every question as
// a plain set of the same clusters does.
TEST(ClusterSpans, AnswersAsAPlainSetOfTheSameClusters) {
  const std::vector<std::vector<std::pair<int64_t, int64_t>>> cases = {
      {},
      {{5, 8}},
      {{5, 8}, {8, 10}},             // touching: one run
      {{8, 10}, {5, 8}},             // the same, the later first
      {{2, 4}, {6, 9}, {3, 7}},      // one bridging two
      {{10, 20}, {12, 15}},          // inside another
      {{12, 15}, {10, 20}},          // around another
      {{30, 31}, {2, 3}, {17, 25}, {24, 40}, {5, 5}, {9, 6}},  // empty runs add nothing
  };
  for (size_t k = 0; k < cases.size(); ++k) {
    TClusterSpans spans;
    std::set<int64_t> plain;
    for (const auto& [first, end] : cases[k]) {
      spans.Add(first, end);
      for (int64_t c = first; c < end; ++c) plain.insert(c);
    }
    for (int64_t c = 1; c < 45; ++c) {
      SCOPED_TRACE("case " + std::to_string(k) + ", cluster " + std::to_string(c));
      EXPECT_EQ(spans.Contains(c), plain.count(c) > 0);
      int64_t next = c;
      while (plain.count(next)) ++next;
      EXPECT_EQ(spans.NextOutside(c), next);
      int64_t previous = c;
      while (plain.count(previous)) --previous;
      EXPECT_EQ(spans.PreviousOutside(c), previous);
      const auto inside = plain.upper_bound(c);
      EXPECT_EQ(spans.NextInside(c), inside == plain.end() ? INT64_MAX : *inside);
    }
  }
  TClusterSpans merged;
  merged.Add(2, 4);
  merged.Add(6, 9);
  merged.Add(4, 6);
  EXPECT_EQ(merged.RunCount(), 1u);
}
