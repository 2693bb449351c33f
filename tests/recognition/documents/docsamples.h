// The document samples under tests/fixtures/documents.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fixtures.h"

inline std::vector<uint8_t> DocSample(const std::string& Name) {
  std::vector<unsigned char> b = FixtureBytes("documents/" + Name);
  EXPECT_FALSE(b.empty()) << "missing sample " << Name;
  return {b.begin(), b.end()};
}

inline std::vector<uint8_t> Bytes(const std::string& S) { return {S.begin(), S.end()}; }

// Bytes followed by Count zero bytes: a file as the sweep sees it, with the slack behind it.
inline std::vector<uint8_t> WithSlack(std::vector<uint8_t> B, size_t Count) {
  B.resize(B.size() + Count, 0);
  return B;
}
