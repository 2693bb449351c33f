// Run lists.
#include "volume/pairlist.h"

#include <gtest/gtest.h>

TEST(PairList, AddGetSetAndOutOfRangeIndexes) {
  TPairList l;
  // Add returns each new pair's index, counted from 0, and keeps negative starts and starts beyond
  // 32 bits as given.
  EXPECT_EQ(l.Add(100, 8), 0);
  EXPECT_EQ(l.Add(-1, 4), 1);
  EXPECT_EQ(l.Add(int64_t(1) << 40, 2), 2);
  EXPECT_EQ(l.PairCount(), 3);
  EXPECT_EQ(l.GetStart(2), int64_t(1) << 40);
  l.SetPair(1, 7, 9);
  l.SetStart(0, 5);
  l.SetCount(2, 11);
  EXPECT_EQ(l.GetStart(0), 5);
  EXPECT_EQ(l.GetCount(1), 9);
  EXPECT_EQ(l.GetCount(2), 11);
  // Indexes below 0 or at PairCount and beyond are passed over by every setter and read back as 0,
  // so the list keeps its three pairs.
  for (int bad : {-1, 3, 1000}) {
    l.SetPair(bad, 1, 1);
    l.SetStart(bad, 1);
    l.SetCount(bad, 1);
    EXPECT_EQ(l.GetStart(bad), 0);
    EXPECT_EQ(l.GetCount(bad), 0);
    EXPECT_FALSE(l.IsValidIndex(bad));
  }
  EXPECT_EQ(l.PairCount(), 3);
  l.Clear();
  EXPECT_EQ(l.PairCount(), 0);
}

TEST(PairList, IndexOfStartComparesAll64Bits) {
  TPairList l;
  l.Add((int64_t(1) << 32) + 5, 1);
  l.Add(5, 1);
  l.Add(5, 2);
  // Two pairs start at 5: the first listed, index 1, is found, and the pair differing only above
  // bit 32 never matches.
  EXPECT_EQ(l.IndexOfStart(5), 1);
  EXPECT_EQ(l.IndexOfStart((int64_t(1) << 32) + 5), 0);
  EXPECT_EQ(l.IndexOfStart(6), -1);
}

TEST(PairList, SortByCountLargestFirst) {
  TPairList l;
  l.Add(1, 3);
  l.Add(2, 9);
  l.Add(3, 5);
  l.Add(4, int64_t(1) << 33);
  l.Add(5, -1);
  l.SortByCount();
  std::vector<int64_t> counts;
  for (auto& p : l.Items()) counts.push_back(p.Count);
  EXPECT_EQ(counts, (std::vector<int64_t>{int64_t(1) << 33, 9, 5, 3, -1}));
  // Returns -1 when the first pair's count is larger, and 0 for equal counts whatever their
  // starts.
  EXPECT_EQ(ComparePairsByCount({0, 9}, {0, 3}), -1);
  EXPECT_EQ(ComparePairsByCount({0, 3}, {0, 9}), 1);
  EXPECT_EQ(ComparePairsByCount({1, 3}, {2, 3}), 0);
}

TEST(PairList, AssignFromEmptyKeepsTheTarget) {
  TPairList a, b, empty;
  a.Add(1, 2);
  b.Add(10, 20);
  b.Add(30, 40);
  // Assigning from an empty list leaves the target's one pair in place.
  a.Assign(empty);
  EXPECT_EQ(a.PairCount(), 1);
  a.Assign(b);
  ASSERT_EQ(a.PairCount(), 2);
  EXPECT_EQ(a.GetStart(1), 30);
  a.Assign(a);
  EXPECT_EQ(a.PairCount(), 2);
}
