// The short-pattern search: the first place of a pattern at every size and place around the
// vector widths, against a plain reading of the buffer, and on data full of one byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "platform/bytesearch.h"

namespace {

// The first place by the definition: every start compared in full.
int64_t FirstPlace(const std::vector<uint8_t>& Data, const std::vector<uint8_t>& Pattern) {
  if (Pattern.empty() || Data.size() < Pattern.size()) return -1;
  const auto it = std::search(Data.begin(), Data.end(), Pattern.begin(), Pattern.end());
  return it == Data.end() ? -1 : it - Data.begin();
}

void ExpectBothFind(const std::vector<uint8_t>& Data, const std::vector<uint8_t>& Pattern,
                    int64_t Expected, const std::string& What) {
  const auto size = static_cast<int64_t>(Data.size());
  const auto length = static_cast<int64_t>(Pattern.size());
  EXPECT_EQ(FindShortPattern(Data.data(), size, Pattern.data(), length), Expected) << What;
  EXPECT_EQ(FindShortPatternPlain(Data.data(), size, Pattern.data(), length), Expected) << What;
}

// Every size from 0 to 40, every place of a single match (the last possible one included),
// patterns of 1 to 6 bytes, over filler that is or is not the pattern's first or last byte.
TEST(FindShortPattern, EverySizeAndPlace) {
  const std::vector<std::vector<uint8_t>> patterns = {
      {0xD9}, {0xFF, 0xD9}, {0x00, 0x3B}, {'I', 'E', 'N', 'D'}, {0xFF, 0x00, 0x00, 0xD9},
      {1, 2, 3, 4, 5, 6}};
  for (const auto& pattern : patterns)
    for (const uint8_t filler : {uint8_t{0x20}, pattern.front(), pattern.back()})
      for (size_t size = 0; size <= 40; ++size) {
        const std::vector<uint8_t> empty(size, filler);
        ExpectBothFind(empty, pattern, FirstPlace(empty, pattern), "no planted match");
        for (size_t at = 0; at + pattern.size() <= size; ++at) {
          std::vector<uint8_t> data = empty;
          std::copy(pattern.begin(), pattern.end(), data.begin() + static_cast<long>(at));
          ExpectBothFind(data, pattern, FirstPlace(data, pattern),
                         "size " + std::to_string(size) + " at " + std::to_string(at));
        }
      }
}

TEST(FindShortPattern, EmptyPatternAndShortData) {
  const std::vector<uint8_t> data = {1, 2, 3};
  const uint8_t pattern[] = {1, 2, 3, 4};
  EXPECT_EQ(FindShortPattern(data.data(), 3, pattern, 0), -1);
  EXPECT_EQ(FindShortPattern(data.data(), 3, pattern, 4), -1);
  EXPECT_EQ(FindShortPattern(data.data(), 3, pattern, 3), 0);
  EXPECT_EQ(FindShortPattern(nullptr, 0, pattern, 2), -1);
  EXPECT_EQ(FindShortPatternPlain(data.data(), 3, pattern, 0), -1);
}

// Erased flash (all FF) before a JPEG end marker, zeros before a zero word, and a buffer whose
// every place begins and ends the pattern but whose middle differs.
TEST(FindShortPattern, DataFullOfThePatternsBytes) {
  std::vector<uint8_t> ff(1 << 20, 0xFF);
  ff[ff.size() - 1] = 0xD9;
  ExpectBothFind(ff, {0xFF, 0xD9}, static_cast<int64_t>(ff.size()) - 2, "FF D9 at the end");
  std::vector<uint8_t> zeros(100000, 0);
  ExpectBothFind(zeros, {0, 0}, 0, "00 00");
  ExpectBothFind(zeros, {0, 1}, -1, "00 01");
  std::vector<uint8_t> aa(100000, 'A');
  ExpectBothFind(aa, {'A', 'B', 'C', 'A'}, -1, "ABCA over A");
  std::copy_n("ABCA", 4, aa.end() - 5);
  ExpectBothFind(aa, {'A', 'B', 'C', 'A'}, 99995, "ABCA near the end");
}

// Random buffers over small alphabets of the pattern's own bytes: many near misses.
TEST(FindShortPattern, AgreesWithPlainReadingOnRandomData) {
  std::mt19937 random(20261213);
  for (int trial = 0; trial < 4000; ++trial) {
    const size_t length = 1 + random() % 5;
    std::vector<uint8_t> pattern(length);
    for (auto& b : pattern) b = static_cast<uint8_t>(random() % 3 == 0 ? 0xFF : random() % 4);
    std::vector<uint8_t> data(random() % 300);
    const unsigned bias = random() % 4;
    for (auto& b : data)
      b = random() % 4 < bias ? pattern[random() % length] : static_cast<uint8_t>(random() % 6);
    ExpectBothFind(data, pattern, FirstPlace(data, pattern), "trial " + std::to_string(trial));
  }
}

}  // namespace
