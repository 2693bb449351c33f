/*
 * Turns a document's bytes into a TRichText of paragraphs of runs: fixed-offset text for
 * WorksText, big-endian units for IchitaroText, lines already read for WordText, and RTF or plain
 * lines for ReadRTF. Every reader adds text only through Room, Append or NewParagraph, which hold
 * the text under MaxChars and MaxParagraphs and set Cut at the first thing refused. The readers
 * check Cut to stop reading early. The RTF reader keeps one TRtfState per open group, gathers a
 * run's bytes in Pending, and converts them by code page in Flush before any change of state, so
 * each run keeps the formatting it was read under.
 */
#include "app/flows/preview/richtext.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>

#include "platform/bytes.h"
#include "platform/codepage.h"

const char16_t RichTextCutNotice[] =
    u"（長いテキストのため、プレビューには最初の 200,000 文字までを表示しています）";

// Gives how many of Length characters still fit under MaxChars; the caller must add that to Chars
// itself. With 10 left and Length 25, it returns 10 and sets Cut, so every later call returns 0.
// The max with 0 covers Chars already past MaxChars.
int64_t TRichText::Room(int64_t Length) {
  if (Cut) return 0;  // once cut, nothing more is added
  const int64_t room = std::min(Length, MaxChars - Chars);
  if (room < Length) Cut = true;
  return std::max<int64_t>(room, 0);
}

// A run is extended only when it has the same StyleNo and carries no bold, italic, underline or
// size, so runs formatted by the RTF reader are never merged into here.
void TRichText::Append(const std::u16string& Text, int StyleNo) {
  if (Paragraphs.empty()) Paragraphs.emplace_back();
  const int64_t take = Room(static_cast<int64_t>(Text.size()));
  if (take == 0) return;
  Chars += take;
  auto& runs = Paragraphs.back().Runs;
  if (!runs.empty() && runs.back().StyleNo == StyleNo && !runs.back().Bold && !runs.back().Italic &&
      !runs.back().Underline && runs.back().PointSize == 0)
    runs.back().Text.append(Text, 0, static_cast<size_t>(take));
  else
    runs.push_back(TRichRun{Text.substr(0, static_cast<size_t>(take)), StyleNo});
}

// A refused paragraph sets Cut instead, and from then on Room lets no more text in, so nothing
// spills into the last paragraph.
void TRichText::NewParagraph(int ParaStyle) {
  if (Paragraphs.size() >= MaxParagraphs || Chars >= MaxChars) {
    Cut = true;
    return;
  }
  Paragraphs.emplace_back();
  Paragraphs.back().ParaStyle = ParaStyle;
}

// Paragraphs are joined by LF, with none after the last.
std::u16string TRichText::PlainText() const {
  std::u16string text;
  for (size_t i = 0; i < Paragraphs.size(); ++i) {
    if (i) text += u'\n';
    for (const auto& run : Paragraphs[i].Runs) text += run.Text;
  }
  return text;
}

namespace {

// Pos + 4 > Size keeps all four bytes inside the stream; the value is little-endian unless
// BigEndian is set.
bool Read32(const TMemoryStream& S, int64_t Pos, uint32_t& Value, bool BigEndian = false) {
  if (Pos < 0 || Pos + 4 > S.Size()) return false;
  const uint8_t* p = S.Memory() + Pos;
  Value = BigEndian ? (uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3])
                    : (uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]);
  return true;
}

}  // namespace

