// Helpers of the driver tests: the sample pictures under tests/fixtures/pictures and a driver
// run over bytes in memory.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "volume/stream.h"

inline std::vector<uint8_t> Sample(const std::string& Name) {
  std::vector<unsigned char> b = FixtureBytes("pictures/" + Name);
  EXPECT_FALSE(b.empty()) << "missing sample " << Name;
  return {b.begin(), b.end()};
}

// One driver of type D working on its own copy of some bytes.
template <class D>
struct TDriverRun {
  explicit TDriverRun(std::vector<uint8_t> Bytes) : S(std::move(Bytes)) {
    Driver.Stream = &S;
    Driver.Info.Selected = true;
  }
  bool Identify() { return Driver.Identify(false); }
  bool Analyse(bool Quick = false) { return Driver.Analyse(Quick); }
  std::string Detail(const std::string& Name) const { return Driver.Details.ValueOf(Name); }
  int64_t Size() const { return S.Size(); }
  TMemoryStream S;
  D Driver;
};

// A stream in memory that counts what is read from it: a walk's cost in bytes and reads.
class TCountingStream : public TMemoryStream {
public:
  using TMemoryStream::TMemoryStream;
  int64_t Read(void* Buffer, int64_t Count) override {
    const int64_t n = TMemoryStream::Read(Buffer, Count);
    ++Reads;
    if (n > 0) BytesRead += n;
    return n;
  }
  int64_t Reads = 0;
  int64_t BytesRead = 0;
};

// Writes V little-endian at At, growing B when it is shorter.
inline void PutLE32(std::vector<uint8_t>& B, size_t At, uint32_t V) {
  if (B.size() < At + 4) B.resize(At + 4);
  for (int i = 0; i < 4; ++i) B[At + i] = static_cast<uint8_t>(V >> (8 * i));
}

inline std::vector<uint8_t> Truncated(std::vector<uint8_t> Bytes, size_t Length) {
  if (Bytes.size() > Length) Bytes.resize(Length);
  return Bytes;
}
