// Helpers of the multimedia driver tests: the samples under tests/fixtures/multimedia and
// small byte builders for the crafted cases.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "../samples.h"

inline std::vector<uint8_t> Media(const std::string& Name) {
  std::vector<unsigned char> b = FixtureBytes("multimedia/" + Name);
  EXPECT_FALSE(b.empty()) << "missing sample " << Name;
  return {b.begin(), b.end()};
}

inline void PutBE32(std::vector<uint8_t>& B, size_t At, uint32_t V) {
  if (B.size() < At + 4) B.resize(At + 4);
  for (int i = 0; i < 4; ++i) B[At + i] = static_cast<uint8_t>(V >> (24 - 8 * i));
}
inline void PutText(std::vector<uint8_t>& B, size_t At, const std::string& T) {
  if (B.size() < At + T.size()) B.resize(At + T.size());
  for (size_t i = 0; i < T.size(); ++i) B[At + i] = static_cast<uint8_t>(T[i]);
}
// Appends bytes.
inline void Append(std::vector<uint8_t>& B, const std::vector<uint8_t>& More) {
  B.insert(B.end(), More.begin(), More.end());
}

// MayMatch on the first 64 bytes must never refuse what Identify accepts.
template <class D>
void ExpectMayMatchAgrees(const std::vector<uint8_t>& Bytes, const std::string& What) {
  TDriverRun<D> r(Bytes);
  const bool identified = r.Identify();
  const size_t n = std::min<size_t>(Bytes.size(), 64);
  if (identified) {
    EXPECT_TRUE(r.Driver.MayMatch(Bytes.data(), static_cast<int64_t>(n))) << What;
  }
}
