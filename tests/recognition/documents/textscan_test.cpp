// The scan of a run of text against the rules it had when it went byte by byte: the rules are
// kept here, one byte at a time, and both read the same bytes (random ones built to hit every
// branch, and real texts of the fixtures) in pieces of random sizes. Lengths, what is alive, how
// far each went, the sign tests and the text driver's counts of blanks, commas and line breaks
// must agree byte for byte. The HTML driver's test of its tags is held to the rule it had (the
// first kilobyte in capitals, searched for each tag) on random tag soups the same way.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "docsamples.h"
#include "../samples.h"
#include "recognition/documents/html.h"
#include "recognition/documents/text.h"
#include "recognition/documents/textscan.h"

namespace {

// The rules, one byte at a time.
class TReferenceScanner {
public:
  explicit TReferenceScanner(TTextClass Class) : Class(Class) {}

  static bool InClass(uint8_t B, TTextClass Class) {
    if (B >= 0x20) return B < 0x80;
    if (Class == TTextClass::Html) return B >= 0x09 && B <= 0x0D;
    return B == 0x09 || B == 0x0A || B == 0x0D;
  }
  static bool IsBreak(uint8_t B) { return B == ' ' || B == '\t' || B == '\n' || B == '\r'; }

  bool Feed(const uint8_t* Bytes, size_t Count) {
    for (size_t i = 0; i < Count && (SjisAlive || Utf8Alive); ++i) Step(Bytes[i]);
    return SjisAlive || Utf8Alive;
  }
  int64_t Length() const { return std::max(SjisGood, Utf8Good); }
  bool Alive() const { return SjisAlive || Utf8Alive; }
  int64_t Consumed() const { return Position; }
  bool LooksLikeText(int64_t Lead, bool NeedSign) const {
    if (Lead <= 0) return true;
    if (!NeedSign) return Length() >= Lead;
    const bool sjis = SjisGood >= Lead && SjisKana * 3 < Lead;
    const bool utf8 = Utf8Good >= Lead;
    return (sjis || utf8) && (!HighSeen || BreakSeen);
  }

private:
  void Step(uint8_t b) {
    const int64_t next = ++Position;
    if (b >= 0x80) HighSeen = true;
    if (b < 0x80 && !SjisTrail && Utf8Need == 0) {
      if (!InClass(b, Class)) {
        SjisAlive = Utf8Alive = false;
        return;
      }
      BreakSeen |= IsBreak(b);
      if (SjisAlive) SjisGood = next;
      if (Utf8Alive) Utf8Good = next;
      return;
    }
    if (SjisAlive) {
      if (SjisTrail) {
        SjisTrail = false;
        if (b >= 0x40 && b <= 0xFC && b != 0x7F) {
          SjisGood = next;
          if (SjisLead == 0x81 && b <= 0x42) BreakSeen = true;
        } else {
          SjisAlive = false;
        }
      } else if (b < 0x80) {
        if (InClass(b, Class)) SjisGood = next;
        else SjisAlive = false;
      } else if ((b >= 0x81 && b <= 0x84) || (b >= 0x88 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEA)) {
        SjisTrail = true;
        SjisLead = b;
      } else if (b >= 0xA1 && b <= 0xDF) {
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
            if (Utf8First == 0xE3 && Utf8Second == 0x80 && b <= 0x82) BreakSeen = true;
          }
        } else {
          Utf8Alive = false;
          Utf8Need = 0;
        }
      } else if (b < 0x80) {
        if (InClass(b, Class)) Utf8Good = next;
        else Utf8Alive = false;
      } else if (b >= 0xC2 && b <= 0xDF) {
        Utf8Need = 1;
        Utf8First = b;
        Utf8Second = 0;
      } else if (b >= 0xE0 && b <= 0xEF) {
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

  TTextClass Class;
  int64_t Position = 0;
  bool SjisAlive = true, Utf8Alive = true;
  bool SjisTrail = false;
  int Utf8Need = 0;
  uint8_t Utf8Low = 0x80, Utf8High = 0xBF;
  int64_t SjisGood = 0, Utf8Good = 0;
  int64_t SjisKana = 0;
  uint8_t SjisLead = 0;
  uint8_t Utf8First = 0, Utf8Second = 0;
  bool HighSeen = false;
  bool BreakSeen = false;
};

// Random bytes that reach every rule: long runs of 7-bit text with every control byte now and
// then, Shift-JIS and UTF-8 characters (whole, cut short, overlong, surrogates), half-width
// katakana, the ideographic signs, and any byte at all. Some samples read as one encoding only
// and have no 7-bit blank or line break, so that the signs of text in that encoding decide.
std::vector<uint8_t> RandomText(std::mt19937_64& Rng, size_t Size) {
  std::vector<uint8_t> out;
  auto pick = [&](uint32_t N) { return static_cast<uint32_t>(Rng() % N); };
  const uint8_t sjisLeads[] = {0x81, 0x82, 0x83, 0x84, 0x88, 0x93, 0x9F, 0xE0, 0xEA, 0x85, 0xEB, 0xFC};
  const uint8_t utf8Leads[] = {0xC1, 0xC2, 0xDF, 0xE0, 0xE3, 0xED, 0xEF, 0xF0, 0xF4, 0xF5};
  // How rare a foreign byte is decides how far the runs go: many short samples and a few long.
  const uint32_t rareness = 1 + pick(4) * pick(400);
  // 0: any mix; 1: Shift-JIS only; 2: UTF-8 only.
  const uint32_t mode = pick(3);
  const bool breaks = mode == 0 || pick(2) == 0;
  while (out.size() < Size) {
    const uint32_t r = pick(100);
    if (r < 60) {
      const uint32_t n = 1 + pick(pick(2) ? 8 : 120);
      for (uint32_t k = 0; k < n; ++k) {
        uint8_t c = static_cast<uint8_t>(0x20 + pick(0x60));
        if (!breaks && c == ' ') c = '_';
        if (mode == 0 || pick(4) == 0) out.push_back(c);
      }
    } else if (r < 70) {
      const uint8_t controls[] = {'\t', '\n', '\r', ' ', 0x0B, 0x0C};
      if (breaks) out.push_back(controls[pick(pick(rareness) == 0 ? 6 : 4)]);
    } else if (r < 78 && mode != 2) {
      const bool odd = pick(mode == 1 ? rareness + 50 : 3) == 0;
      out.push_back(odd ? sjisLeads[pick(sizeof sjisLeads)] : sjisLeads[pick(9)]);
      const uint8_t trails[] = {0x40, 0x41, 0x42, 0x43, 0x7E, 0x7F, 0x80, 0x9F, 0xFC, 0xFD, 0x20};
      out.push_back(odd    ? trails[pick(sizeof trails)]
                    : pick(2) ? static_cast<uint8_t>(0x40 + pick(0x3F))
                              : static_cast<uint8_t>(0x80 + pick(0x7D)));
    } else if (r < 88 && mode != 1) {
      const bool odd = pick(mode == 2 ? rareness + 50 : 3) == 0;
      const uint8_t lead = odd ? utf8Leads[pick(sizeof utf8Leads)] : utf8Leads[1 + pick(8)];
      out.push_back(lead);
      const int tail = lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
      for (int k = 0; k < tail; ++k) {
        if (pick(odd ? 4 : 300) == 0) break;  // cut short
        const uint8_t conts[] = {0x80, 0x81, 0x82, 0x8F, 0x90, 0x9F, 0xA0, 0xBF};
        // A character of a UTF-8 text keeps within the bounds of its first continuation byte.
        const uint8_t low = k == 0 && lead == 0xE0 ? 0xA0 : k == 0 && lead == 0xF0 ? 0x90 : 0x80;
        const uint8_t high = k == 0 && lead == 0xED ? 0x9F : k == 0 && lead == 0xF4 ? 0x8F : 0xBF;
        out.push_back(odd || mode != 2 ? conts[pick(sizeof conts)]
                                       : static_cast<uint8_t>(low + pick(high - low + 1u)));
      }
    } else if (r < 94 && mode != 2) {
      const uint32_t n = 1 + pick(6);
      for (uint32_t k = 0; k < n; ++k) out.push_back(static_cast<uint8_t>(0xA1 + pick(0x3F)));
    } else if (r < 97 && pick(mode == 0 ? 1 : 20) == 0) {
      const std::string signs[] = {"\x81\x40", "\x81\x41", "\x81\x42", "\x81\x43",
                                   "\xE3\x80\x80", "\xE3\x80\x81", "\xE3\x80\x82", "\xE3\x80\x83"};
      const std::string& s = mode == 1 ? signs[pick(4)] : mode == 2 ? signs[4 + pick(4)] : signs[pick(8)];
      out.insert(out.end(), s.begin(), s.end());
    } else if (pick(rareness) == 0) {
      out.push_back(static_cast<uint8_t>(pick(256)));
    }
  }
  out.resize(Size);
  return out;
}

// Feeds Bytes to both scanners in the same random pieces and compares them after each piece.
void ExpectSameScan(const std::vector<uint8_t>& Bytes, TTextClass Class, std::mt19937_64& Rng) {
  TTextScanner scan(Class);
  TReferenceScanner ref(Class);
  for (size_t pos = 0; pos < Bytes.size();) {
    const size_t piece =
        std::min(Bytes.size() - pos, static_cast<size_t>(Rng() % 3 == 0 ? 1 + Rng() % 4 : 1 + Rng() % 5000));
    ASSERT_EQ(scan.Feed(Bytes.data() + pos, piece), ref.Feed(Bytes.data() + pos, piece)) << pos;
    ASSERT_EQ(scan.Length(), ref.Length()) << pos;
    ASSERT_EQ(scan.Alive(), ref.Alive()) << pos;
    ASSERT_EQ(scan.Consumed(), ref.Consumed()) << pos;
    pos += piece;
  }
  for (const int64_t lead : {int64_t{0}, int64_t{1}, int64_t{16}, int64_t{128}, int64_t{1000},
                             ref.Length() / 2, ref.Length(), ref.Length() + 1,
                             static_cast<int64_t>(Bytes.size())})
    for (const bool sign : {false, true})
      ASSERT_EQ(scan.LooksLikeText(lead, sign), ref.LooksLikeText(lead, sign)) << lead << sign;
}

// Every text-like file of the fixtures and of the system's documentation, each from several
// starting points.
std::vector<std::vector<uint8_t>> RealTexts() {
  std::vector<std::vector<uint8_t>> out;
  for (const char* name : {"text-utf8-ja.txt", "text-sjis-ja.txt", "text-crlf-en.txt", "html-ja.html",
                           "html-en.html", "rtf-ja.rtf", "rtf-en.rtf", "pdf-lo-ja.pdf", "works.wks"})
    out.push_back(DocSample(name));
  std::error_code error;
  int taken = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(
           "/usr/share/doc", std::filesystem::directory_options::skip_permission_denied, error)) {
    if (taken >= 200) break;
    if (!e.is_regular_file(error) || e.is_symlink(error) || e.file_size(error) > (1u << 20)) continue;
    std::ifstream in(e.path(), std::ios::binary);
    out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    ++taken;
  }
  return out;
}

TEST(TextScanner, SameAnswersAsTheRulesOnRandomBytes) {
  std::mt19937_64 rng(20261213);
  for (int n = 0; n < 3000; ++n) {
    const size_t size = n % 100 == 0 ? 200000 + rng() % 100000 : rng() % 3000;
    const std::vector<uint8_t> bytes = RandomText(rng, size);
    for (const TTextClass c : {TTextClass::Plain, TTextClass::Html}) {
      SCOPED_TRACE(n);
      ExpectSameScan(bytes, c, rng);
      if (HasFatalFailure()) return;
    }
  }
}

TEST(TextScanner, SameAnswersAsTheRulesOnRealText) {
  std::mt19937_64 rng(7);
  const std::vector<std::vector<uint8_t>> texts = RealTexts();
  ASSERT_GE(texts.size(), 9u);
  for (size_t t = 0; t < texts.size(); ++t) {
    SCOPED_TRACE(t);
    const std::vector<uint8_t>& b = texts[t];
    for (const size_t start : {size_t{0}, size_t{1}, size_t{2}, b.size() / 3, b.size() / 2}) {
      if (start > b.size()) continue;
      const std::vector<uint8_t> from(b.begin() + static_cast<std::ptrdiff_t>(start), b.end());
      for (const TTextClass c : {TTextClass::Plain, TTextClass::Html}) {
        ExpectSameScan(from, c, rng);
        if (HasFatalFailure()) return;
      }
    }
  }
}

// The text driver's size and counts over a stream against the rules' length and a count of the
// bytes inside it.
TEST(TextScanner, TextDriverCountsAsTheRules) {
  std::mt19937_64 rng(99);
  std::vector<std::vector<uint8_t>> inputs = RealTexts();
  for (int n = 0; n < 300; ++n) inputs.push_back(RandomText(rng, rng() % (n % 10 == 0 ? 300000 : 9000)));
  for (size_t k = 0; k < inputs.size(); ++k) {
    SCOPED_TRACE(k);
    const std::vector<uint8_t>& b = inputs[k];
    TReferenceScanner ref(TTextClass::Plain);
    ref.Feed(b.data(), b.size());
    const int64_t length = std::max<int64_t>(ref.Length(), 1);
    int64_t blanks = 0, commas = 0, lf = 0, cr = 0, tabs = 0;
    for (int64_t i = 0; i < ref.Length(); ++i) {
      const uint8_t c = b[static_cast<size_t>(i)];
      blanks += c == ' ';
      commas += c == ',';
      lf += c == '\n';
      cr += c == '\r';
      tabs += c == '\t';
    }
    TDriverRun<TTEXTDriver> t(b);
    ASSERT_TRUE(t.Analyse());
    EXPECT_EQ(t.Driver.FoundSize, length);
    auto percent = [&](int64_t Part) {
      const int64_t q = Part * 100 / length, r = Part * 100 % length;
      return std::to_string(2 * r > length || (2 * r == length && (q & 1)) ? q + 1 : q) + "%";
    };
    EXPECT_EQ(t.Detail("Spaces%"), percent(blanks));
    EXPECT_EQ(t.Detail("Commas%"), percent(commas));
    EXPECT_EQ(t.Detail("Line Feeds"), std::to_string(lf));
    EXPECT_EQ(t.Detail("Carriage Returns"), std::to_string(cr));
    EXPECT_EQ(t.Detail("TAB"), std::to_string(tabs));
  }
}

// The tag rule: leading blanks and control bytes dropped, the rest of the first kilobyte in
// capitals; the html tag must come before the first head tag or the first body tag.
bool ReferenceHtmlTags(const std::vector<uint8_t>& Bytes) {
  std::string b(Bytes.begin(), Bytes.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(Bytes.size(), 1024)));
  size_t first = 0;
  while (first < b.size() && static_cast<uint8_t>(b[first]) <= 0x20) ++first;
  for (size_t i = first; i < b.size(); ++i)
    if (b[i] >= 'a' && b[i] <= 'z') b[i] = static_cast<char>(b[i] - 'a' + 'A');
  const std::string text = b.substr(first);
  auto at = [&](const char* Tag) {
    const size_t p = text.find(Tag);
    return p == std::string::npos ? size_t{0} : p + 1;
  };
  const size_t l = at("<"), h = at("<HTML"), d = at("<HEAD"), body = at("<BODY");
  return l > 0 && h > 0 && (h < d || h < body);
}

TEST(HtmlTags, SameAnswersAsTheRuleOnTagSoups) {
  std::mt19937_64 rng(4242);
  const char* const pieces[] = {"<html", "<HTML", "<HtMl", "<head", "<HEAD>", "<body", "<BoDy ", "<",
                                "<htm", "<hea", "<bod", "<!DOCTYPE html>", " ", "\n", "\t", "x",
                                "</html>", "<title>", "\x93\xfa", "<<", "HTML", "<b"};
  int html = 0;
  for (int n = 0; n < 20000; ++n) {
    std::string s(rng() % 4 == 0 ? rng() % 1100 : 0, ' ');
    const size_t count = rng() % 30;
    for (size_t k = 0; k < count; ++k) s += pieces[rng() % (sizeof pieces / sizeof *pieces)];
    const std::vector<uint8_t> bytes(s.begin(), s.end());
    TDriverRun<THTMLDriver> h(bytes);
    const bool expected = ReferenceHtmlTags(bytes);
    html += expected;
    ASSERT_EQ(h.Identify(), expected) << s;
  }
  EXPECT_GT(html, 1000);  // both answers are well represented
}

}  // namespace
