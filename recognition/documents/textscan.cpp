#include "recognition/documents/textscan.h"

#include <algorithm>
#include <vector>

namespace {

// How many first bytes must be text, and how far past them a character begun there may reach.
constexpr int64_t LeadBytes = 128;
constexpr int64_t LongestTail = 3;
constexpr int64_t FirstBlockBytes = 4096;
constexpr int64_t BlockBytes = 65536;

// The signs of text among 7-bit bytes: a blank, a tab or a line break.
inline bool IsBreak(uint8_t B) { return B == ' ' || B == '\t' || B == '\n' || B == '\r'; }

}  // namespace

bool TTextScanner::Feed(const uint8_t* Bytes, size_t Count) {
  for (size_t i = 0; i < Count && (SjisAlive || Utf8Alive); ++i) {
    if (!SjisTrail && Utf8Need == 0) {
      // Between characters: a run of 7-bit bytes of the class reads the same in both.
      size_t run = i;
      while (run < Count && Bytes[run] < 0x80 && InTextClass(Bytes[run], Class)) ++run;
      if (run > i) {
        Position += static_cast<int64_t>(run - i);
        if (!BreakSeen)
          for (size_t k = i; k < run; ++k) BreakSeen |= IsBreak(Bytes[k]);
        if (SjisAlive) SjisGood = Position;
        if (Utf8Alive) Utf8Good = Position;
        i = run;
        if (i == Count) break;
      }
    }
    const uint8_t b = Bytes[i];
    const int64_t next = ++Position;
    if (b >= 0x80) HighSeen = true;
    if (b < 0x80 && !SjisTrail && Utf8Need == 0) {
      // The common case: a 7-bit byte outside any character; both readings agree.
      if (!InTextClass(b, Class)) {
        SjisAlive = Utf8Alive = false;
        break;
      }
      BreakSeen |= IsBreak(b);
      if (SjisAlive) SjisGood = next;
      if (Utf8Alive) Utf8Good = next;
      continue;
    }
    if (SjisAlive) {
      if (SjisTrail) {
        SjisTrail = false;
        if (b >= 0x40 && b <= 0xFC && b != 0x7F) {
          SjisGood = next;
          if (SjisLead == 0x81 && b <= 0x42) BreakSeen = true;  // 　 、 。
        } else {
          SjisAlive = false;
        }
      } else if (b < 0x80) {
        if (InTextClass(b, Class))
          SjisGood = next;
        else
          SjisAlive = false;
      } else if ((b >= 0x81 && b <= 0x84) || (b >= 0x88 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEA)) {
        // The rows of JIS X 0208 that text is written in (symbols, kana, both kanji levels).
        // The vendor and user-defined rows (85-87, EB-FC) are left out: they are rare in text,
        // and with them binary data such as picture rows reads as "Japanese".
        SjisTrail = true;
        SjisLead = b;
      } else if (b >= 0xA1 && b <= 0xDF) {
        SjisGood = next;  // half-width katakana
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
        if (InTextClass(b, Class))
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

int64_t TTextRunDriver::TextLength(TTally* Tally) {
  const int64_t size = StreamSize();
  std::vector<uint8_t> block(static_cast<size_t>(std::min(size, BlockBytes)));
  TTextScanner scan(Class);
  // Blocks grow from 4 KiB: most runs end soon, and the window behind them is not read.
  int64_t step = FirstBlockBytes;
  for (int64_t pos = 0; pos < size;) {
    const int64_t want = std::min(size - pos, step);
    const bool whole = ReadAt(pos, block.data(), want);
    // A short read ends the text at the bytes that came (the rest reads as zeros).
    if (!scan.Feed(block.data(), static_cast<size_t>(want)) || !whole) break;
    pos += want;
    step = std::min(step * 2, BlockBytes);
  }
  const int64_t length = scan.Length();
  if (Tally) {
    *Tally = TTally();
    for (int64_t pos = 0; pos < length;) {
      const int64_t want = std::min(length - pos, BlockBytes);
      ReadAt(pos, block.data(), want);
      for (int64_t i = 0; i < want; ++i) {
        switch (block[static_cast<size_t>(i)]) {
          case ' ': ++Tally->Blanks; break;
          case ',': ++Tally->Commas; break;
          case '\n': ++Tally->LineFeeds; break;
          case '\r': ++Tally->CarriageReturns; break;
          case '\t': ++Tally->Tabs; break;
          default: break;
        }
      }
      pos += want;
    }
  }
  return length;
}