TRichText WorksText(const TMemoryStream& Stream) {
  TRichText doc;
  const int64_t size = Stream.Size();
  const uint8_t* data = Stream.Memory();
  // A stream of fewer than 7 bytes is read as the older kind, whose offset checks then return an
  // empty document.
  const bool chunked = size >= 7 && std::memcmp(data, "CHNKINK", 7) == 0;
  if (!chunked) {
    // Older Works: the text runs from 256 to the end offset stored at 38.
    doc.Unicode = false;
    uint32_t end = 0;
    // The subtraction is done in 64 bits, so a stored end below 256 gives a negative length and an
    // empty document rather than a wrapped one.
    int64_t length = Read32(Stream, 38, end) ? int64_t{end} - 256 : 0;
    if (256 + length > size) length = 0;
    if (length <= 0) return doc;
    std::u16string line;
    doc.Paragraphs.emplace_back();
    // A tab becomes eight spaces and CR or 11 ends a paragraph; any other byte outside printable
    // ASCII is dropped.
    for (int64_t i = 0; i < length && !doc.Cut; ++i) {
      const uint8_t b = data[256 + i];
      if (b == 9) {
        line += u"        ";
      } else if (b == 13 || b == 11) {
        doc.Append(line);
        line.clear();
        doc.NewParagraph(0);
      } else if (b >= 0x20 && b <= 0x7E) {
        line += static_cast<char16_t>(b);
      }
    }
    doc.Append(line);
    doc.Formatted = true;
    return doc;
  }
  // "CHNKINK": UTF-16 text at the offset and of the byte length stored at 48 and 52. Both are
  // 32-bit values of the file: the text must lie inside the stream, its end included.
  doc.Unicode = true;
  uint32_t offset = 0, length = 0;
  if (!Read32(Stream, 48, offset) || !Read32(Stream, 52, length)) length = 0;
  // The sum is taken in 64 bits, so two large 32-bit values cannot wrap past the size check.
  if (length == 0 || int64_t{offset} + int64_t{length} > size) return doc;
  std::u16string line;
  // An odd byte length drops its last byte.
  const int64_t units = length / 2;
  for (int64_t i = 0; i < units && !doc.Cut; ++i) {
    const uint8_t* p = data + offset + 2 * i;
    // Each unit is little-endian; surrogate halves are passed on unpaired as they come.
    const char16_t c = static_cast<char16_t>(p[0] | p[1] << 8);
    if (c == 9) {
      line += u"        ";
    } else if (c == 10 || c == 13) {
      // The paragraph is opened before its line is added, so no empty paragraph comes first. The
      // final line after the loop is added the same way.
      doc.NewParagraph(0);
      doc.Append(line);
      line.clear();
    } else {
      line += c;
    }
  }
  doc.NewParagraph(0);
  doc.Append(line);
  doc.Formatted = true;
  return doc;
}

TRichText IchitaroText(const TMemoryStream& Stream) {
  TRichText doc;
  const int64_t size = Stream.Size();
  const uint8_t* data = Stream.Memory();
  uint32_t raw = 0;
  if (!Read32(Stream, 28, raw, true)) return doc;
  // The count is read as signed, so a stored value above 0x7FFFFFFF turns negative and is refused
  // along with zero.
  const int64_t count = static_cast<int32_t>(raw);
  if (count <= 0 || count + 32 >= size) return doc;
  int64_t pos = 32;
  std::u16string line;
  auto paragraph = [&] {
    doc.NewParagraph(0);
    doc.Append(line);
    line.clear();
  };
  // The skips below can move pos past the end; the pos + 2 <= size test stops the loop before any
  // read outside the stream.
  for (int64_t i = 0; i < count && pos + 2 <= size && !doc.Cut; ++i) {
    const char16_t c = static_cast<char16_t>(data[pos] << 8 | data[pos + 1]);
    pos += 2;
    switch (c) {
      // These units stand for fixed numbers of following bytes, which are passed over without
      // being shown.
      case 0x0001: case 0xFFFF: pos += 10; break;
      case 0x000E: pos += 6; break;
      case 0x001C: pos += 12; break;
      case 0x001E: pos += 8; break;
      case 0x0009: line += u"        "; break;
      case 0x000A: case 0x000D: paragraph(); break;
      default: line += c; break;
    }
  }
  paragraph();
  doc.Formatted = true;
  return doc;
}

// Lines are not separated from one another: the end of one line runs on into the same paragraph as
// the next. Only 0x0D, 0x0B, 0x0C and 0x07 end a paragraph, and other control characters except
// tab are dropped.
TRichText WordText(const std::vector<std::u16string>& Lines) {
  TRichText doc;
  doc.Paragraphs.emplace_back();
  for (const auto& line : Lines) {
    if (doc.Cut) break;
    std::u16string piece;
    for (char16_t c : line) {
      if (doc.Cut) break;
      if (c == 0x0D || c == 0x0B || c == 0x0C || c == 0x07) {
        doc.Append(piece);
        piece.clear();
        doc.NewParagraph(0);
      } else if (c == 0x09 || c >= 0x20) {
        piece += c;
      }
    }
    doc.Append(piece);
  }
  doc.Formatted = true;
  return doc;
}

