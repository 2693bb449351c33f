// The document text extractors and the RTF reader of the preview, on streams built byte by byte,
// and the workbook reader on a damaged file.
#include <gtest/gtest.h>

#include <cstring>

#include "app/flows/preview/previewflow.h"
#include "app/flows/preview/richtext.h"
#include "platform/codepage.h"
#include "support/fixtures.h"

namespace {

std::string Utf8(const std::u16string& Text) { return WideToUtf8(Text); }

std::vector<std::string> Paragraphs(const TRichText& Doc) {
  std::vector<std::string> out;
  for (const auto& p : Doc.Paragraphs) {
    std::u16string text;
    for (const auto& r : p.Runs) text += r.Text;
    out.push_back(Utf8(text));
  }
  return out;
}

void Put32(std::vector<uint8_t>& B, size_t At, uint32_t V, bool BigEndian = false) {
  if (B.size() < At + 4) B.resize(At + 4);
  for (int i = 0; i < 4; ++i) B[At + i] = static_cast<uint8_t>(V >> (BigEndian ? 24 - 8 * i : 8 * i));
}

// A "CHNKINK" stream with Text (UTF-16LE) at 64, its offset and length as given.
std::vector<uint8_t> Chunked(const std::u16string& Text, int64_t Extra = 0) {
  std::vector<uint8_t> b(64, 0);
  std::memcpy(b.data(), "CHNKINK", 7);
  Put32(b, 48, 64);
  Put32(b, 52, static_cast<uint32_t>(Text.size() * 2));
  for (char16_t c : Text) {
    b.push_back(static_cast<uint8_t>(c));
    b.push_back(static_cast<uint8_t>(c >> 8));
  }
  b.resize(b.size() + Extra, 0);
  return b;
}

TEST(WorksText, ChunkedDocumentsGiveOneParagraphPerLineBreak) {
  // Ending exactly at the stream's end is shown (the text is all there).
  EXPECT_EQ(Paragraphs(WorksText(TMemoryStream(Chunked(u"a\r\nb")))),
            (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(Paragraphs(WorksText(TMemoryStream(Chunked(u"a\tb", 10)))),
            (std::vector<std::string>{"a        b"}));
  // Offsets and lengths of the file that leave the stream give nothing, however large.
  for (uint32_t offset : {0xFFFFFFF0u, 0x80000000u, 70u}) {
    auto b = Chunked(u"abcdef");
    Put32(b, 48, offset);
    const TRichText doc = WorksText(TMemoryStream(b));
    EXPECT_TRUE(doc.Paragraphs.empty()) << offset;
    EXPECT_FALSE(doc.Formatted);
  }
  auto b = Chunked(u"abc");
  Put32(b, 52, 0xFFFFFFFF);
  EXPECT_TRUE(WorksText(TMemoryStream(b)).Paragraphs.empty());
}

TEST(WorksText, OlderDocumentsKeepPrintableBytesBetween256AndTheEndOffset) {
  std::vector<uint8_t> b(256, 0);
  for (int c : {0x61, 13, 10, 0x62, 9, 0x63, 0x81, 11, 0x64}) b.push_back(static_cast<uint8_t>(c));
  Put32(b, 38, static_cast<uint32_t>(b.size()));
  const TRichText doc = WorksText(TMemoryStream(b));
  EXPECT_FALSE(doc.Unicode);
  EXPECT_EQ(Paragraphs(doc), (std::vector<std::string>{"a", "b        c", "d"}));
  for (uint32_t end : {256u, 10u, 0u, 0xFFFFFFFFu}) {
    Put32(b, 38, end);
    EXPECT_TRUE(WorksText(TMemoryStream(b)).Paragraphs.empty()) << end;
  }
}

TEST(IchitaroText, CodeUnitsSkipBlocksAndBreakLines) {
  std::vector<uint8_t> b(32, 0);
  auto unit = [&](uint16_t u) { b.push_back(u >> 8), b.push_back(u & 0xFF); };
  unit(u'x');
  unit(0x1C);
  b.insert(b.end(), 12, 0x41);  // skipped, counts as one unit
  unit(0x0D);
  unit(0x9);
  unit(u'日');
  unit(u'z');  // beyond the count
  b.push_back(0);
  Put32(b, 28, 5, true);
  EXPECT_EQ(Paragraphs(IchitaroText(TMemoryStream(b))),
            (std::vector<std::string>{"x", "        日"}));
  for (uint32_t count : {0u, 0xFFFFFFFFu, 0x7FFFFFFFu}) {
    Put32(b, 28, count, true);
    EXPECT_TRUE(IchitaroText(TMemoryStream(b)).Paragraphs.empty()) << count;
  }
  // A count larger than the units present stops at the stream's end.
  Put32(b, 28, static_cast<uint32_t>(b.size() - 33), true);
  EXPECT_FALSE(IchitaroText(TMemoryStream(b)).Paragraphs.empty());
}

TEST(RTFReader, TextStylesCodePagesAndEscapes) {
  const std::string rtf =
      "{\\rtf1\\ansi\\ansicpg932{\\fonttbl{\\f0 MS Gothic;}}{\\*\\generator x;}{\\info{\\title T}}"
      "\\pard\\plain Plain {\\b bold}{\\i it}{\\ul under\\ulnone} \\'93\\'fa\\fs40 big\\par"
      "\\uc2\\u26085??\\u26412\\'96\\'7b \\{x\\}\\tab y{\\pict 0102}\\par end}";
  const TRichText doc = ReadRTF(reinterpret_cast<const uint8_t*>(rtf.data()),
                                static_cast<int64_t>(rtf.size()));
  EXPECT_EQ(Paragraphs(doc), (std::vector<std::string>{"Plain bolditunder 日big", "日本 {x}\ty", "end"}));
  ASSERT_GE(doc.Paragraphs[0].Runs.size(), 4u);
  EXPECT_TRUE(doc.Paragraphs[0].Runs[1].Bold);
  EXPECT_TRUE(doc.Paragraphs[0].Runs[2].Italic);
  EXPECT_TRUE(doc.Paragraphs[0].Runs[3].Underline);
  EXPECT_EQ(doc.Paragraphs[0].Runs.back().PointSize, 20);
}

TEST(RTFReader, TheFontsCharacterSetDecidesTheCodePageOfItsBytes) {
  // As a word processor writes Japanese text with an ANSI code page: Shift-JIS bytes in a font
  // of the Shift-JIS character set; binary data is skipped whole, braces included.
  const std::string rtf =
      "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0\\fcharset0 Arial;}{\\f1\\fcharset128 MS Mincho;}}"
      "\\f0 caf\\'e9 {\\f1 \\'93\\'fa\\'96\\'7b}{\\*\\blipuid \\bin3 }{x}\\par}";
  EXPECT_EQ(Paragraphs(ReadRTF(reinterpret_cast<const uint8_t*>(rtf.data()),
                               static_cast<int64_t>(rtf.size()))),
            (std::vector<std::string>{"café 日本", ""}));
}

TEST(RTFReader, DamagedAndPlainInputNeverFails) {
  // What each damaged input still shows.
  struct TCase {
    std::string Rtf;
    std::vector<std::string> Text;
  };
  const std::string deep = std::string(5000, '{') + "deep" + std::string(5000, '}');
  const TCase cases[] = {
      {"{\\rtf1 {{{{{{ unbalanced", {" unbalanced"}},
      {"{\\rtf1 cut in the mid", {"cut in the mid"}},
      {"{\\rtf1 one\\par two\\par thr", {"one", "two", "thr"}},
      {"{\\rtf1 a\\'", {"a"}},
      {"{\\rtf1 a\\'4", {"a"}},
      {"{\\rtf1 b\\u", {"b"}},
      {"{\\rtf1 c\\u65", {"cA"}},
      {"{\\rtf1}}}} x", {""}},
      {"{\\rtf1 \\fs999999999999999999 x}", {"x"}},
      {"{\\rtf1 {\\fonttbl{\\f0 Arial;} body", {""}},
      {"{\\rtf1 {\\b bold} \\bin99999 gone", {"bold "}},
      // Not RTF: plain text.
      {std::string(100000, '{'), {std::string(100000, '{')}},
      {"{\\rtf1 " + deep + " after}", {"deep after"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Rtf.substr(0, 40));
    EXPECT_EQ(Paragraphs(ReadRTF(reinterpret_cast<const uint8_t*>(c.Rtf.data()),
                                 static_cast<int64_t>(c.Rtf.size()))),
              c.Text);
  }
  const std::string plain = "line one\r\nline two";
  EXPECT_EQ(Paragraphs(ReadRTF(reinterpret_cast<const uint8_t*>(plain.data()),
                               static_cast<int64_t>(plain.size()))),
            (std::vector<std::string>{"line one", "line two"}));
}

// A text longer than a preview shows is cut to its beginning, and says so: many short
// paragraphs, one long paragraph, and a deep nest of groups, in RTF and in Word text.
TEST(RichText, LongTextsAreCutToTheirBeginning) {
  std::string pars = "{\\rtf1 ";
  for (int i = 0; i < 100000; ++i) pars += "\\par ";
  pars += "}";
  const TRichText many = ReadRTF(reinterpret_cast<const uint8_t*>(pars.data()),
                                 static_cast<int64_t>(pars.size()));
  EXPECT_TRUE(many.Cut);
  EXPECT_EQ(many.Paragraphs.size(), TRichText::MaxParagraphs);

  const std::string line = "{\\rtf1 " + std::string(300000, 'x') + "}";
  const TRichText one = ReadRTF(reinterpret_cast<const uint8_t*>(line.data()),
                                static_cast<int64_t>(line.size()));
  EXPECT_TRUE(one.Cut);
  EXPECT_EQ(one.Chars, TRichText::MaxChars);
  EXPECT_EQ(one.PlainText(), std::u16string(TRichText::MaxChars, u'x'));

  const std::vector<std::u16string> word = {std::u16string(150000, u'w'), std::u16string(150000, u'v')};
  const TRichText text = WordText(word);
  EXPECT_TRUE(text.Cut);
  EXPECT_EQ(text.PlainText(), std::u16string(150000, u'w') + std::u16string(50000, u'v'));

  // Short texts are whole.
  const TRichText whole = WordText({u"short\rtext"});
  EXPECT_FALSE(whole.Cut);
  EXPECT_EQ(Paragraphs(whole), (std::vector<std::string>{"short", "text"}));
  EXPECT_NE(std::u16string(RichTextCutNotice).find(u"200,000"), std::u16string::npos);
}

TEST(PreviewFlow, PictureDecodersByExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"jpg", "JPG"}, {".JPEG", "JPG"}, {"emf", "WMF"}, {"tiff", "TIF"}, {"Png", "PNG"},
      {"nef", ""}, {"", ""}, {"psp", "PSP"}};
  for (const auto& [ext, decoder] : cases) EXPECT_EQ(PictureDecoderOf(ext), decoder) << ext;
}

}  // namespace
