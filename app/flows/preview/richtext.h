// Text the preview's rich-text viewer shows, built without widgets: paragraphs of runs, each run
// with its text style (0 plain, 1 title, 2 subtitle, 3 keyword, 4 and 5 links) or its own
// bold/italic/underline/size, as the document text extractors and the RTF reader give them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "volume/stream.h"

struct TRichRun {
  std::u16string Text;
  int StyleNo = 0;
  bool Bold = false, Italic = false, Underline = false;
  double PointSize = 0;  // 0: the style's own size
};

struct TRichParagraph {
  std::vector<TRichRun> Runs;
  int ParaStyle = 0;  // 0 normal, 1 centred
};

struct TRichText {
  // A preview shows at most this many characters and paragraphs of a text: its beginning.
  static constexpr int64_t MaxChars = 200000;
  static constexpr size_t MaxParagraphs = 20000;

  std::vector<TRichParagraph> Paragraphs;
  // The text style 0 is a Unicode style (false: 8-bit); the Works reader switches it.
  bool Unicode = true;
  // Something was added and the document was formatted.
  bool Formatted = false;
  // The text was longer than MaxChars or MaxParagraphs: what is past them was left out.
  bool Cut = false;
  int64_t Chars = 0;  // characters held

  // Appends Text to the last paragraph (starting one when there is none); past MaxChars only
  // what fits, and Cut is set.
  void Append(const std::u16string& Text, int StyleNo = 0);
  // Starts a new paragraph of ParaStyle; none past MaxParagraphs or MaxChars (Cut is set).
  void NewParagraph(int ParaStyle = 0);
  // How much of Length more characters may still be added (setting Cut when not all; none
  // once Cut is set).
  int64_t Room(int64_t Length);
  // The whole text, paragraphs joined with LF.
  std::u16string PlainText() const;
};

// The line a preview adds below a text that was cut.
extern const char16_t RichTextCutNotice[];

// Works text from the compound-document entry "MN0" or "CONTENTS". Never raises.
TRichText WorksText(const TMemoryStream& Stream);
// Ichitaro text from the compound-document entry "DocumentText" (big-endian). Never raises.
TRichText IchitaroText(const TMemoryStream& Stream);
// Word text: each line of the reader's WideText continues the current paragraph; the document's
// paragraph, line, cell and page marks start new lines of the display.
TRichText WordText(const std::vector<std::u16string>& Lines);

// A small RTF reader: plain text, paragraphs, bold, italic, underline, font size, the code page
// of \ansicpg and \'hh escapes, \u escapes (with \ucN); destinations it does not know are
// skipped. Bytes that do not start with "{\rtf" are read as plain text lines (code page 932).
// Never raises; nesting and lengths are bounded by the input.
TRichText ReadRTF(const uint8_t* Data, int64_t Size);