// ---------------------------------------------------------------------------------------------
// RTF

namespace {

// Groups nested deeper than this (no real document comes near) are not kept apart.
constexpr size_t MaxGroupDepth = 1024;

// Saved on the stack at each '{' and restored at its '}', so formatting, skipping and the font
// table flag end with their group.
struct TRtfState {
  bool Bold = false, Italic = false, Underline = false;
  double PointSize = 0;
  int SkipUnits = 1;  // \ucN: bytes of fallback after a \u escape
  bool Skip = false;  // inside a destination whose text is not shown
  bool FontTable = false;
  int Font = -1;
};

class TRtfReader {
public:
  TRtfReader(const uint8_t* Data, int64_t Size) : P(Data), End(Data + Size) {}

  // Pending is flushed before a group opens or closes, so text read under the outer state is
  // converted and styled with that state.
  TRichText Run() {
    Doc.Paragraphs.emplace_back();
    std::vector<TRtfState> stack;
    TRtfState state;
    // Groups opened beyond MaxGroupDepth: their braces are passed over, so their contents read
    // as part of the group around them.
    int64_t excess = 0;
    // The text past what the preview shows is not read.
    while (P < End && !Doc.Cut) {
      const uint8_t c = *P;
      if (c == '{' && stack.size() >= MaxGroupDepth) {
        ++P;
        ++excess;
      } else if (c == '}' && excess > 0) {
        ++P;
        --excess;
      } else if (c == '{') {
        ++P;
        Flush(state);
        // Nesting deeper than any real document is cut: the extra groups read as text.
        stack.push_back(state);
        // A group opening with "\*" is a destination the reader does not know; its whole contents,
        // nested groups included, are skipped because the state is copied inward.
        if (P < End && *P == '\\' && P + 1 < End && P[1] == '*') {
          state.Skip = true;
          P += 2;
        }
      } else if (c == '}') {
        ++P;
        Flush(state);
        // A '}' with no open group ends the reading; the rest of the bytes are ignored.
        if (stack.empty()) break;
        state = stack.back();
        stack.pop_back();
      } else if (c == '\\') {
        ++P;
        Control(state);
      } else if (c == '\r' || c == '\n') {
        ++P;
      } else {
        ++P;
        if (!state.Skip) Pending += static_cast<char>(c);
      }
    }
    Flush(state);
    Doc.Formatted = true;
    return Doc;
  }

private:
  void Flush(const TRtfState& S) {
    if (Pending.empty()) return;
    // The font's character set decides the code page of its bytes; an ANSI or unknown one
    // leaves the document's.
    int codePage = CodePage;
    const auto font = FontCodePages.find(S.Font);
    // A code page of 0 comes from CharsetCodePage for a character set it does not map.
    if (font != FontCodePages.end() && font->second != 0) codePage = font->second;
    std::u16string text = CodePageToWide(codePage, Pending);
    Pending.clear();
    Emit(S, text);
  }

  void Emit(const TRtfState& S, const std::u16string& Text) {
    // Text inside a skipped destination is dropped here even when it reaches Emit without going
    // through Pending.
    if (S.Skip || Text.empty()) return;
    const int64_t take = Doc.Room(static_cast<int64_t>(Text.size()));
    if (take == 0) return;
    Doc.Chars += take;
    auto& runs = Doc.Paragraphs.back().Runs;
    if (!runs.empty() && runs.back().Bold == S.Bold && runs.back().Italic == S.Italic &&
        runs.back().Underline == S.Underline && runs.back().PointSize == S.PointSize) {
      runs.back().Text.append(Text, 0, static_cast<size_t>(take));
      return;
    }
    TRichRun run;
    run.Text = Text.substr(0, static_cast<size_t>(take));
    run.Bold = S.Bold;
    run.Italic = S.Italic;
    run.Underline = S.Underline;
    run.PointSize = S.PointSize;
    runs.push_back(std::move(run));
  }

