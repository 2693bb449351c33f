// The Word text reader: the text of every written document (Word 97 from LibreOffice, Word 6/95
// from our writer; plain, accented and Japanese) equals its source, the summary information,
// and the file-information and piece-table edge cases on hand-made streams.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/flows/preview/msw_cp.h"
#include "app/flows/preview/msword.h"
#include "platform/codepage.h"
#include "support/fixtures.h"

namespace {

std::vector<uint8_t> Doc(const std::string& Name) {
  std::vector<unsigned char> b = FixtureBytes("documents/ole/" + Name);
  EXPECT_FALSE(b.empty()) << "missing sample " << Name;
  return {b.begin(), b.end()};
}

std::string SourceText(const std::string& Name) {
  std::vector<unsigned char> b = FixtureBytes("documents/ole/" + Name + ".txt");
  return {b.begin(), b.end()};
}

// The paragraphs of the source, each ended by the paragraph mark the document stores.
std::string AsDocumentText(const std::string& Source) {
  std::string out;
  std::istringstream in(Source);
  for (std::string line; std::getline(in, line);) out += line + "\r";
  return out;
}

void Put16(std::vector<uint8_t>& B, size_t At, uint16_t V) { std::memcpy(B.data() + At, &V, 2); }
void Put32(std::vector<uint8_t>& B, size_t At, uint32_t V) { std::memcpy(B.data() + At, &V, 4); }

// A Word 97 "WordDocument" stream: the FIB with byte 11 set as given and the text at fcMin.
std::vector<uint8_t> Word97Stream(uint16_t NFib, uint16_t Lid, uint8_t Byte11, uint32_t FcMin,
                                  const std::vector<uint8_t>& Text, uint32_t CcpText) {
  std::vector<uint8_t> s(std::max<size_t>(FcMin + Text.size(), 0x900), 0);
  Put16(s, 0, 0xA5EC);
  Put16(s, 2, NFib);
  Put16(s, 6, Lid);
  s[11] = Byte11;
  Put32(s, 24, FcMin);
  Put32(s, 28, static_cast<uint32_t>(FcMin + Text.size()));
  Put32(s, 76, CcpText);
  std::copy(Text.begin(), Text.end(), s.begin() + FcMin);
  return s;
}

// A Word 6 stream (8-bit text, no piece table).
std::vector<uint8_t> Word6Stream(const std::string& Text) {
  std::vector<uint8_t> s(0x300 + Text.size(), 0);
  Put16(s, 0, 0xA5DC);
  Put16(s, 2, 104);
  Put16(s, 6, 0x0409);
  Put32(s, 24, 0x300);
  Put32(s, 28, static_cast<uint32_t>(0x300 + Text.size()));
  Put32(s, 52, static_cast<uint32_t>(Text.size()));
  std::memcpy(s.data() + 0x300, Text.data(), Text.size());
  return s;
}

void Read(TMSWordDocument& W, const std::vector<uint8_t>& S) {
  W.Text.clear();
  W.WideText.clear();
  W.ReadFIB(S);
  W.ReadPieceTable(S, nullptr);
  W.ReadText(S);
}

std::string Joined(const std::vector<std::u16string>& Lines) {
  std::u16string all;
  for (const std::u16string& l : Lines) all += l;
  return WideToUtf8(all);
}

TEST(MSWord, TextOfWrittenDocumentsEqualsTheSource) {
  struct Case {
    const char* file;
    const char* source;
    int version;
  } cases[] = {
      {"word97-plain.doc", "plain", 8},       {"word97-accented.doc", "accented", 8},
      {"word97-japanese.doc", "japanese", 8}, {"word95-plain.doc", "plain", 7},
      {"word95-accented.doc", "accented", 7}, {"word95-japanese.doc", "japanese", 7},
  };
  for (const Case& c : cases) {
    TMemoryStream s(Doc(c.file));
    TMSWordDocument w;
    ASSERT_NO_THROW(w.LoadFromStream(s)) << c.file;
    EXPECT_EQ(w.DocVersion, c.version) << c.file;
    EXPECT_EQ(Joined(w.WideText), AsDocumentText(SourceText(c.source))) << c.file;
    EXPECT_EQ(w.Text.size(), w.WideText.size()) << c.file;
  }
}

TEST(MSWord, OnePieceALineInComplexDocuments) {
  TMemoryStream s(Doc("word95-accented.doc"));
  TMSWordDocument w;
  w.LoadFromStream(s);
  ASSERT_EQ(w.WideText.size(), 2u);
  EXPECT_EQ(WideToUtf8(w.WideText[0]), "Café crème, naïve façade, Ærø and Smørrebrød.\r");
  // The 8-bit text of Text keeps its code-page bytes and turns the paragraph mark into CR LF.
  EXPECT_EQ(w.Text[1], "\xDC" "berpr\xFC" "fung der Gr\xF6\xDF" "e: 100 \x80.\r\n");
}

TEST(MSWord, SummaryInformation) {
  TMemoryStream s(Doc("word97-plain.doc"));
  TMSWordDocument w;
  w.LoadFromStream(s);
  const TSMWordSummaryInformation& i = w.SummaryInformation;
  EXPECT_EQ(i.Title, "Plain sample");
  EXPECT_EQ(i.Author, "Sample Author");
  EXPECT_EQ(i.Subject, "Recovery samples");
  EXPECT_EQ(i.Keywords, "salvadex; ole");
  EXPECT_EQ(i.Comments, "Made for the OLE tests");
  EXPECT_EQ(i.EditTime, 67);  // a duration in minutes
  EXPECT_GT(i.Created, 0);
  // The property set's texts come in its own code page (UTF-8 here, CP932 below) and are kept
  // in the program's.
  TMemoryStream u(Doc("word97-japanese.doc"));
  w.LoadFromStream(u);
  EXPECT_EQ(AnsiToUtf8(w.SummaryInformation.Title), "日本語の見本");
  TMemoryStream j(Doc("word95-japanese.doc"));
  w.LoadFromStream(j);
  EXPECT_EQ(AnsiToUtf8(w.SummaryInformation.Title), "日本語の見本");
  EXPECT_EQ(w.SummaryInformation.EditTime, 67);
}

TEST(MSWord, VersionsAndLayouts) {
  TMSWordDocument w;
  std::vector<uint8_t> s = Word97Stream(105, 0x0409, 0x10, 0x800, {'H', 0, 'i', 0}, 2);
  Put16(s, 0, 0x37FE);  // read with the Word 6 layout whatever nFib says
  w.ReadFIB(s);
  EXPECT_EQ(w.DocVersion, 5);
  for (auto [nfib, version] : std::vector<std::pair<uint16_t, int>>{
           {100, 2}, {101, 6}, {103, 0}, {104, 7}, {105, 8}, {193, 9}, {300, 8}}) {
    std::vector<uint8_t> t = Word97Stream(nfib, 0x0409, 0x10, 0x800, {}, 0);
    w.ReadFIB(t);
    EXPECT_EQ(w.DocVersion, version) << nfib;
  }
  // Any flag of byte 11 ignores the piece table: one 16-bit piece of ccpText characters from
  // fcMin, which is 0x800 when nFib 193 says 0x600.
  s = Word97Stream(193, 0x0409, 0x10, 0x600, {}, 2);
  s[0x800] = 'O';
  s[0x802] = 'k';
  s[0x600] = 'X';
  Put32(s, 28, 0x804);
  Read(w, s);
  ASSERT_EQ(w.WideText.size(), 1u);
  EXPECT_EQ(w.WideText[0], u"Ok");
}

TEST(MSWord, ReplacementTablesFollowTheLanguage) {
  TMSWordDocument w;
  Read(w, Word97Stream(105, 0x0419, 0x10, 0x800, {0x10, 0x04}, 1));
  EXPECT_EQ(w.Text[0], "\xC0");
  EXPECT_EQ(w.WideText[0], u"\u0410");
  Read(w, Word97Stream(105, 0x0411, 0x10, 0x800, {0x10, 0x04}, 1));
  EXPECT_EQ(w.Text[0], "\x10\x04");
  // 8-bit text is never put through the 16-bit tables.
  Read(w, Word6Stream("\x10\x04"));
  EXPECT_EQ(w.Text[0], "\x10\x04");
  EXPECT_EQ(UnicodeToCP1250().Map(0x0104), 0xA5);
  EXPECT_EQ(UnicodeToCP1250().Map(0x20AC), 0x80);
  EXPECT_EQ(UnicodeToCP1251().Map(0x0401), 0xA8);
  EXPECT_EQ(UnicodeToCP1251().Map(0x2116), 0xB9);
  EXPECT_EQ(UnicodeToCP1251().Map(0x2020), 0x2D);
  EXPECT_EQ(UnicodeToCP1252().Map(0x0152), 0x8C);
  EXPECT_EQ(UnicodeToCP1252().Rows(), 28u);
  EXPECT_EQ(UnicodeToCP1251().Rows(), 113u);
  EXPECT_EQ(UnicodeToCP1255().Map(0x05EA), 0xFA);
  EXPECT_EQ(UnicodeToCP1255().Map(0x20AA), 0xA4);
  EXPECT_EQ(UnicodeToCP1255().Map(0xFFFF), 0x81);
  EXPECT_EQ(UnicodeToCP1252().Map(0x00E9), 0);  // the low byte serves
}

TEST(MSWord, SpecialCharacters) {
  TMSWordDocument w;
  Read(w, Word6Stream("a\x07\x07" "b\x07" "c\x13" "field\x15\"q\"\x09" "d\r"));
  EXPECT_EQ(w.Text[0], "a\r\nb cfieldq\td\r\n");
  std::vector<TSMWordSysChar> seen;
  w.OnConvertSysChar = [&](TMSWordDocument*, TSMWordSysChar Kind, char, std::string& Result) {
    seen.push_back(Kind);
    if (Kind == scParagraphEnd) Result = "<P>";
  };
  Read(w, Word6Stream("x\ry\x07"));
  EXPECT_EQ(w.Text[0], "x<P>y ");
  EXPECT_EQ(seen, (std::vector<TSMWordSysChar>{scParagraphEnd, scColumnEnd}));
  w.OnConvertSysChar = nullptr;
  w.ConvertSysCharacters = false;
  Read(w, Word6Stream("\"q\"\r"));
  EXPECT_EQ(w.Text[0], "\"q\"\r");
}

TEST(MSWord, HostilePieceTables) {
  TMSWordDocument w;
  // A piece table whose length claims far more than the stream holds, then one whose second
  // character position lies before the first: neither allocates much or reads outside.
  std::vector<uint8_t> s = Word97Stream(105, 0x0409, 0x00, 0x800, {'a', 0, 'b', 0}, 2);
  std::vector<uint8_t> table(64, 0);
  table[0] = 2;
  Put32(table, 1, 0xFFFFFFF0u);
  Put32(table, 5, 0);
  Put32(table, 9, 2);
  Put32(table, 13 + 2, 0x800);
  Put32(s, 418, 0);
  Put32(s, 422, 30);
  w.ReadFIB(s);
  w.ReadPieceTable(s, &table);
  EXPECT_LE(w.PieceCount, 5u);
  // Character positions that run backwards.
  Put32(table, 1, 16);
  Put32(table, 5, 10);
  Put32(table, 9, 2);
  w.ReadPieceTable(s, &table);
  ASSERT_EQ(w.PieceCount, 1u);
  EXPECT_THROW(w.ReadText(s), EMSWordError);
  // A piece beyond the end of the stream.
  Put32(table, 1, 16);
  Put32(table, 5, 0);
  Put32(table, 9, 2);
  Put32(table, 13 + 2, 0x7FFFFFF0u);
  w.ReadPieceTable(s, &table);
  try {
    w.ReadText(s);
    FAIL() << "no exception";
  } catch (const EMSWordError& e) {
    EXPECT_STREQ(e.what(), "Piece Bounds out of range");
  }
  // A property-modifier entry longer than the table: cut at the table's end.
  std::vector<uint8_t> mod(16, 0);
  mod[0] = 1;
  Put16(mod, 1, 0xFFFF);
  Put32(s, 422, 15);
  w.ReadFIB(s);
  w.ReadPieceTable(s, &mod);
  ASSERT_EQ(w.Modifiers.size(), 1u);
  EXPECT_LE(w.Modifiers[0].Data.size(), 13u);
  // No piece table in it: the one piece made from the FIB.
  EXPECT_EQ(w.PieceCount, 1u);
}

// Pieces that overlap, each covering the whole stream: no more text comes back than the
// document counts and the stream holds.
TEST(MSWord, OverlappingPiecesGiveNoMoreThanTheDocumentHolds) {
  const uint32_t chars = 16384;
  std::vector<uint8_t> text(chars * 2);
  for (uint32_t i = 0; i < chars; ++i) text[2 * i] = static_cast<uint8_t>('a' + i % 26);
  for (const uint32_t pieces : {64u, 4095u}) {
    SCOPED_TRACE(pieces);
    std::vector<uint8_t> s = Word97Stream(105, 0x0409, 0x00, 0x800, text, chars);
    // The piece table, and a byte behind it (its length must be below the stream's).
    const uint32_t length = (pieces + 1) * 4 + pieces * 8;
    std::vector<uint8_t> table(1 + 4 + length + 1, 0);
    table[0] = 2;
    Put32(table, 1, length);
    for (uint32_t k = 0; k <= pieces; ++k) Put32(table, 5 + 4 * k, k * chars);
    for (uint32_t k = 0; k < pieces; ++k) Put32(table, 5 + 4 * (pieces + 1) + 8 * k + 2, 0x800);
    Put32(s, 418, 0);
    Put32(s, 422, 5 + length);
    TMSWordDocument w;
    w.ReadFIB(s);
    w.ReadPieceTable(s, &table);
    ASSERT_EQ(w.PieceCount, pieces);
    w.ReadText(s);
    size_t all = 0;
    for (const std::u16string& l : w.WideText) all += l.size();
    EXPECT_LE(all, chars + 1);
    ASSERT_FALSE(w.WideText.empty());
    EXPECT_EQ(w.WideText[0].substr(0, 3), u"abc");
  }
}

// A compound file with two root entries named "WordDocument": the text of one is read.
TEST(MSWord, OneWordDocumentIsRead) {
  std::vector<uint8_t> b = Doc("word97-plain.doc");
  // Directory records are 128 bytes: a UTF-16 name, its length at 64, the type at 66, the
  // start sector at 116 and the size at 120. The record of "CompObj" becomes a second one of
  // "WordDocument" over the same stream; its links in the tree stay.
  auto record = [&](const std::u16string& Name) -> size_t {
    std::vector<uint8_t> n;
    for (char16_t c : Name) {
      n.push_back(static_cast<uint8_t>(c));
      n.push_back(static_cast<uint8_t>(c >> 8));
    }
    n.push_back(0);
    n.push_back(0);
    for (size_t at = 0; at + 128 <= b.size(); at += 128)
      if (std::equal(n.begin(), n.end(), b.begin() + static_cast<int64_t>(at))) return at;
    return std::string::npos;
  };
  const size_t word = record(u"WordDocument"), other = record(u"\x01" u"CompObj");
  ASSERT_NE(word, std::string::npos);
  ASSERT_NE(other, std::string::npos);
  std::copy(b.begin() + static_cast<int64_t>(word), b.begin() + static_cast<int64_t>(word) + 67,
            b.begin() + static_cast<int64_t>(other));
  std::copy(b.begin() + static_cast<int64_t>(word) + 116, b.begin() + static_cast<int64_t>(word) + 128,
            b.begin() + static_cast<int64_t>(other) + 116);
  TMemoryStream s(b);
  TMSWordDocument w;
  ASSERT_NO_THROW(w.LoadFromStream(s));
  EXPECT_EQ(Joined(w.WideText), AsDocumentText(SourceText("plain")));
}

TEST(MSWord, EncryptedDocument) {
  std::vector<uint8_t> b = Doc("word97-plain.doc");
  // The FIB starts with wIdent A5EC and nFib 0x0101; set the encryption flag.
  const uint8_t fib[] = {0xEC, 0xA5, 0x01, 0x01};
  auto at = std::search(b.begin(), b.end(), std::begin(fib), std::end(fib));
  ASSERT_NE(at, b.end());
  at[11] = static_cast<uint8_t>(at[11] | 0x01);
  TMemoryStream s(b);
  TMSWordDocument w;
  w.LoadFromStream(s);
  ASSERT_EQ(w.Text.size(), 1u);
  EXPECT_EQ(w.Text[0], "This file is encrypted.");
  EXPECT_EQ(w.WideText[0], u"This file is encrypted.");
}

TEST(MSWord, NotADocument) {
  TMemoryStream s(std::vector<uint8_t>(2048, 0x20));
  TMSWordDocument w;
  EXPECT_THROW(w.LoadFromStream(s), EMSWordError);
  TMemoryStream e;
  EXPECT_THROW(w.LoadFromStream(e), EMSWordError);
}

}  // namespace
