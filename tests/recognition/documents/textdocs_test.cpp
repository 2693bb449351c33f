// The text, HTML and RTF drivers: files written by LibreOffice (English, and Japanese in UTF-8
// and Shift-JIS, which run whole past their 8-bit bytes), the byte classes, the tag and marker
// tests, the details, and the cheap head test agreeing with Identify.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../samples.h"
#include "docsamples.h"
#include "recognition/documents/html.h"
#include "recognition/documents/rtf.h"
#include "recognition/documents/text.h"
#include "recognition/documents/textscan.h"

namespace {

TEST(TextDrivers, Identity) {
  TTEXTDriver t;
  EXPECT_EQ(t.Info.Name, "TEXT Driver");
  EXPECT_EQ(t.Info.ShortName, "Text");
  // A lost text file is saved as .txt; the usual extensions of plain text keep their names.
  EXPECT_EQ(t.Info.Extension, "txt");
  for (const char* ext : {"txt;", ";csv;", ";log;", ";ini;", ";xml;"})
    EXPECT_NE((t.Info.ExtensionList + ";").find(ext), std::string::npos) << ext;
  EXPECT_EQ(t.Priority, 100);
  EXPECT_EQ(t.Info.MaxSize, 1048576);
  EXPECT_EQ(t.Info.PreviewKind, pkText);
  EXPECT_TRUE(t.SkipFound);
  EXPECT_FALSE(t.Info.Selected);
  EXPECT_EQ(t.Category, dcDocuments);
  THTMLDriver h;
  EXPECT_EQ(h.Info.ExtensionList, "htm;html;shtml;phtml;dll;php;");
  EXPECT_EQ(h.Priority, 95);
  EXPECT_EQ(h.Info.MaxSize, 262144);
  EXPECT_EQ(h.Info.PreviewKind, pkHTML);
  TRTFDriver r;
  EXPECT_EQ(r.Info.Extension, "rtf");
  EXPECT_EQ(r.Priority, 95);
  EXPECT_EQ(r.Info.PreviewKind, pkRTF);
  EXPECT_EQ(r.Info.ImageIndex, 20);
}

// Each written file is found whole, by its own driver only, even with zeros behind it.
TEST(TextDrivers, WrittenFiles) {
  struct TCase {
    const char* File;
    char Kind;  // t text, h HTML, r RTF
  };
  const TCase cases[] = {
      {"text-utf8-ja.txt", 't'}, {"text-sjis-ja.txt", 't'}, {"text-crlf-en.txt", 't'},
      {"html-ja.html", 'h'},     {"html-en.html", 'h'},     {"rtf-ja.rtf", 'r'},
      {"rtf-en.rtf", 'r'},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File);
    const std::vector<uint8_t> file = DocSample(c.File);
    const std::vector<uint8_t> swept = WithSlack(file, 700);
    TDriverRun<TTEXTDriver> t(swept);
    TDriverRun<THTMLDriver> h(swept);
    TDriverRun<TRTFDriver> r(swept);
    ASSERT_TRUE(t.Identify());  // every one of them is text
    EXPECT_EQ(h.Identify(), c.Kind == 'h');
    EXPECT_EQ(r.Identify(), c.Kind == 'r');
    for (TFileDriver* d : {static_cast<TFileDriver*>(&t.Driver), static_cast<TFileDriver*>(&h.Driver),
                           static_cast<TFileDriver*>(&r.Driver)}) {
      ASSERT_TRUE(d->Analyse(false));
      EXPECT_EQ(d->FoundSize, static_cast<int64_t>(file.size())) << d->Info.Name;
    }
    EXPECT_EQ(h.Detail("Filesize"), std::to_string(file.size()));
    EXPECT_EQ(t.Detail("Filesize"), std::to_string(file.size()));
  }
}

