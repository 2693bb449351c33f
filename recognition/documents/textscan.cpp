#include "recognition/documents/textscan.h"

#include <algorithm>
#include <array>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// How many first bytes must be text, and how far past them a character begun there may reach.
constexpr int64_t LeadBytes = 128;
constexpr int64_t LongestTail = 3;
constexpr int64_t FirstBlockBytes = 4096;
constexpr int64_t BlockBytes = 65536;

// What each byte value can be: a 7-bit byte of either class, a sign of text, a part of a
// Shift-JIS character. One look-up answers what the scan asks of a byte.
enum : uint8_t {
  bcPlain = 1,      // TAB, LF, CR and 0x20 to 0x7F
  bcHtml = 2,       // TAB, LF, VT, FF, CR and 0x20 to 0x7F
  bcBreak = 4,      // a blank, a tab or a line break
  bcSjisLead = 8,   // first byte of a two-byte character in the rows that text is written in
  bcSjisKana = 16,  // a half-width katakana
  bcSjisTrail = 32, // a second byte of a two-byte character
};

constexpr std::array<uint8_t, 256> MakeByteClasses() {
  std::array<uint8_t, 256> t{};
  for (int b = 0; b < 256; ++b) {
    uint8_t c = 0;
    if (b >= 0x20 && b < 0x80) c |= bcPlain | bcHtml;
    if (b == 0x09 || b == 0x0A || b == 0x0D) c |= bcPlain;
    if (b >= 0x09 && b <= 0x0D) c |= bcHtml;
    if (b == ' ' || b == '\t' || b == '\n' || b == '\r') c |= bcBreak;
    // The rows of JIS X 0208 that text is written in (symbols, kana, both kanji levels). The
    // vendor and user-defined rows (85-87, EB-FC) are left out: they are rare in text, and with
    // them binary data such as picture rows reads as "Japanese".
    if ((b >= 0x81 && b <= 0x84) || (b >= 0x88 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEA))
      c |= bcSjisLead;
    if (b >= 0xA1 && b <= 0xDF) c |= bcSjisKana;
    if (b >= 0x40 && b <= 0xFC && b != 0x7F) c |= bcSjisTrail;
    t[static_cast<size_t>(b)] = c;
  }
  return t;
}

constexpr std::array<uint8_t, 256> ByteClasses = MakeByteClasses();

// What a UTF-8 lead byte opens: how many continuation bytes follow (0: not a lead byte), and
// whether the first of them has narrower bounds than 0x80 to 0xBF.
constexpr uint8_t u8Bounded = 4;
constexpr std::array<uint8_t, 256> MakeUtf8Leads() {
  std::array<uint8_t, 256> t{};
  for (int b = 0xC2; b <= 0xDF; ++b) t[static_cast<size_t>(b)] = 1;
  for (int b = 0xE0; b <= 0xEF; ++b) t[static_cast<size_t>(b)] = 2;
  for (int b = 0xF0; b <= 0xF4; ++b) t[static_cast<size_t>(b)] = 3;
  for (int b : {0xE0, 0xED, 0xF0, 0xF4}) t[static_cast<size_t>(b)] |= u8Bounded;
  return t;
}
constexpr std::array<uint8_t, 256> Utf8Leads = MakeUtf8Leads();

inline uint8_t ClassBit(TTextClass Class) { return Class == TTextClass::Html ? bcHtml : bcPlain; }

