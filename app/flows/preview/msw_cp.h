// The Unicode-to-code-page tables of the Word text reader: each maps a 16-bit code unit to a
// byte of one Windows code page, and gives 0 for a code unit it does not hold (the caller then
// keeps the unit's low byte, which is right for U+0080 to U+00FF where the byte equals the
// code unit).
#pragma once

#include <cstddef>
#include <cstdint>

class TUnicodeToCodePage {
public:
  virtual ~TUnicodeToCodePage() = default;
  uint8_t Map(uint16_t Unit) const { return Bytes[Unit]; }
  size_t Rows() const { return RowCount; }

protected:
  void Add(uint16_t Unit, uint8_t Byte);
  // Every byte 0x80..0xFF the code page defines, except where the byte equals its character.
  void AddCodePage(int CodePage);

private:
  uint8_t Bytes[65536] = {};
  size_t RowCount = 0;
};

const TUnicodeToCodePage& UnicodeToCP1250();
const TUnicodeToCodePage& UnicodeToCP1251();
const TUnicodeToCodePage& UnicodeToCP1252();
const TUnicodeToCodePage& UnicodeToCP1255();
