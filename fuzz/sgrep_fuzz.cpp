// Pattern compiler and evaluator on arbitrary patterns and sources.
// Input: one flag byte, a 16-bit little-endian pattern length, the pattern, then the source.
// Flag bit 0 picks the string matcher; bits 1-2 the stream matcher's limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "volume/sgrep.h"
#include "volume/stream.h"

namespace {

template <class TMatcher>
void Watch(TMatcher& M) {
  M.MaxSteps = 1 << 14;  // keeps one input quick; the bound itself is part of what runs
  M.OnError = [](TSGrepBase*, const std::string& Text) {
    if (Text.rfind("(error) ", 0) != 0) std::abort();
  };
  M.OnOutput = [](TSGrepBase*, const std::string&) {};
}

void Check(TSGrepBase& M, int64_t Found, int64_t Limit) {
  if (Found == -1) return;
  if (Found < 0 || Found > Limit) std::abort();
  if (Found >= 0 && (M.MatchPos < Found || M.MatchPos > Limit)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 3) return 0;
  const uint8_t Flags = Data[0];
  size_t PatternLength = Data[1] | (size_t(Data[2]) << 8);
  if (PatternLength > Size - 3) PatternLength = Size - 3;
  const std::string Pattern(reinterpret_cast<const char*>(Data + 3), PatternLength);
  const std::string Source(reinterpret_cast<const char*>(Data + 3 + PatternLength),
                           Size - 3 - PatternLength);
  const auto Length = static_cast<int64_t>(Source.size());

  std::vector<std::string> Lines;
  if (Flags & 1) {
    TSGrepStr M;
    Watch(M);
    M.SetPattern(Pattern);
    int64_t Found = M.MatchFirst(Source);
    Check(M, Found, Length);
    for (int I = 0; I < 3 && Found >= 0; ++I) {
      Found = M.MatchNext();
      Check(M, Found, Length);
    }
    M.Dump_OpList(Lines);
    M.Execute(Pattern, Source.substr(0, Source.size() / 2));
  } else {
    int64_t Limit = Length;
    switch ((Flags >> 1) & 3) {
      case 1: Limit = Length / 2; break;
      case 2: Limit = Length + 7; break;
      case 3: Limit = (Flags >> 3) - 8; break;  // small, possibly negative
      default: break;
    }
    TBytesStream S(Source.data(), Length);
    TSGrep M;
    Watch(M);
    M.SetPattern(Pattern);
    int64_t Found = M.MatchFirst(S, Limit);
    const int64_t Bound = Limit < Length ? Limit : Length;
    Check(M, Found, Bound);
    for (int I = 0; I < 3 && Found >= 0; ++I) {
      Found = M.MatchNext();
      Check(M, Found, Bound);
    }
    M.Dump_OpList(Lines);
    M.Execute(Pattern, S, Limit);
  }
  return 0;
}
