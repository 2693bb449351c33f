#include "platform/bytesearch.h"

#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// True when the pattern's inner bytes (between its first and last) stand at Data.
inline bool InnerMatches(const uint8_t* Data, const uint8_t* Pattern, int64_t Length) {
  return Length <= 2 ||
         std::memcmp(Data + 1, Pattern + 1, static_cast<size_t>(Length - 2)) == 0;
}

}  // namespace

int64_t FindShortPatternPlain(const uint8_t* Data, int64_t Size, const uint8_t* Pattern,
                              int64_t Length) {
  if (Length <= 0 || Size < Length) return -1;
  const uint8_t first = Pattern[0], last = Pattern[Length - 1];
  const int64_t lastStart = Size - Length;
  for (int64_t i = 0; i <= lastStart; ++i)
    if (Data[i] == first && Data[i + Length - 1] == last && InnerMatches(Data + i, Pattern, Length))
      return i;
  return -1;
}

int64_t FindShortPattern(const uint8_t* Data, int64_t Size, const uint8_t* Pattern,
                         int64_t Length) {
#ifdef __SSE2__
  if (Length <= 0 || Size < Length) return -1;
  const int64_t starts = Size - Length + 1;  // places where the pattern may begin
  const __m128i first = _mm_set1_epi8(static_cast<char>(Pattern[0]));
  const __m128i last = _mm_set1_epi8(static_cast<char>(Pattern[Length - 1]));
  // Bit k of the mask: the first byte at Data + At + k and the last one where it would end.
  const auto candidates = [&](int64_t At) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Data + At));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Data + At + Length - 1));
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
  };
  const auto confirm = [&](int64_t At, unsigned Mask) -> int64_t {
    for (; Mask != 0; Mask &= Mask - 1) {
      const int64_t at = At + __builtin_ctz(Mask);
      if (InnerMatches(Data + at, Pattern, Length)) return at;
    }
    return -1;
  };
  int64_t i = 0;
  // 32 places a round: the two halves' masks are looked at only when either has a bit.
  for (; i + 32 <= starts; i += 32) {
    const unsigned low = candidates(i), high = candidates(i + 16);
    if ((low | high) == 0) continue;
    int64_t at = confirm(i, low);
    if (at < 0) at = confirm(i + 16, high);
    if (at >= 0) return at;
  }
  for (; i + 16 <= starts; i += 16) {
    const int64_t at = confirm(i, candidates(i));
    if (at >= 0) return at;
  }
  // Under 16 places left: one more load that ends at the last place, when the buffer holds
  // 16 places at all (the places before i are known to hold no match).
  if (i < starts && starts >= 16) {
    const int64_t from = starts - 16;
    const unsigned skip = static_cast<unsigned>(i - from);  // places already looked at
    return confirm(from, candidates(from) >> skip << skip);
  }
  if (i >= starts) return -1;
  const int64_t at = FindShortPatternPlain(Data + i, Size - i, Pattern, Length);
  return at < 0 ? -1 : i + at;
#else
  return FindShortPatternPlain(Data, Size, Pattern, Length);
#endif
}
