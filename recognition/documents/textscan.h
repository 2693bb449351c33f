// The byte classes of the text, HTML and RTF drivers and the scan that tells how far a run of
// text goes. Besides the 7-bit bytes of its class, a run may hold Japanese (or any other)
// characters written as whole Shift-JIS or UTF-8 sequences: documents in Japanese are text too,
// and would otherwise end at their first kanji. The run ends where neither reading of the bytes
// is still text; its length counts whole characters only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "recognition/filedriver.h"

enum class TTextClass : uint8_t {
  Plain,  // TAB, LF, CR and 0x20 to 0x7F
  Html,   // TAB, LF, VT, FF, CR and 0x20 to 0x7F
};

// Follows bytes fed in order as text of one class, read both as Shift-JIS and as UTF-8.
class TTextScanner {
public:
  explicit TTextScanner(TTextClass Class) : Class(Class) {}

  // Takes the next Count bytes; false once no reading of the bytes so far is still text
  // (later bytes are then ignored).
  bool Feed(const uint8_t* Bytes, size_t Count);
  // Length of the text: the bytes up to the end of the last whole character of the reading
  // that went furthest.
  int64_t Length() const { return SjisGood > Utf8Good ? SjisGood : Utf8Good; }
  // Is some reading still text (possibly inside a character)?
  bool Alive() const { return SjisAlive || Utf8Alive; }
  // How many bytes were taken: all that were fed while some reading was alive, and the one
  // that ended the last.
  int64_t Consumed() const { return Position; }
  // Do the first Lead bytes read as text? Bytes of 0x80 and above are taken as Japanese (or any
  // other) characters only with a sign of text among them: a blank, a tab or a line break, or
  // the ideographic space, comma or full stop that every Japanese sentence has. Picture rows
  // of high bytes can pass as valid Shift-JIS or UTF-8, but not with such signs; and
  // half-width katakana filling a third of the bytes or more is taken for such rows too (text
  // in them is rare, a flat-coloured picture row is not). Plain 7-bit text needs no sign, nor
  // does a format whose own marker follows (HTML, RTF: NeedSign false).
  bool LooksLikeText(int64_t Lead, bool NeedSign) const {
    if (Lead <= 0) return true;  // an empty stream has no byte that is not text
    if (!NeedSign) return Length() >= Lead;
    const bool sjis = SjisGood >= Lead && SjisKana * 3 < Lead;
    const bool utf8 = Utf8Good >= Lead;
    return (sjis || utf8) && (!HighSeen || BreakSeen);
  }

private:
  // The whole characters from Bytes[i] on while only the UTF-8 (Shift-JIS) reading is alive
  // and no character is open: the index of the first byte they do not take.
  size_t WholeUtf8(const uint8_t* Bytes, size_t i, size_t Count);
  size_t WholeSjis(const uint8_t* Bytes, size_t i, size_t Count);

  TTextClass Class;
  int64_t Position = 0;
  bool SjisAlive = true, Utf8Alive = true;
  bool SjisTrail = false;   // a Shift-JIS lead byte waits for its second byte
  int Utf8Need = 0;         // continuation bytes still to come
  uint8_t Utf8Low = 0x80, Utf8High = 0xBF;  // range of the next continuation byte
  int64_t SjisGood = 0, Utf8Good = 0;
  int64_t SjisKana = 0;    // half-width katakana bytes read as Shift-JIS
  uint8_t SjisLead = 0;    // the lead byte of the Shift-JIS character being read
  uint8_t Utf8First = 0, Utf8Second = 0;  // the first bytes of the UTF-8 character being read
  bool HighSeen = false;   // a byte of 0x80 or above was taken
  bool BreakSeen = false;  // a blank, tab, line break or ideographic space/comma/full stop
};

// The text and HTML drivers follow a run of text past their window up to here: a text longer
// than 64 MiB is rather a log or a dump of free space than one document.
constexpr int64_t MaxTextWalk = int64_t{64} << 20;

// Base of the text, HTML and RTF drivers: the class test of a candidate's first bytes and the
// length of the text run at its start.
class TTextRunDriver : public TFileDriver {
public:
  // The first 128 bytes (or the whole of a shorter stream) are text of the class; a character
  // begun among them may end a few bytes further on.
  bool MayMatch(const uint8_t* Head, int64_t Length) const override;

protected:
  explicit TTextRunDriver(TTextClass Class) : Class(Class) {}
  // Identify's first step on the stream itself; with NeedSign the high bytes among the first
  // ones must come with a sign of text (LooksLikeText).
  bool LeadsWithText(bool NeedSign = false);
  // Length of the text run from offset 0, read in blocks; Tally (when given) receives the
  // counts of blanks, commas, LF, CR and TAB inside it.
  struct TTally {
    int64_t Blanks = 0, Commas = 0, LineFeeds = 0, CarriageReturns = 0, Tabs = 0;
    // Counts the Count bytes in (Sign 1) or out (Sign -1).
    void Add(const uint8_t* Bytes, size_t Count, int64_t Sign);
  };
  int64_t TextLength(TTally* Tally = nullptr);

  TTextClass Class;
};
