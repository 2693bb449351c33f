#include "recognition/script/lexer.h"

#include <cctype>

#include "platform/codepage.h"

namespace script {

TScriptError::TScriptError(const std::string& Text, int Line, int Col)
    : std::runtime_error(Line > 0 ? "Line " + std::to_string(Line) + ", column " +
                                        std::to_string(Col) + ": " + Text
                                  : Text),
      Text(Text), Line(Line), Col(Col) {}

namespace {

class TLexer {
public:
  explicit TLexer(const std::string& Source) : S(Source) {}

  std::vector<TToken> Run() {
    std::vector<TToken> out;
    for (;;) {
      SkipBlanks();
      TToken t;
      t.Line = Line;
      t.Col = Col;
      if (P >= S.size()) {
        out.push_back(t);
        return out;
      }
      const unsigned char c = static_cast<unsigned char>(S[P]);
      if (std::isalpha(c) || c == '_') {
        t.Kind = TTokenKind::Ident;
        while (P < S.size() && (std::isalnum(static_cast<unsigned char>(S[P])) || S[P] == '_'))
          t.Text += static_cast<char>(std::tolower(static_cast<unsigned char>(Take())));
      } else if (std::isdigit(c)) {
        t.Kind = TTokenKind::Int;
        uint64_t v = 0;
        while (P < S.size() && std::isdigit(static_cast<unsigned char>(S[P]))) {
          const unsigned d = static_cast<unsigned>(Take() - '0');
          if (v > (static_cast<uint64_t>(INT64_MAX) - d) / 10)
            throw TScriptError("Number is too large", t.Line, t.Col);
          v = v * 10 + d;
        }
        t.Int = static_cast<int64_t>(v);
      } else if (c == '$') {
        t.Kind = TTokenKind::Int;
        Take();
        uint64_t v = 0;
        int digits = 0;
        while (P < S.size() && std::isxdigit(static_cast<unsigned char>(S[P]))) {
          const char h = static_cast<char>(std::tolower(static_cast<unsigned char>(Take())));
          if (++digits > 16) throw TScriptError("Number is too large", t.Line, t.Col);
          v = v * 16 + static_cast<unsigned>(h <= '9' ? h - '0' : h - 'a' + 10);
        }
        if (digits == 0) throw TScriptError("Hexadecimal digit expected", t.Line, t.Col);
        if (digits <= 8) {
          // Eight hex digits are a 32-bit pattern: $FFFFFFFF is the Integer -1.
          t.Hex32 = true;
          t.Int = static_cast<int32_t>(static_cast<uint32_t>(v));
        } else {
          t.Int = static_cast<int64_t>(v);
        }
      } else if (c == '\'' || c == '#') {
        t.Kind = TTokenKind::Str;
        ReadString(t);
      } else {
        t.Kind = TTokenKind::Sym;
        static const char* const Two[] = {":=", "<>", "<=", ">=", ".."};
        for (const char* two : Two)
          if (S.compare(P, 2, two) == 0) t.Text = two;
        if (t.Text.empty()) {
          if (std::string("+-*/=<>()[],;:.^@").find(static_cast<char>(c)) == std::string::npos)
            throw TScriptError("Unexpected character", t.Line, t.Col);
          t.Text = std::string(1, static_cast<char>(c));
        }
        for (size_t i = 0; i < t.Text.size(); ++i) Take();
      }
      out.push_back(std::move(t));
    }
  }

private:
  // One byte; a code-page lead byte and its trail byte make one column.
  char Take() {
    const char c = S[P++];
    if (c == '\n') {
      ++Line;
      Col = 1;
    } else if (IsLeadByte(static_cast<unsigned char>(c)) && P < S.size()) {
      ++P;
      ++Col;
    } else {
      ++Col;
    }
    return c;
  }

  void SkipBlanks() {
    while (P < S.size()) {
      const char c = S[P];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v' || c == 0x1A) {
        Take();
      } else if (c == '{') {
        const int l = Line, k = Col;
        while (P < S.size() && S[P] != '}') Take();
        if (P >= S.size()) throw TScriptError("Unterminated comment", l, k);
        Take();
      } else if (c == '(' && P + 1 < S.size() && S[P + 1] == '*') {
        const int l = Line, k = Col;
        Take();
        Take();
        while (P < S.size() && !(S[P] == '*' && P + 1 < S.size() && S[P + 1] == ')')) Take();
        if (P >= S.size()) throw TScriptError("Unterminated comment", l, k);
        Take();
        Take();
      } else if (c == '/' && P + 1 < S.size() && S[P + 1] == '/') {
        while (P < S.size() && S[P] != '\n') Take();
      } else {
        return;
      }
    }
  }

  // 'text' with '' for a quote, and #n character codes, any number of them joined.
  void ReadString(TToken& T) {
    for (;;) {
      if (P < S.size() && S[P] == '\'') {
        const int l = Line, k = Col;
        Take();
        for (;;) {
          if (P >= S.size() || S[P] == '\n' || S[P] == '\r')
            throw TScriptError("Unterminated string", l, k);
          if (S[P] == '\'') {
            if (P + 1 < S.size() && S[P + 1] == '\'') {
              T.Text += '\'';
              Take();
              Take();
              continue;
            }
            Take();
            break;
          }
          const size_t from = P;
          Take();
          T.Text.append(S, from, P - from);
        }
      } else if (P < S.size() && S[P] == '#') {
        const int l = Line, k = Col;
        Take();
        unsigned v = 0;
        int digits = 0;
        if (P < S.size() && S[P] == '$') {
          Take();
          while (P < S.size() && std::isxdigit(static_cast<unsigned char>(S[P])) && v < 0x1000) {
            const char h = static_cast<char>(std::tolower(static_cast<unsigned char>(Take())));
            v = v * 16 + static_cast<unsigned>(h <= '9' ? h - '0' : h - 'a' + 10);
            ++digits;
          }
        } else {
          while (P < S.size() && std::isdigit(static_cast<unsigned char>(S[P])) && v < 1000) {
            v = v * 10 + static_cast<unsigned>(Take() - '0');
            ++digits;
          }
        }
        if (digits == 0 || v > 255) throw TScriptError("Invalid character code", l, k);
        T.Text += static_cast<char>(v);
      } else {
        return;
      }
    }
  }

  const std::string& S;
  size_t P = 0;
  int Line = 1;
  int Col = 1;
};

}  // namespace

std::vector<TToken> LexScript(const std::string& Source) { return TLexer(Source).Run(); }

}  // namespace script
