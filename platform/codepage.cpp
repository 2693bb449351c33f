#include "platform/codepage.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// One iconv descriptor per direction, opened on first use and kept for the life of the program.
class TConverter {
public:
  TConverter(const char* To, const char* From) : Cd(iconv_open(To, From)) {}
  ~TConverter() {
    if (Cd != reinterpret_cast<iconv_t>(-1)) iconv_close(Cd);
  }
  bool Ok() const { return Cd != reinterpret_cast<iconv_t>(-1); }

  // Converts one piece; false when the piece (or part of it) cannot be converted.
  bool Convert(const char* In, size_t InLen, std::string& Out) {
    if (!Ok()) return false;
    iconv(Cd, nullptr, nullptr, nullptr, nullptr);
    std::vector<char> buf(InLen * 4 + 16);
    char* inp = const_cast<char*>(In);
    size_t inLeft = InLen;
    char* outp = buf.data();
    size_t outLeft = buf.size();
    size_t r = iconv(Cd, &inp, &inLeft, &outp, &outLeft);
    if (r == static_cast<size_t>(-1) || inLeft != 0) return false;
    // Flush any shift state.
    if (iconv(Cd, nullptr, nullptr, &outp, &outLeft) == static_cast<size_t>(-1)) return false;
    Out.append(buf.data(), buf.size() - outLeft);
    return true;
  }

private:
  iconv_t Cd;
};

TConverter& ToCp932FromUtf16() {
  static TConverter c("CP932", "UTF-16LE");
  return c;
}
TConverter& ToUtf16FromCp932() {
  static TConverter c("UTF-16LE", "CP932");
  return c;
}

// What the converter makes of each character of the code page: every single byte, and every
// lead byte followed by every byte; None where it makes no one character of it. Asked of the
// converter once: a text is then converted a character at a time for the price of a look-up.
struct TCp932Table {
  static constexpr char16_t None = 0xFFFF;
  char16_t Singles[256];
  uint8_t LeadIndex[256] = {};
  std::vector<char16_t> Pairs;
};

const TCp932Table& Cp932Table() {
  static const TCp932Table table = [] {
    TCp932Table t;
    const auto one = [](const char* Bytes, size_t Size) {
      std::string out;
      if (!ToUtf16FromCp932().Convert(Bytes, Size, out) || out.size() != 2) return TCp932Table::None;
      return static_cast<char16_t>(static_cast<unsigned char>(out[0]) | (static_cast<unsigned char>(out[1]) << 8));
    };
    int leads = 0;
    for (int b = 0; b < 256; ++b) {
      const char byte = static_cast<char>(b);
      t.Singles[b] = one(&byte, 1);
      if (IsLeadByte(static_cast<unsigned char>(b))) t.LeadIndex[b] = static_cast<uint8_t>(leads++);
    }
    t.Pairs.assign(static_cast<size_t>(leads) * 256, TCp932Table::None);
    for (int b = 0; b < 256; ++b) {
      if (!IsLeadByte(static_cast<unsigned char>(b))) continue;
      for (int trail = 0; trail < 256; ++trail) {
        const char bytes[2] = {static_cast<char>(b), static_cast<char>(trail)};
        t.Pairs[t.LeadIndex[b] * 256 + trail] = one(bytes, 2);
      }
    }
    return t;
  }();
  return table;
}

std::string AsBytes(const std::u16string& s) {
  std::string b;
  b.reserve(s.size() * 2);
  for (char16_t ch : s) {
    b.push_back(static_cast<char>(ch & 0xFF));
    b.push_back(static_cast<char>(ch >> 8));
  }
  return b;
}

std::u16string FromBytes(const std::string& b) {
  std::u16string s;
  s.reserve(b.size() / 2);
  for (size_t i = 0; i + 1 < b.size(); i += 2)
    s.push_back(static_cast<char16_t>(static_cast<unsigned char>(b[i]) |
                                      (static_cast<unsigned char>(b[i + 1]) << 8)));
  return s;
}

}  // namespace

bool IsLeadByte(unsigned char Byte) {
  return (Byte >= 0x81 && Byte <= 0x9F) || (Byte >= 0xE0 && Byte <= 0xFC);
}

std::string WideToAnsi(const std::u16string& Text) {
  // Plain ASCII is the same in both (the code page keeps 0x00-0x7F as they are): most names on
  // a disk are, and they need no converter.
  bool ascii = true;
  for (char16_t ch : Text) ascii &= ch < 0x80;
  if (ascii) return std::string(Text.begin(), Text.end());
  std::string out;
  std::string bytes = AsBytes(Text);
  if (ToCp932FromUtf16().Convert(bytes.data(), bytes.size(), out)) return out;
  // Character by character, '?' for what has no form in the code page.
  out.clear();
  for (size_t i = 0; i < Text.size(); ++i) {
    size_t n = 1;
    if (Text[i] >= 0xD800 && Text[i] < 0xDC00 && i + 1 < Text.size() && Text[i + 1] >= 0xDC00 &&
        Text[i + 1] < 0xE000)
      n = 2;
    std::string piece = AsBytes(Text.substr(i, n));
    if (!ToCp932FromUtf16().Convert(piece.data(), piece.size(), out)) out.push_back('?');
    i += n - 1;
  }
  return out;
}