  void Control(TRtfState& S) {
    if (P >= End) return;
    const uint8_t c = *P;
    // A control symbol (a backslash and one non-letter) is handled here; "\'hh" gives one byte in
    // the font's code page.
    if (!std::isalpha(c)) {
      ++P;
      if (c == '\'') {
        int value = 0;
        int digits = 0;
        for (; digits < 2 && P < End && std::isxdigit(*P); ++digits, ++P)
          value = value * 16 + Hex(*P);
        // An escape cut short (the file ends, or no hex digits follow) stands for no byte.
        if (digits == 2 && !S.Skip) {
          if (PendingSkip > 0)
            --PendingSkip;
          else
            Pending += static_cast<char>(value);
        }
      } else if (c == '~') {
        Text(S, u"\u00A0");
      } else if (c == '_') {
        Text(S, u"-");
      } else if (c == '\\' || c == '{' || c == '}') {
        if (!S.Skip) Pending += static_cast<char>(c);
      } else if (c == '\r' || c == '\n') {
        Paragraph(S);
      }
      return;
    }
    std::string word;
    while (P < End && std::isalpha(*P) && word.size() < 32) word += static_cast<char>(*P++);
    bool hasParam = false, negative = false;
    int64_t param = 0;
    if (P < End && *P == '-') {
      negative = true;
      ++P;
    }
    while (P < End && std::isdigit(*P)) {
      hasParam = true;
      if (param < 100000000) param = param * 10 + (*P - '0');
      ++P;
    }
    if (negative) param = -param;
    // One space after a control word is its delimiter, not text.
    if (P < End && *P == ' ') ++P;
    PendingSkip = 0;
    Word(S, word, hasParam, param);
  }

  void Text(TRtfState& S, const std::u16string& T) {
    Flush(S);
    Emit(S, T);
  }

  void Paragraph(TRtfState& S) {
    Flush(S);
    if (!S.Skip) Doc.NewParagraph(0);
  }

  void Word(TRtfState& S, const std::string& W, bool HasParam, int64_t Param) {
    // A word without a parameter, or with a nonzero one, turns a toggle on; "\b0" turns bold off.
    const bool on = !HasParam || Param != 0;
    if (W == "par" || W == "line" || W == "sect" || W == "page" || W == "row") {
      Paragraph(S);
    } else if (W == "tab" || W == "cell") {
      Text(S, u"\t");
    } else if (W == "b") {
      Flush(S);
      S.Bold = on;
    } else if (W == "i") {
      Flush(S);
      S.Italic = on;
    } else if (W == "ul") {
      Flush(S);
      S.Underline = on;
    } else if (W == "ulnone") {
      Flush(S);
      S.Underline = false;
    } else if (W == "plain") {
      Flush(S);
      S.Bold = S.Italic = S.Underline = false;
      S.PointSize = 0;
    } else if (W == "fs") {
      Flush(S);
      // \fs counts half-points: "\fs24" gives 12.0. A missing or out-of-range value gives 0, the
      // default size.
      S.PointSize = HasParam && Param > 0 && Param < 2000 ? Param / 2.0 : 0;
    } else if (W == "ansicpg") {
      Flush(S);
      if (HasParam && Param > 0 && Param < 65536) CodePage = static_cast<int>(Param);
    } else if (W == "f" && HasParam) {
      Flush(S);
      // Inside the font table "\fN" names the font being defined; elsewhere it selects the font of
      // the text.
      if (S.FontTable)
        FontBeingDefined = static_cast<int>(Param);
      else
        S.Font = static_cast<int>(Param);
    } else if (W == "fcharset" && HasParam && S.FontTable) {
      // The map is limited to 4096 fonts, so a file cannot grow it without bound.
      if (FontCodePages.size() < 4096) FontCodePages[FontBeingDefined] = CharsetCodePage(Param);
    } else if (W == "bin" && HasParam) {
      // Binary data: its bytes are no text and no control words.
      P += std::min<int64_t>(std::max<int64_t>(Param, 0), End - P);
    } else if (W == "uc") {
      if (HasParam && Param >= 0 && Param < 10) S.SkipUnits = static_cast<int>(Param);
    } else if (W == "u") {
      Flush(S);
      // A negative parameter is taken as its unsigned 16-bit value: -4064 & 0xFFFF gives 0xF020.
      if (HasParam) Emit(S, std::u16string(1, static_cast<char16_t>(Param & 0xFFFF)));
      PendingSkip = S.SkipUnits;
      SkipFallback();
    } else if (W == "fonttbl") {
      // Skip and FontTable go back to their earlier values when the font table's group closes.
      Flush(S);
      S.Skip = true;
      S.FontTable = true;
    } else if (W == "colortbl" || W == "stylesheet" || W == "info" ||
               W == "pict" || W == "header" || W == "footer" || W == "headerl" ||
               W == "headerr" || W == "footerl" || W == "footerr" || W == "footnote" ||
               W == "object" || W == "listtable" || W == "listoverridetable" ||
               W == "revtbl" || W == "rsidtbl" || W == "generator" || W == "xmlnstbl" ||
               W == "themedata" || W == "colorschememapping" || W == "latentstyles" ||
               W == "datastore" || W == "fldinst" || W == "pgdsctbl" || W == "bkmkstart" ||
               W == "bkmkend") {
      Flush(S);
      S.Skip = true;
    }
  }