// How many of the first Count bytes are 7-bit bytes of the class: sixteen at a time where the
// machine has vector instructions, then byte by byte through the table.
size_t PlainRun(const uint8_t* Bytes, size_t Count, TTextClass Class) {
  size_t n = 0;
#ifdef __SSE2__
  // As signed bytes, 0x20 to 0x7F are the ones above 0x1F; the control bytes of the class are
  // added by their own comparisons.
  const __m128i above = _mm_set1_epi8(0x1F);
  if (Class == TTextClass::Html) {
    const __m128i low = _mm_set1_epi8(0x08), high = _mm_set1_epi8(0x0E);
    for (; n + 16 <= Count; n += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Bytes + n));
      const __m128i controls = _mm_and_si128(_mm_cmpgt_epi8(v, low), _mm_cmplt_epi8(v, high));
      const unsigned in = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_or_si128(_mm_cmpgt_epi8(v, above), controls)));
      if (in != 0xFFFF) return n + static_cast<size_t>(__builtin_ctz(~in));
    }
  } else {
    const __m128i tab = _mm_set1_epi8(0x09), lf = _mm_set1_epi8(0x0A), cr = _mm_set1_epi8(0x0D);
    for (; n + 16 <= Count; n += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Bytes + n));
      const __m128i controls = _mm_or_si128(
          _mm_cmpeq_epi8(v, tab), _mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)));
      const unsigned in = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_or_si128(_mm_cmpgt_epi8(v, above), controls)));
      if (in != 0xFFFF) return n + static_cast<size_t>(__builtin_ctz(~in));
    }
  }
#endif
  const uint8_t bit = ClassBit(Class);
  while (n < Count && (ByteClasses[Bytes[n]] & bit)) ++n;
  return n;
}

}  // namespace

size_t TTextScanner::WholeUtf8(const uint8_t* Bytes, size_t i, size_t Count) {
  while (i < Count) {
    const uint8_t b = Bytes[i];
    const uint8_t lead = Utf8Leads[b];
    const size_t need = lead & 3;
    if (need == 0 || Count - i <= need) break;
    const uint8_t second = Bytes[i + 1];
    if (lead & u8Bounded) {
      // No overlong forms, no surrogates, nothing past U+10FFFF.
      const uint8_t low = b == 0xE0 ? 0xA0 : b == 0xF0 ? 0x90 : 0x80;
      const uint8_t high = b == 0xED ? 0x9F : b == 0xF4 ? 0x8F : 0xBF;
      if (second < low || second > high) break;
    } else if ((second & 0xC0) != 0x80) {
      break;
    }
    if (need >= 2 && (Bytes[i + 2] & 0xC0) != 0x80) break;
    if (need == 3 && (Bytes[i + 3] & 0xC0) != 0x80) break;
    // U+3000 to U+3002: the ideographic space, comma and full stop.
    if (b == 0xE3 && second == 0x80 && Bytes[i + 2] <= 0x82) BreakSeen = true;
    HighSeen = true;
    i += need + 1;
    Position += static_cast<int64_t>(need + 1);
    Utf8Good = Position;
  }
  return i;
}

size_t TTextScanner::WholeSjis(const uint8_t* Bytes, size_t i, size_t Count) {
  while (i < Count) {
    const uint8_t b = Bytes[i];
    const uint8_t c = ByteClasses[b];
    if (c & bcSjisKana) {
      ++SjisKana;
      ++i;
    } else if ((c & bcSjisLead) && i + 1 < Count && (ByteClasses[Bytes[i + 1]] & bcSjisTrail)) {
      if (b == 0x81 && Bytes[i + 1] <= 0x42) BreakSeen = true;  // 　 、 。
      i += 2;
      ++Position;
    } else {
      break;
    }
    HighSeen = true;
    SjisGood = ++Position;
  }
  return i;
}

