/*
 * Builds the Unicode-to-code-page tables: each one decodes every byte from 0x80 to 0xFF through
 * the platform converter, stores the reverse mapping, then adds a few fixed entries of its own.
 * Each accessor holds a function-local static, so a table is built on its first use and shared
 * after that.
 */
#include "app/flows/preview/msw_cp.h"

#include <string>

#include "platform/codepage.h"

void TUnicodeToCodePage::Add(uint16_t Unit, uint8_t Byte) {
  // RowCount counts each unit once, when it first gets a byte, so adding a unit again replaces its
  // byte without changing Rows().
  if (Bytes[Unit] == 0) ++RowCount;
  Bytes[Unit] = Byte;
}

void TUnicodeToCodePage::AddCodePage(int CodePage) {
  for (int b = 0x80; b <= 0xFF; ++b) {
    const std::u16string u = CodePageToWide(CodePage, std::string(1, static_cast<char>(b)));
    // Bytes that decode to no unit or several are skipped, as are those that give '?' or the
    // byte's own value.
    if (u.size() != 1 || u[0] == u'?' || u[0] == b) continue;
    // C1 controls are what an undefined byte decodes to in some converters.
    if (u[0] >= 0x80 && u[0] < 0xA0) continue;
    Add(u[0], static_cast<uint8_t>(b));
  }
}

namespace {

struct T1250 : TUnicodeToCodePage {
  T1250() {
    AddCodePage(1250);
    // These units are added by hand because AddCodePage skips units whose byte equals the
    // character, so here they get entries of their own.
    Add(0x00A4, 0xA4);
    Add(0x00F6, 0xF6);
    Add(0xFFFF, 0x81);
  }
};
struct T1251 : TUnicodeToCodePage {
  T1251() {
    AddCodePage(1251);
    Add(0x2020, 0x2D);  // the dagger is written as a hyphen
    Add(0xFFFF, 0x98);
  }
};
struct T1252 : TUnicodeToCodePage {
  T1252() {
    AddCodePage(1252);
    Add(0xFFFF, 0x81);
  }
};
struct T1255 : TUnicodeToCodePage {
  T1255() {
    AddCodePage(1255);
    Add(0x0160, 0x8A);
    Add(0xFFFF, 0x81);
  }
};

}  // namespace

const TUnicodeToCodePage& UnicodeToCP1250() {
  static const T1250 t;
  return t;
}
const TUnicodeToCodePage& UnicodeToCP1251() {
  static const T1251 t;
  return t;
}
const TUnicodeToCodePage& UnicodeToCP1252() {
  static const T1252 t;
  return t;
}
const TUnicodeToCodePage& UnicodeToCP1255() {
  static const T1255 t;
  return t;
}
