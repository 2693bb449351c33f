// Code page 932 and the UTF conversions.
#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <random>

TEST(CodePage, RoundTripsJapaneseAndAscii) {
  struct {
    std::u16string Wide;
    std::string Ansi;
  } cases[] = {
      {u"abc", "abc"},
      {u"日本語", "\x93\xfa\x96\x7b\x8c\xea"},
      {u"ｱｲ", "\xb1\xb2"},  // half-width katakana: one byte each
      {u"C:\\表\\a.jpg", "C:\\\x95\x5c\\a.jpg"},  // 0x5C is a backslash, and a trail byte of 表
      {u"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WideToAnsi(c.Wide), c.Ansi);
    EXPECT_EQ(AnsiToWide(c.Ansi), c.Wide);
  }
}

TEST(CodePage, WhatCannotBeConvertedBecomesOneQuestionMark) {
  EXPECT_EQ(WideToAnsi(u"a\u00e9b"), "a?b");            // é has no form in 932
  EXPECT_EQ(WideToAnsi(u"x\U0001F600y"), "x?y");         // a surrogate pair is one character
  EXPECT_EQ(WideToAnsi(std::u16string(u"a") + char16_t(0xD800) + u"b"), "a?b");  // a lone surrogate
  EXPECT_EQ(AnsiToWide("ab\x82"), u"ab?");               // a lead byte without its trail
  EXPECT_EQ(AnsiToWide("\xa0z"), u"?z");
  EXPECT_EQ(AnsiToUtf8("\x93\xfa"), "日");
  EXPECT_EQ(Utf8ToAnsi("日é"), "\x93\xfa?");
}

TEST(CodePage, Utf8AndUtf16) {
  EXPECT_EQ(WideToUtf8(u"aé日\U0001F600"), "aé日\U0001F600");
  EXPECT_EQ(Utf8ToWide("aé日\U0001F600"), u"aé日\U0001F600");
  EXPECT_EQ(WideToUtf8(std::u16string(1, char16_t(0xDC00))), "?");
  EXPECT_EQ(Utf8ToWide("a\xff" "b"), u"a?b");
  EXPECT_EQ(Utf8ToWide("a\xe6\x97"), u"a?");             // cut short
  EXPECT_EQ(Utf8ToWide("\xed\xa0\x80"), u"???");         // an encoded surrogate: one '?' a byte
}

TEST(CodePage, OverlongUtf8IsRejected) {
  // "/" and "." written in more bytes than they need must not come back as "/" and ".".
  EXPECT_EQ(Utf8ToWide("\xc0\xaf"), u"??");
  EXPECT_EQ(Utf8ToWide("\xe0\x80\xae"), u"???");
  EXPECT_EQ(Utf8ToWide("\xf0\x80\x80\xaf"), u"????");
  EXPECT_EQ(Utf8ToWide("\xc2\xa0"), u"\u00a0");  // the shortest form still reads
}

TEST(CodePage, LeadBytes) {
  for (int b = 0; b < 256; ++b) {
    bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    EXPECT_EQ(IsLeadByte(static_cast<unsigned char>(b)), lead) << b;
  }
}

// Every ASCII character stays itself both ways (backslash and tilde too), alone or beside
// Japanese text that goes through the converter.
TEST(CodePage, AsciiIsItselfWithOrWithoutJapanese) {
  std::string ascii;
  std::u16string wide;
  for (int c = 0; c < 0x80; ++c) {
    ascii.push_back(static_cast<char>(c));
    wide.push_back(static_cast<char16_t>(c));
  }
  EXPECT_EQ(WideToAnsi(wide), ascii);
  EXPECT_EQ(AnsiToWide(ascii), wide);
  EXPECT_EQ(WideToAnsi(wide + u"表"), ascii + "\x95\x5c");
  EXPECT_EQ(AnsiToWide(ascii + "\x95\x5c"), wide + u"表");
}

// Bytes of mixed kinds convert as they would character by character: a character the code
// page holds, or '?' for one it does not (a lone lead byte, an unknown pair, a byte it leaves
// undefined), however many of them there are.
TEST(CodePage, AnyBytesConvertAsTheirCharactersDoOneByOne) {
  std::mt19937 random(7);
  const std::string pieces[] = {"a", "\x93\xfa", "\xb1", "\x82", "\xa0", "\xfd", "\x81\x20", "\x95\x5c", "\x85\x40"};
  for (int round = 0; round < 200; ++round) {
    std::string bytes;
    const int length = static_cast<int>(random() % 40);
    for (int i = 0; i < length; ++i) {
      if (random() % 3 == 0) bytes.push_back(static_cast<char>(random() % 256));
      else bytes += pieces[random() % std::size(pieces)];
    }
    // One character at a time, as the code page reads them.
    std::u16string expected;
    for (size_t i = 0; i < bytes.size();) {
      const size_t n = IsLeadByte(static_cast<unsigned char>(bytes[i])) && i + 1 < bytes.size() ? 2 : 1;
      const std::u16string one = AnsiToWide(bytes.substr(i, n));
      expected += n == 1 || one.size() == 1 ? one : u"?";
      i += n;
    }
    EXPECT_EQ(AnsiToWide(bytes), expected) << round;
  }
}