bool TTextScanner::Feed(const uint8_t* Bytes, size_t Count) {
  const uint8_t classBit = ClassBit(Class);
  for (size_t i = 0; i < Count && (SjisAlive || Utf8Alive); ++i) {
    if (!SjisTrail && Utf8Need == 0) {
      // Between characters: a run of 7-bit bytes of the class reads the same in both.
      const size_t run = PlainRun(Bytes + i, Count - i, Class);
      if (run > 0) {
        Position += static_cast<int64_t>(run);
        if (!BreakSeen)
          for (size_t k = i; k < i + run && !BreakSeen; ++k)
            BreakSeen = (ByteClasses[Bytes[k]] & bcBreak) != 0;
        if (SjisAlive) SjisGood = Position;
        if (Utf8Alive) Utf8Good = Position;
        i += run;
        if (i == Count) break;
      }
      // Once one reading is left, its whole characters are taken at once; what they do not
      // take (a 7-bit byte, a character cut short by the piece's end, a foreign byte) is left
      // to the byte-by-byte rules below.
      if (SjisAlive != Utf8Alive) {
        const size_t end = SjisAlive ? WholeSjis(Bytes, i, Count) : WholeUtf8(Bytes, i, Count);
        if (end > i) {
          i = end - 1;  // the loop steps on to the byte that ended them
          continue;
        }
      }
    }
    const uint8_t b = Bytes[i];
    const uint8_t c = ByteClasses[b];
    const int64_t next = ++Position;
    if (b >= 0x80) HighSeen = true;
    if (b < 0x80 && !SjisTrail && Utf8Need == 0) {
      // A 7-bit byte outside any character that the run did not take: not of the class.
      SjisAlive = Utf8Alive = false;
      break;
    }
    if (SjisAlive) {
      if (SjisTrail) {
        SjisTrail = false;
        if (c & bcSjisTrail) {
          SjisGood = next;
          if (SjisLead == 0x81 && b <= 0x42) BreakSeen = true;  // 　 、 。
        } else {
          SjisAlive = false;
        }
      } else if (b < 0x80) {
        if (c & classBit)
          SjisGood = next;
        else
          SjisAlive = false;
      } else if (c & bcSjisLead) {
        SjisTrail = true;
        SjisLead = b;
      } else if (c & bcSjisKana) {
        SjisGood = next;
        ++SjisKana;
      } else {
        SjisAlive = false;
      }
    }
    if (Utf8Alive) {
      if (Utf8Need > 0) {
        if (b >= Utf8Low && b <= Utf8High) {
          Utf8Low = 0x80;
          Utf8High = 0xBF;
          if (Utf8Second == 0) Utf8Second = b;
          if (--Utf8Need == 0) {
            Utf8Good = next;
            // U+3000 to U+3002: the ideographic space, comma and full stop.
            if (Utf8First == 0xE3 && Utf8Second == 0x80 && b <= 0x82) BreakSeen = true;
          }
        } else {
          Utf8Alive = false;
          Utf8Need = 0;
        }
      } else if (b < 0x80) {
        if (c & classBit)
          Utf8Good = next;
        else
          Utf8Alive = false;
      } else if (b >= 0xC2 && b <= 0xDF) {
        Utf8Need = 1;
        Utf8First = b;
        Utf8Second = 0;
      } else if (b >= 0xE0 && b <= 0xEF) {
        // No overlong forms and no surrogates.
        Utf8Need = 2;
        Utf8First = b;
        Utf8Second = 0;
        if (b == 0xE0) Utf8Low = 0xA0;
        if (b == 0xED) Utf8High = 0x9F;
      } else if (b >= 0xF0 && b <= 0xF4) {
        Utf8Need = 3;
        Utf8First = b;
        Utf8Second = 0;
        if (b == 0xF0) Utf8Low = 0x90;
        if (b == 0xF4) Utf8High = 0x8F;
      } else {
        Utf8Alive = false;
      }
    }
  }
  return SjisAlive || Utf8Alive;
}

bool TTextRunDriver::MayMatch(const uint8_t* Head, int64_t Length) const {
  TTextScanner scan(Class);
  return scan.Feed(Head, static_cast<size_t>(std::max<int64_t>(Length, 0)));
}

bool TTextRunDriver::LeadsWithText(bool NeedSign) {
  const int64_t size = StreamSize();
  const int64_t lead = std::min(size, LeadBytes);
  const int64_t want = std::min(size, LeadBytes + LongestTail);
  uint8_t b[LeadBytes + LongestTail];
  if (want > 0 && !ReadAt(0, b, want)) return false;
  TTextScanner scan(Class);
  scan.Feed(b, static_cast<size_t>(want));
  return scan.LooksLikeText(lead, NeedSign);
}