TEST(TextDrivers, TextDetails) {
  // 100 bytes: 10 blanks, 4 commas, 4 LF, 4 CR, 2 TAB.
  std::string s = "one, two, three, four, five\r\n\tsix seven eight\r\n\tnine ten eleven\r\n"
                  "twelve thirteen x\r\n";
  s += std::string(100 - s.size(), 'z');
  ASSERT_EQ(s.size(), 100u);
  TDriverRun<TTEXTDriver> t(Bytes(s));
  ASSERT_TRUE(t.Identify());
  ASSERT_TRUE(t.Analyse());
  EXPECT_EQ(t.Driver.FoundSize, 100);
  EXPECT_EQ(t.Detail("Spaces%"), "10%");
  EXPECT_EQ(t.Detail("Commas%"), "4%");
  EXPECT_EQ(t.Detail("Line Feeds"), "4");
  EXPECT_EQ(t.Detail("Carriage Returns"), "4");
  EXPECT_EQ(t.Detail("TAB"), "2");
  EXPECT_EQ(t.Detail("Filesize"), "100");
  ASSERT_EQ(t.Driver.Details.Names,
            (std::vector<std::string>{"Spaces%", "Commas%", "Line Feeds", "Carriage Returns", "TAB",
                                      "Filesize"}));
  // Percentages round to the nearest, ties to the even neighbour.
  struct TCase {
    int Blanks, Length;
    const char* Percent;
  };
  const TCase cases[] = {{1, 8, "12%"}, {3, 8, "38%"}, {1, 40, "2%"}, {3, 40, "8%"},
                         {2, 18, "11%"}, {0, 5, "0%"}, {5, 5, "100%"}};
  for (const TCase& c : cases) {
    std::string text(static_cast<size_t>(c.Length), 'x');
    for (int i = 0; i < c.Blanks; ++i) text[static_cast<size_t>(i)] = ' ';
    TDriverRun<TTEXTDriver> r(Bytes(text));
    ASSERT_TRUE(r.Analyse());
    EXPECT_EQ(r.Detail("Spaces%"), c.Percent) << c.Blanks << " in " << c.Length;
  }
}

TEST(TextDrivers, EmptyStream) {
  TDriverRun<TTEXTDriver> t(std::vector<uint8_t>{});
  EXPECT_TRUE(t.Identify());
  ASSERT_TRUE(t.Analyse());
  EXPECT_EQ(t.Driver.FoundSize, 1);
  TDriverRun<THTMLDriver> h(std::vector<uint8_t>{});
  EXPECT_FALSE(h.Identify());
  TDriverRun<TRTFDriver> r(std::vector<uint8_t>{});
  EXPECT_FALSE(r.Identify());
}