  // The fallback characters of a \u escape: plain characters or \'hh escapes.
  void SkipFallback() {
    // A "\'hh" escape counts as one fallback character and takes four bytes. A brace or any other
    // control word stops the skipping, and whatever count is left is dropped.
    while (PendingSkip > 0 && P < End) {
      if (*P == '\\' && P + 1 < End && P[1] == '\'') {
        P += std::min<int64_t>(4, End - P);
      } else if (*P == '{' || *P == '}' || *P == '\\') {
        break;
      } else {
        ++P;
      }
      --PendingSkip;
    }
    PendingSkip = 0;
  }

  // Maps an RTF character set number to a Windows code page; any other number gives 0, which keeps
  // the document's code page.
  static int CharsetCodePage(int64_t Charset) {
    switch (Charset) {
      case 128: return 932;
      case 129: return 949;
      case 134: return 936;
      case 136: return 950;
      case 161: return 1253;
      case 162: return 1254;
      case 177: return 1255;
      case 178: return 1256;
      case 186: return 1257;
      case 204: return 1251;
      case 222: return 874;
      case 238: return 1250;
      default: return 0;
    }
  }

  static int Hex(uint8_t C) {
    if (C >= '0' && C <= '9') return C - '0';
    if (C >= 'a' && C <= 'f') return C - 'a' + 10;
    if (C >= 'A' && C <= 'F') return C - 'A' + 10;
    return 0;
  }

  const uint8_t* P;
  const uint8_t* End;
  TRichText Doc;
  std::string Pending;
  int PendingSkip = 0;
  int CodePage = 1252;
  std::map<int, int> FontCodePages;  // font number -> code page of its character set
  int FontBeingDefined = -1;
};

}  // namespace

// Bytes that do not begin with "{\rtf" are taken as plain text in the program's code page, one
// paragraph per line.
TRichText ReadRTF(const uint8_t* Data, int64_t Size) {
  if (Size >= 5 && std::memcmp(Data, "{\\rtf", 5) == 0) {
    TRtfReader reader(Data, Size);
    return reader.Run();
  }
  TRichText doc;
  std::string line;
  doc.Paragraphs.emplace_back();
  for (int64_t i = 0; i < Size && !doc.Cut; ++i) {
    const char c = static_cast<char>(Data[i]);
    // A line longer than the preview shows is ended where the preview stops.
    if (static_cast<int64_t>(line.size()) > TRichText::MaxChars) {
      doc.Append(AnsiToWide(line));
      line.clear();
    }
    if (c == '\r' || c == '\n') {
      // CR LF is one line break, not two.
      if (c == '\r' && i + 1 < Size && Data[i + 1] == '\n') ++i;
      doc.Append(AnsiToWide(line));
      line.clear();
      doc.NewParagraph(0);
    } else {
      line += c;
    }
  }
  doc.Append(AnsiToWide(line));
  doc.Formatted = true;
  return doc;
}