void TTextRunDriver::TTally::Add(const uint8_t* Bytes, size_t Count, int64_t Sign) {
  // The counts of the five bytes: blank, comma, LF, CR, TAB.
  static constexpr uint8_t Counted[5] = {' ', ',', '\n', '\r', '\t'};
  int64_t found[5] = {};
  size_t n = 0;
#ifdef __SSE2__
  // Sixteen byte counters per value, summed before any of them can pass 255.
  const __m128i zero = _mm_setzero_si128();
  const __m128i blank = _mm_set1_epi8(' '), comma = _mm_set1_epi8(','), lf = _mm_set1_epi8('\n'),
                cr = _mm_set1_epi8('\r'), tab = _mm_set1_epi8('\t');
  auto sum = [&](__m128i Counters) {
    const __m128i sums = _mm_sad_epu8(Counters, zero);
    return int64_t{_mm_cvtsi128_si32(sums)} + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
  };
  while (n + 16 <= Count) {
    __m128i blanks = zero, commas = zero, lfs = zero, crs = zero, tabs = zero;
    const size_t stop = std::min(Count - (Count - n) % 16, n + 255 * 16);
    for (; n < stop; n += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Bytes + n));
      blanks = _mm_sub_epi8(blanks, _mm_cmpeq_epi8(v, blank));
      commas = _mm_sub_epi8(commas, _mm_cmpeq_epi8(v, comma));
      lfs = _mm_sub_epi8(lfs, _mm_cmpeq_epi8(v, lf));
      crs = _mm_sub_epi8(crs, _mm_cmpeq_epi8(v, cr));
      tabs = _mm_sub_epi8(tabs, _mm_cmpeq_epi8(v, tab));
    }
    found[0] += sum(blanks);
    found[1] += sum(commas);
    found[2] += sum(lfs);
    found[3] += sum(crs);
    found[4] += sum(tabs);
  }
#endif
  for (; n < Count; ++n)
    for (int k = 0; k < 5; ++k) found[k] += Bytes[n] == Counted[k];
  Blanks += Sign * found[0];
  Commas += Sign * found[1];
  LineFeeds += Sign * found[2];
  CarriageReturns += Sign * found[3];
  Tabs += Sign * found[4];
}

int64_t TTextRunDriver::TextLength(TTally* Tally) {
  const int64_t size = StreamSize();
  std::vector<uint8_t> block(static_cast<size_t>(std::min(size, BlockBytes)));
  TTextScanner scan(Class);
  if (Tally) *Tally = TTally();
  // Blocks grow from 4 KiB: most runs end soon, and the window behind them is not read.
  int64_t step = FirstBlockBytes;
  for (int64_t pos = 0; pos < size;) {
    const int64_t want = std::min(size - pos, step);
    const bool whole = ReadAt(pos, block.data(), want);
    // A short read ends the text at the bytes that came (the rest reads as zeros).
    const bool alive = scan.Feed(block.data(), static_cast<size_t>(want));
    // The tally takes the bytes as they are read; what lies past the text's end is taken
    // back below.
    if (Tally) Tally->Add(block.data(), static_cast<size_t>(scan.Consumed() - pos), 1);
    if (!alive || !whole) break;
    pos += want;
    step = std::min(step * 2, BlockBytes);
  }
  const int64_t length = scan.Length();
  if (Tally && scan.Consumed() > length) {
    // The last character begun may be cut short, or the reading that went furthest may have
    // ended a few bytes before the other: the bytes behind the text are counted out.
    std::vector<uint8_t> tail(static_cast<size_t>(scan.Consumed() - length));
    ReadAt(length, tail.data(), static_cast<int64_t>(tail.size()));
    Tally->Add(tail.data(), tail.size(), -1);
  }
  return length;
}