// Where a run of text ends: at the first byte that is neither of the class nor part of a whole
// Shift-JIS or UTF-8 character.
TEST(TextDrivers, WhereTextEnds) {
  struct TCase {
    const char* What;
    std::string Bytes;
    bool Identified;
    int64_t Size;
  };
  // Two hundred bytes of text with a blank in them, as text has.
  const std::string a200 = std::string(99, 'a') + ' ' + std::string(100, 'a');
  const TCase cases[] = {
      {"0x80 at 200", a200 + "\x80" + "bbb", true, 200},
      {"0x80 among the first 128", "abc\x80" + a200, false, 0},
      {"NUL at 150", std::string(150, 'x') + '\0' + "yy", true, 150},
      {"form feed", "abc\x0c" + a200, false, 0},
      {"UTF-8 kanji", a200 + "\xE6\x97\xA5\xE8\xA8\x98" + "z", true, 207},
      {"a lead byte at the end", a200 + "\xE6", true, 200},
      // Read as Shift-JIS, the first two bytes of a UTF-8 kanji are a character of their own.
      {"UTF-8 cut inside a kanji", a200 + "\xE6\x97", true, 202},
      {"Shift-JIS kanji and katakana", a200 + "\x93\xfa\x8b\x4c\xb6\xc0", true, 206},
      {"Shift-JIS lead byte then a control byte", a200 + "\x93\x01", true, 200},
      {"kanji first", "\x93\xfa\x8b\x4c" + a200, true, 204},
      {"half-width katakana, or a lone continuation byte", a200 + "\xBF", true, 201},
      {"neither: 0xA0", a200 + "\xA0", true, 200},
      {"UTF-8 surrogate; ED is no lead byte of text in Shift-JIS", a200 + "\xED\xA0\x80", true, 200},
      {"Shift-JIS kanji of the vendor rows end the text", a200 + "\x93\xfa\xFA\x40", true, 202},
      // Rows of a gradient picture: valid as half-width katakana and level-2 kanji, but with no
      // sign of text (no 7-bit byte, no kana or punctuation) they are not text.
      {"picture rows", [] { std::string r; for (int i = 0; i < 60; ++i) r += "\xA5\xCC\xEA"; return r; }(), false, 0},
      {"picture rows with 7-bit bytes", [] { std::string r; for (int i = 0; i < 60; ++i) r += std::string("\xCC\xDD") + char('0' + i % 40); return r; }(), false, 0},
      {"half-width katakana among ASCII", std::string(50, 'a') + ' ' + std::string(49, 'a') + "\xBA\xDD\xCB\xDF\xAD\xB0\xC0" + a200, true, 307},
      {"Japanese without 7-bit bytes", [] { std::string r; for (int i = 0; i < 40; ++i) r += "\x93\xfa\x82\xcc\x8b\x4c\x81\x42"; return r; }(), true, 320},
      {"Japanese without any sign of text", [] { std::string r; for (int i = 0; i < 40; ++i) r += "\x93\xfa\x82\xcc\x8b\x4c"; return r; }(), false, 0},
      {"UTF-8 Japanese with a full stop", [] { std::string r; for (int i = 0; i < 30; ++i) r += "\xE6\x97\xA5\xE3\x80\x82"; return r; }(), true, 180},
      {"UTF-8 four-byte character", a200 + "\xF0\x9F\x98\x80" + "\x01", true, 204},
      {"a character across byte 128", std::string(63, 'a') + ' ' + std::string(63, 'a') + "\xE6\x97\xA5" + "b", true, 131},
      // The analysis reads growing blocks: characters across their boundaries (4 KiB, 12 KiB).
      {"characters across read blocks",
       std::string(4095, 'a') + "\xE6\x97\xA5" + std::string(8190, 'b') + "\x93\xfa" + std::string(5000, 'c') + '\0',
       true, 4095 + 3 + 8190 + 2 + 5000},
      {"text to the end of a long stream", std::string(300000, 'd'), true, 300000},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TDriverRun<TTEXTDriver> t(Bytes(c.Bytes));
    EXPECT_EQ(t.Identify(), c.Identified);
    EXPECT_EQ(t.Driver.MayMatch(t.S.Bytes().data(), std::min<int64_t>(64, t.Size())) || !c.Identified,
              true);
    if (!c.Identified) continue;
    ASSERT_TRUE(t.Analyse());
    EXPECT_EQ(t.Driver.FoundSize, c.Size);
  }
}

