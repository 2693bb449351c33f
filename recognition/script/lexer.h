// The script language's tokens: identifiers and keywords (case-insensitive, kept in lower case),
// decimal and $-hex integers, string literals ('it''s', #13, 'a'#10'b' joined into one), and the
// symbols of the language. Comments are { ... }, (* ... *) and // to the end of the line. Script
// files are in code page 932: a double-byte character counts as one column and its second byte
// never ends a comment or a string.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace script {

// Every error of the script engine: a text and where in the script it happened (line and
// column from 1; 0 when no place applies, as for a missing function).
class TScriptError : public std::runtime_error {
public:
  TScriptError(const std::string& Text, int Line, int Col);
  std::string Text;
  int Line;
  int Col;
};

// A script call that ran out of its step budget.
class TScriptBudgetError : public TScriptError {
public:
  using TScriptError::TScriptError;
};

enum class TTokenKind : uint8_t { End, Ident, Int, Str, Sym };

struct TToken {
  TTokenKind Kind = TTokenKind::End;
  std::string Text;     // identifier in lower case, the string's bytes, or the symbol
  int64_t Int = 0;      // value of an integer literal
  bool Hex32 = false;   // a $-literal of at most eight digits: a 32-bit pattern
  int Line = 1;
  int Col = 1;
};

// The tokens of Source, ending with one End token. Throws TScriptError on an unknown character,
// an unterminated string or comment and a number too large.
std::vector<TToken> LexScript(const std::string& Source);

}  // namespace script