std::u16string AnsiToWide(const std::string& Text) {
  bool ascii = true;
  for (char ch : Text) ascii &= static_cast<unsigned char>(ch) < 0x80;
  if (ascii) {
    std::u16string wide(Text.size(), u'\0');
    for (size_t i = 0; i < Text.size(); ++i) wide[i] = static_cast<char16_t>(Text[i]);
    return wide;
  }
  // Character by character from the converter's own table: one byte, or two from a lead byte;
  // '?' for what it cannot convert.
  const TCp932Table& table = Cp932Table();
  std::u16string wide(Text.size(), u'\0');
  size_t shown = 0;
  for (size_t i = 0; i < Text.size();) {
    const auto b = static_cast<unsigned char>(Text[i]);
    const bool pair = IsLeadByte(b) && i + 1 < Text.size();
    const char16_t c = pair ? table.Pairs[table.LeadIndex[b] * 256 + static_cast<unsigned char>(Text[i + 1])]
                            : table.Singles[b];
    wide[shown++] = c == TCp932Table::None ? u'?' : c;
    i += pair ? 2 : 1;
  }
  wide.resize(shown);
  return wide;
}

std::string WideToUtf8(const std::u16string& Text) {
  std::string out;
  out.reserve(Text.size());
  for (size_t i = 0; i < Text.size(); ++i) {
    uint32_t cp = Text[i];
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < Text.size() && Text[i + 1] >= 0xDC00 &&
        Text[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (Text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp < 0xE000) {
      cp = '?';  // a lone surrogate
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

std::u16string Utf8ToWide(const std::string& Text) {
  std::u16string out;
  out.reserve(Text.size());
  size_t i = 0;
  while (i < Text.size()) {
    auto b = static_cast<unsigned char>(Text[i]);
    uint32_t cp;
    size_t n;
    if (b < 0x80) { cp = b; n = 1; }
    else if ((b & 0xE0) == 0xC0) { cp = b & 0x1F; n = 2; }
    else if ((b & 0xF0) == 0xE0) { cp = b & 0x0F; n = 3; }
    else if ((b & 0xF8) == 0xF0) { cp = b & 0x07; n = 4; }
    else { out.push_back(u'?'); ++i; continue; }
    if (i + n > Text.size()) { out.push_back(u'?'); break; }
    bool ok = true;
    for (size_t k = 1; k < n; ++k) {
      auto c = static_cast<unsigned char>(Text[i + k]);
      if ((c & 0xC0) != 0x80) { ok = false; break; }
      cp = (cp << 6) | (c & 0x3F);
    }
    // Overlong forms (a "/" or "." in more bytes than it needs) are not characters.
    static const uint32_t shortest[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (!ok || cp < shortest[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) { out.push_back(u'?'); ++i; continue; }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += n;
  }
  return out;
}

std::string AnsiToUtf8(const std::string& Text) { return WideToUtf8(AnsiToWide(Text)); }

std::string Utf8ToAnsi(const std::string& Text) { return WideToAnsi(Utf8ToWide(Text)); }

std::u16string CodePageToWide(int CodePage, const std::string& Text) {
  if (CodePage == 932) return AnsiToWide(Text);
  if (CodePage == CodePageUtf8) return Utf8ToWide(Text);
  if (CodePage == 1200) return FromBytes(Text);
  std::u16string result;
  const std::string name = "CP" + std::to_string(CodePage);
  TConverter conv("UTF-16LE", name.c_str());
  std::string out;
  if (conv.Ok() && conv.Convert(Text.data(), Text.size(), out)) return FromBytes(out);
  // Byte by byte (the code pages served here are single-byte ones), '?' for what is undefined.
  for (char c : Text) {
    const auto b = static_cast<unsigned char>(c);
    std::string piece;
    if (b < 0x80)
      result.push_back(b);
    else if (conv.Ok() && conv.Convert(&c, 1, piece) && piece.size() == 2)
      result += FromBytes(piece);
    else
      result.push_back(u'?');
  }
  return result;
}

std::string CodePageToAnsi(int CodePage, const std::string& Text) {
  if (CodePage == 0 || CodePage == 932) return Text;
  return WideToAnsi(CodePageToWide(CodePage, Text));
}