// The head test never refuses what Identify takes, and refuses binary data at once.
TEST(TextDrivers, HeadTestAgreesWithIdentify) {
  std::vector<std::vector<uint8_t>> inputs;
  for (const char* f : {"text-utf8-ja.txt", "text-sjis-ja.txt", "html-ja.html", "rtf-ja.rtf",
                        "pdf-gs.pdf", "wp6.wpd", "works.wks"})
    inputs.push_back(DocSample(f));
  uint32_t x = 12345;
  for (int n = 0; n < 200; ++n) {
    std::vector<uint8_t> b(96);
    for (uint8_t& c : b) {
      x = x * 1103515245 + 12345;
      // Mostly text with a few high and control bytes.
      const uint32_t r = (x >> 16) % 100;
      c = r < 85 ? static_cast<uint8_t>('a' + r % 26) : r < 97 ? static_cast<uint8_t>(0x80 + (x >> 8) % 128)
                                                       : static_cast<uint8_t>((x >> 8) % 32);
    }
    inputs.push_back(b);
  }
  for (const std::vector<uint8_t>& in : inputs) {
    const int64_t head = std::min<int64_t>(64, static_cast<int64_t>(in.size()));
    TDriverRun<TTEXTDriver> t(in);
    TDriverRun<THTMLDriver> h(in);
    TDriverRun<TRTFDriver> r(in);
    if (t.Identify()) EXPECT_TRUE(t.Driver.MayMatch(in.data(), head));
    if (h.Identify()) EXPECT_TRUE(h.Driver.MayMatch(in.data(), head));
    if (r.Identify()) EXPECT_TRUE(r.Driver.MayMatch(in.data(), head));
  }
  const uint8_t binary[64] = {0x50, 0x4B, 0x03, 0x04};
  EXPECT_FALSE(TTEXTDriver().MayMatch(binary, 64));
}

TEST(TextDrivers, HtmlTags) {
  struct TCase {
    const char* What;
    std::string Text;
    bool Html;
  };
  const TCase cases[] = {
      {"blanks, html and body in lower case", "  <html><body>hi</body></html>", true},
      {"html then head", "<!DOCTYPE html>\n<HTML>\n<HEAD><TITLE>x</TITLE></HEAD>", true},
      {"line breaks and a vertical tab first", "\r\n\x0b<Html><Head>", true},
      {"html without head or body", "<html><p>no head</p></html>", false},
      {"body before html", "<body><html></html></body>", false},
      {"head before html, body after", "<head></head><html><body>", true},
      {"no html tag", "<head></head><body></body>", false},
      {"form feed is allowed", "\x0c<html><body>", true},
      {"tags beyond the first kilobyte", std::string(1100, ' ') + "<html><body>", false},
      {"Shift-JIS title", "<html><head><title>\x93\xfa\x8b\x4c</title>", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TDriverRun<THTMLDriver> h(Bytes(c.Text));
    EXPECT_EQ(h.Identify(), c.Html);
    if (c.Html) EXPECT_TRUE(h.Driver.MayMatch(h.S.Bytes().data(), std::min<int64_t>(64, h.Size())));
  }
}

TEST(TextDrivers, RtfMarker) {
  struct TCase {
    const char* What;
    std::string Text;
    bool Rtf;
  };
  const TCase cases[] = {
      {"plain", "{\\rtf1\\ansi hello}", true},
      {"lower case after blanks and line breaks", " \r\n\t{\\rtf1}", true},
      {"upper case", "{\\RTF1}", true},
      {"form feed first", "\x0c{\\rtf1}", false},
      {"not the marker", "{\\rt}", false},
      {"text before it", "x{\\rtf1}", false},
      {"only the start of the marker", "{\\rt", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TDriverRun<TRTFDriver> r(Bytes(c.Text));
    EXPECT_EQ(r.Identify(), c.Rtf);
    const bool head = r.Driver.MayMatch(r.S.Bytes().data(), std::min<int64_t>(64, r.Size()));
    if (c.Rtf) EXPECT_TRUE(head);
  }
  const uint8_t foreign[64] = {'<', 'h', 't', 'm', 'l'};
  EXPECT_FALSE(TRTFDriver().MayMatch(foreign, 5));
}

TEST(TextScanner, FedInPieces) {
  // The same bytes fed in one piece or byte by byte give the same length.
  const std::vector<uint8_t> b = DocSample("text-sjis-ja.txt");
  TTextScanner whole(TTextClass::Plain), pieces(TTextClass::Plain);
  whole.Feed(b.data(), b.size());
  for (uint8_t c : b) pieces.Feed(&c, 1);
  EXPECT_EQ(whole.Length(), static_cast<int64_t>(b.size()));
  EXPECT_EQ(pieces.Length(), whole.Length());
}

}  // namespace
