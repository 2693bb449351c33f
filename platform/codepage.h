// The program's 8-bit code page (932, Shift-JIS) and its conversions to and from UTF-16 and
// UTF-8. What cannot be converted becomes '?', one per character, never an error.
#pragma once

#include <string>

// UTF-16 -> code page 932.
std::string WideToAnsi(const std::u16string& Text);
// Code page 932 -> UTF-16.
std::u16string AnsiToWide(const std::string& Text);
// Code page 932 -> UTF-8 (for paths and the user interface).
std::string AnsiToUtf8(const std::string& Text);
// UTF-8 -> code page 932.
std::string Utf8ToAnsi(const std::string& Text);
// UTF-16 <-> UTF-8.
std::string WideToUtf8(const std::u16string& Text);
std::u16string Utf8ToWide(const std::string& Text);
// The number of UTF-8 among the Windows code pages (as archives and documents name it).
constexpr int CodePageUtf8 = 65001;

// Bytes in the Windows code page CodePage (1252, 932, 1251, ...) -> UTF-16. A byte sequence the
// code page does not define becomes '?', one per byte; an unknown code page gives '?' for every
// byte above 0x7F.
std::u16string CodePageToWide(int CodePage, const std::string& Text);
// Bytes in the Windows code page CodePage -> code page 932; unchanged for 932 and for 0 (not
// known).
std::string CodePageToAnsi(int CodePage, const std::string& Text);
// True when Byte is the first byte of a double-byte character of code page 932.
bool IsLeadByte(unsigned char Byte);
