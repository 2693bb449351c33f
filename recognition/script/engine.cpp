// The evaluator: walks the parsed trees with a step budget, plus the built-in routines and the
// host registrations.
#include "recognition/script/engine.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "platform/codepage.h"
#include "recognition/script/ast.h"

namespace script {

namespace {

// Deepest evaluation (summed costs of the routines on the call stack) one call may reach.
constexpr int MaxTotalCost = 2000;

int64_t Wrap(TType Type, int64_t V) {
  switch (Type) {
    case TType::Integer: return static_cast<int32_t>(static_cast<uint32_t>(V));
    case TType::Cardinal: return static_cast<uint32_t>(V);
    case TType::Word: return static_cast<uint16_t>(V);
    case TType::Byte: return static_cast<uint8_t>(V);
    case TType::SmallInt: return static_cast<int16_t>(static_cast<uint16_t>(V));
    case TType::ShortInt: return static_cast<int8_t>(static_cast<uint8_t>(V));
    default: return V;
  }
}

bool IsIntegerType(TType T) { return T != TType::Boolean && T != TType::String; }

const char* KindName(TKind K) {
  switch (K) {
    case TKind::Int: return "Integer";
    case TKind::Bool: return "Boolean";
    case TKind::Str: return "String";
    default: return "nothing";
  }
}

enum class TFlow : uint8_t { Normal, Exit, Break, Continue };

class TRun {
public:
  TRun(TProgram& Program, int64_t Budget) : P(Program), Budget(Budget) {}

  int64_t Steps = 0;

  TValue Call(TFunc& F, std::vector<TCell>& Frame) {
    if (++Depth > TScriptEngine::MaxCallDepth || (Cost += F.Cost) > MaxTotalCost)
      throw TScriptError("Stack overflow in '" + F.Sig.Name + "'", F.Line, F.Col);
    Step(F.Line, F.Col);
    for (const auto& s : F.Body)
      if (Exec(*s, Frame) == TFlow::Exit) break;
    --Depth;
    Cost -= F.Cost;
    if (F.ResultSlot >= 0) return Frame[static_cast<size_t>(F.ResultSlot)].V;
    return {};
  }

  TFlow ExecList(const std::vector<std::unique_ptr<TStmt>>& List, std::vector<TCell>& Frame) {
    for (const auto& s : List) {
      const TFlow f = Exec(*s, Frame);
      if (f != TFlow::Normal) return f;
    }
    return TFlow::Normal;
  }

  TFlow Exec(const TStmt& S, std::vector<TCell>& Frame) {
    Step(S.Line, S.Col);
    switch (S.Kind) {
      case TStmtKind::Empty: return TFlow::Normal;
      case TStmtKind::Assign: {
        TValue v = Eval(*S.E, Frame);
        TScriptEngine::SetCell(Cell(*S.Target, Frame), v, S.E->Line, S.E->Col);
        return TFlow::Normal;
      }
      case TStmtKind::Call: Eval(*S.E, Frame); return TFlow::Normal;
      case TStmtKind::Block: return ExecList(S.Body, Frame);
      case TStmtKind::If:
        if (Truth(*S.E, Frame)) return S.Then ? Exec(*S.Then, Frame) : TFlow::Normal;
        return S.Else ? Exec(*S.Else, Frame) : TFlow::Normal;
      case TStmtKind::While:
        while (Truth(*S.E, Frame)) {
          Step(S.Line, S.Col);
          const TFlow f = Exec(*S.Then, Frame);
          if (f == TFlow::Break) break;
          if (f == TFlow::Exit) return f;
        }
        return TFlow::Normal;
      case TStmtKind::Repeat:
        for (;;) {
          Step(S.Line, S.Col);
          const TFlow f = ExecList(S.Body, Frame);
          if (f == TFlow::Break) break;
          if (f == TFlow::Exit) return f;
          if (Truth(*S.E, Frame)) break;
        }
        return TFlow::Normal;
      case TStmtKind::For: {
        const int64_t from = IntOf(Eval(*S.E, Frame), *S.E);
        const int64_t to = IntOf(Eval(*S.E2, Frame), *S.E2);
        TCell& counter = Cell(*S.Target, Frame);
        if (!IsIntegerType(counter.Type))
          throw TScriptError("Ordinal variable expected", S.Target->Line, S.Target->Col);
        // The bounds are taken once; the counter runs from one to the other whatever the body
        // does to it.
        for (int64_t i = from; S.Down ? i >= to : i <= to; S.Down ? --i : ++i) {
          Step(S.Line, S.Col);
          TScriptEngine::SetCell(counter, TValue::Int(i));
          const TFlow f = Exec(*S.Then, Frame);
          if (f == TFlow::Break) break;
          if (f == TFlow::Exit) return f;
        }
        return TFlow::Normal;
      }
      case TStmtKind::Case: {
        const TValue v = Eval(*S.E, Frame);
        for (const TCaseArm& arm : S.Arms) {
          for (const auto& [low, high] : arm.Labels) {
            const TValue lo = Eval(*low, Frame);
            bool hit;
            if (high) {
              const TValue hi = Eval(*high, Frame);
              hit = Compare(v, lo, *low) >= 0 && Compare(v, hi, *high) <= 0;
            } else {
              hit = Compare(v, lo, *low) == 0;
            }
            if (hit) return arm.Body ? Exec(*arm.Body, Frame) : TFlow::Normal;
          }
        }
        if (S.HasElse) return ExecList(S.Body, Frame);
        return TFlow::Normal;
      }
      case TStmtKind::Exit: return TFlow::Exit;
      case TStmtKind::Break: return TFlow::Break;
      case TStmtKind::Continue: return TFlow::Continue;
    }
    return TFlow::Normal;
  }

  TCell& Cell(const TExpr& Var, std::vector<TCell>& Frame) {
    TCell& c = Var.Slot == TSlot::Local ? Frame[static_cast<size_t>(Var.Index)]
                                        : P.Globals[static_cast<size_t>(Var.Index)];
    return c.Target();
  }

  void Step(int Line, int Col, int64_t Count = 1) {
    Steps += Count;
    if (Steps > Budget)
      throw TScriptBudgetError("Step budget of " + std::to_string(Budget) + " exceeded", Line, Col);
  }

  bool Truth(const TExpr& E, std::vector<TCell>& Frame) {
    const TValue v = Eval(E, Frame);
    if (v.Kind != TKind::Bool) throw TScriptError("Boolean expected", E.Line, E.Col);
    return v.I != 0;
  }

  static int64_t IntOf(const TValue& V, const TExpr& At) {
    if (V.Kind != TKind::Int) throw TScriptError("Integer expected", At.Line, At.Col);
    return V.I;
  }
  static const std::string& StrOf(const TValue& V, const TExpr& At) {
    if (V.Kind != TKind::Str) throw TScriptError("String expected", At.Line, At.Col);
    return V.S;
  }

  TValue MakeStr(std::string S, const TExpr& At) {
    if (S.size() > TScriptEngine::MaxStringLength) throw TScriptError("String is too long", At.Line, At.Col);
    // Copying long strings costs steps too, so building huge strings ends within the budget.
    Step(At.Line, At.Col, static_cast<int64_t>(S.size() / 64));
    return TValue::Str(std::move(S));
  }

  int Compare(const TValue& A, const TValue& B, const TExpr& At) {
    if (A.Kind != B.Kind) {
      throw TScriptError(std::string("Incompatible types: ") + KindName(A.Kind) + " and " + KindName(B.Kind),
                         At.Line, At.Col);
    }
    if (A.Kind == TKind::Str) {
      Step(At.Line, At.Col, static_cast<int64_t>(std::min(A.S.size(), B.S.size()) / 64));
      const int c = A.S.compare(B.S);
      return c < 0 ? -1 : c > 0;
    }
    return A.I < B.I ? -1 : A.I > B.I;
  }

  TValue Eval(const TExpr& E, std::vector<TCell>& Frame) {
    switch (E.Kind) {
      // Copying a long string costs steps like building one.
      case TExprKind::Literal:
        if (E.Lit.S.size() >= 64) Step(E.Line, E.Col, static_cast<int64_t>(E.Lit.S.size() / 64));
        return E.Lit;
      case TExprKind::Var: {
        const TCell& c = Cell(E, Frame);
        if (c.V.S.size() >= 64) Step(E.Line, E.Col, static_cast<int64_t>(c.V.S.size() / 64));
        return c.V;
      }
      case TExprKind::Index: {
        const TValue s = Eval(*E.A, Frame);
        const int64_t i = IntOf(Eval(*E.B, Frame), *E.B);
        const std::string& text = StrOf(s, *E.A);
        if (i < 1 || i > static_cast<int64_t>(text.size()))
          throw TScriptError("String index out of range", E.Line, E.Col);
        return TValue::Str(std::string(1, text[static_cast<size_t>(i - 1)]));
      }
      case TExprKind::Unary: {
        const TValue v = Eval(*E.A, Frame);
        if (E.Op == TOp::Not) {
          if (v.Kind == TKind::Bool) return TValue::Bool(v.I == 0);
          return TValue::Int(~IntOf(v, *E.A));
        }
        const int64_t i = IntOf(v, *E.A);
        return TValue::Int(E.Op == TOp::Neg ? static_cast<int64_t>(0 - static_cast<uint64_t>(i)) : i);
      }
      case TExprKind::Binary: return Binary(E, Frame);
      case TExprKind::Cast: {
        const TValue v = Eval(*E.A, Frame);
        if (E.CastType == TType::Boolean) {
          if (v.Kind == TKind::Bool) return v;
          return TValue::Bool(IntOf(v, *E.A) != 0);
        }
        if (E.CastType == TType::String) return TValue::Str(StrOf(v, *E.A));
        if (v.Kind == TKind::Bool) return TValue::Int(v.I);
        if (v.Kind == TKind::Str && v.S.size() == 1) return TValue::Int(Wrap(E.CastType, static_cast<uint8_t>(v.S[0])));
        return TValue::Int(Wrap(E.CastType, IntOf(v, *E.A)));
      }
      case TExprKind::CallScript: return CallScript(E, Frame);
      case TExprKind::CallHost: return CallHost(E, Frame);
      case TExprKind::CallBuiltin: return Builtin(E, Frame);
      case TExprKind::ArrayCtor: throw TScriptError("Array not allowed here", E.Line, E.Col);
    }
    return {};
  }

  TValue Binary(const TExpr& E, std::vector<TCell>& Frame) {
    const TOp op = E.Op;
    TValue a = Eval(*E.A, Frame);
    // Boolean and/or stop early, as Pascal's short-circuit evaluation does.
    if (a.Kind == TKind::Bool && (op == TOp::And || op == TOp::Or)) {
      if (op == TOp::And && a.I == 0) return TValue::Bool(false);
      if (op == TOp::Or && a.I != 0) return TValue::Bool(true);
      TValue b = Eval(*E.B, Frame);
      if (b.Kind != TKind::Bool) throw TScriptError("Boolean expected", E.B->Line, E.B->Col);
      return b;
    }
    TValue b = Eval(*E.B, Frame);
    switch (op) {
      case TOp::Eq: return TValue::Bool(Compare(a, b, E) == 0);
      case TOp::Ne: return TValue::Bool(Compare(a, b, E) != 0);
      case TOp::Lt: return TValue::Bool(Compare(a, b, E) < 0);
      case TOp::Gt: return TValue::Bool(Compare(a, b, E) > 0);
      case TOp::Le: return TValue::Bool(Compare(a, b, E) <= 0);
      case TOp::Ge: return TValue::Bool(Compare(a, b, E) >= 0);
      default: break;
    }
    if (op == TOp::Add && (a.Kind == TKind::Str || b.Kind == TKind::Str)) {
      const std::string& x = StrOf(a, *E.A);
      const std::string& y = StrOf(b, *E.B);
      if (x.size() + y.size() > TScriptEngine::MaxStringLength) throw TScriptError("String is too long", E.Line, E.Col);
      return MakeStr(x + y, E);
    }
    if (a.Kind == TKind::Bool && b.Kind == TKind::Bool && op == TOp::Xor) return TValue::Bool(a.I != b.I);
    const uint64_t x = static_cast<uint64_t>(IntOf(a, *E.A));
    const uint64_t y = static_cast<uint64_t>(IntOf(b, *E.B));
    switch (op) {
      case TOp::Add: return TValue::Int(static_cast<int64_t>(x + y));
      case TOp::Sub: return TValue::Int(static_cast<int64_t>(x - y));
      case TOp::Mul: return TValue::Int(static_cast<int64_t>(x * y));
      case TOp::Div:
      case TOp::Mod: {
        const int64_t sx = static_cast<int64_t>(x), sy = static_cast<int64_t>(y);
        if (sy == 0) throw TScriptError("Division by zero", E.Line, E.Col);
        if (sy == -1) return TValue::Int(op == TOp::Div ? static_cast<int64_t>(0 - x) : 0);
        return TValue::Int(op == TOp::Div ? sx / sy : sx % sy);
      }
      case TOp::And: return TValue::Int(static_cast<int64_t>(x & y));
      case TOp::Or: return TValue::Int(static_cast<int64_t>(x | y));
      case TOp::Xor: return TValue::Int(static_cast<int64_t>(x ^ y));
      case TOp::Shl: return TValue::Int(y >= 64 ? 0 : static_cast<int64_t>(x << y));
      case TOp::Shr: return TValue::Int(y >= 64 ? 0 : static_cast<int64_t>(x >> y));
      default: break;
    }
    throw TScriptError("Operator not applicable", E.Line, E.Col);
  }

  // Value arguments are converted to the parameter's type; var arguments refer to the caller's
  // variable, whose type must be the parameter's kind (integer, Boolean or String).
  void BindArgs(const TSignature& Sig, const TExpr& E, std::vector<TCell>& Frame, TCell* Callee) {
    for (size_t i = 0; i < Sig.Params.size(); ++i) {
      const TParam& p = Sig.Params[i];
      const TExpr& arg = *E.Args[i];
      TCell& c = Callee[i];
      c.Type = p.Type;
      if (p.ByRef) {
        TCell& target = Cell(arg, Frame);
        const bool sameKind = IsIntegerType(p.Type) ? IsIntegerType(target.Type) : p.Type == target.Type;
        if (!sameKind) throw TScriptError("Types of actual and formal var parameters must be identical", arg.Line, arg.Col);
        c.Ref = &target;
      } else {
        TScriptEngine::SetCell(c, Eval(arg, Frame), arg.Line, arg.Col);
      }
    }
  }

  TValue CallScript(const TExpr& E, std::vector<TCell>& Frame) {
    TFunc& f = *E.Func;
    std::vector<TCell> callee(f.FrameTypes.size());
    for (size_t i = f.Sig.Params.size(); i < callee.size(); ++i) {
      callee[i].Type = f.FrameTypes[i];
      callee[i].V = Zero(f.FrameTypes[i]);
    }
    BindArgs(f.Sig, E, Frame, callee.data());
    TValue r = Call(f, callee);
    if (!f.Sig.IsFunction) return {};
    return r;
  }

  TValue CallHost(const TExpr& E, std::vector<TCell>& Frame) {
    const THostEntry& h = *E.Host;
    // Host routines take few parameters: their cells live on the stack.
    constexpr size_t Small = 4;
    const size_t n = h.Sig.Params.size();
    TCell small[Small];
    TCell* smallArgs[Small];
    std::vector<TCell> big;
    std::vector<TCell*> bigArgs;
    TCell* cells = small;
    TCell** args = smallArgs;
    if (n > Small) {
      big.resize(n);
      bigArgs.resize(n);
      cells = big.data();
      args = bigArgs.data();
    }
    BindArgs(h.Sig, E, Frame, cells);
    for (size_t i = 0; i < n; ++i) args[i] = &cells[i];
    TValue r = h.Routine(E.Self, std::span<TCell* const>(args, n));
    // The host's var arguments were stored through the cells: their targets hold them.
    if (!h.Sig.IsFunction) return {};
    TCell out;
    out.Type = h.Sig.Result;
    TScriptEngine::SetCell(out, r, E.Line, E.Col);
    return out.V;
  }

  static TValue Zero(TType T) {
    if (T == TType::Boolean) return TValue::Bool(false);
    if (T == TType::String) return TValue::Str({});
    return TValue::Int(0);
  }

  static bool ParseInt(const std::string& Text, int64_t& Out) {
    size_t i = 0;
    while (i < Text.size() && (Text[i] == ' ' || Text[i] == '\t')) ++i;
    bool neg = false;
    if (i < Text.size() && (Text[i] == '-' || Text[i] == '+')) neg = Text[i++] == '-';
    int base = 10;
    if (i < Text.size() && Text[i] == '$') {
      base = 16;
      ++i;
    } else if (i + 1 < Text.size() && Text[i] == '0' && (Text[i + 1] == 'x' || Text[i + 1] == 'X')) {
      base = 16;
      i += 2;
    }
    if (i >= Text.size()) return false;
    int64_t v = 0;
    for (; i < Text.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(Text[i]);
      int d;
      if (std::isdigit(c)) d = c - '0';
      else if (base == 16 && std::isxdigit(c)) d = std::tolower(c) - 'a' + 10;
      else return false;
      v = v * base + d;
      if (v > 0xFFFFFFFFLL) return false;
    }
    if (base == 16 && !neg) v = static_cast<int32_t>(static_cast<uint32_t>(v));
    else if (neg) v = -v;
    if (v < INT32_MIN || v > INT32_MAX) return false;
    Out = v;
    return true;
  }

  // ASCII letters only; the second byte of a double-byte character is left alone.
  static std::string ChangeCase(const std::string& S, bool Upper) {
    std::string out = S;
    for (size_t i = 0; i < out.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(out[i]);
      if (IsLeadByte(c)) {
        ++i;
        continue;
      }
      out[i] = static_cast<char>(Upper ? std::toupper(c) : std::tolower(c));
    }
    return out;
  }

  static std::string Hex(uint64_t V, int64_t Digits) {
    static const char* const D = "0123456789ABCDEF";
    std::string out;
    do {
      out.insert(out.begin(), D[V & 15]);
      V >>= 4;
    } while (V);
    Digits = std::min<int64_t>(Digits, 64);
    while (static_cast<int64_t>(out.size()) < Digits) out.insert(out.begin(), '0');
    return out;
  }

  TValue Format(const TExpr& E, std::vector<TCell>& Frame) {
    const std::string fmt = StrOf(Eval(*E.Args[0], Frame), *E.Args[0]);
    std::vector<TValue> args;
    for (const auto& a : E.Args[1]->Args) args.push_back(Eval(*a, Frame));
    std::string out;
    size_t next = 0;
    auto bad = [&]() -> TScriptError {
      return TScriptError("Format '" + fmt.substr(0, 64) + "' invalid or incompatible with argument", E.Line, E.Col);
    };
    for (size_t i = 0; i < fmt.size(); ++i) {
      if (fmt[i] != '%') {
        out += fmt[i];
        continue;
      }
      if (++i >= fmt.size()) throw bad();
      if (fmt[i] == '%') {
        out += '%';
        continue;
      }
      bool left = false;
      if (fmt[i] == '-') {
        left = true;
        ++i;
      }
      int width = 0, prec = -1;
      // Widths and precisions beyond the longest string are taken as that length.
      constexpr int Cap = static_cast<int>(TScriptEngine::MaxStringLength) + 1;
      while (i < fmt.size() && std::isdigit(static_cast<unsigned char>(fmt[i])))
        width = std::min(width * 10 + (fmt[i++] - '0'), Cap);
      if (i < fmt.size() && fmt[i] == '.') {
        prec = 0;
        ++i;
        while (i < fmt.size() && std::isdigit(static_cast<unsigned char>(fmt[i])))
          prec = std::min(prec * 10 + (fmt[i++] - '0'), Cap);
      }
      if (i >= fmt.size() || next >= args.size()) throw bad();
      const char type = static_cast<char>(std::tolower(static_cast<unsigned char>(fmt[i])));
      const TValue& v = args[next++];
      std::string piece;
      if (type == 'd' || type == 'u' || type == 'x') {
        if (v.Kind != TKind::Int) throw bad();
        if (type == 'd') piece = std::to_string(v.I);
        else if (type == 'u') piece = std::to_string(v.I < 0 && v.I >= INT32_MIN ? static_cast<uint32_t>(v.I) : static_cast<uint64_t>(v.I));
        else piece = Hex(v.I < 0 && v.I >= INT32_MIN ? static_cast<uint32_t>(v.I) : static_cast<uint64_t>(v.I), 0);
        if (prec > 0) {
          const bool neg = !piece.empty() && piece[0] == '-';
          std::string digits = neg ? piece.substr(1) : piece;
          while (static_cast<int>(digits.size()) < prec) digits.insert(digits.begin(), '0');
          piece = (neg ? "-" : "") + digits;
        }
      } else if (type == 's') {
        if (v.Kind != TKind::Str) throw bad();
        piece = prec >= 0 && static_cast<size_t>(prec) < v.S.size() ? v.S.substr(0, static_cast<size_t>(prec)) : v.S;
      } else {
        throw bad();
      }
      if (static_cast<int64_t>(out.size()) + std::max<int64_t>(width, static_cast<int64_t>(piece.size())) >
          static_cast<int64_t>(TScriptEngine::MaxStringLength))
        throw TScriptError("String is too long", E.Line, E.Col);
      if (static_cast<int>(piece.size()) < width) {
        const std::string pad(static_cast<size_t>(width) - piece.size(), ' ');
        piece = left ? piece + pad : pad + piece;
      }
      if (out.size() + piece.size() > TScriptEngine::MaxStringLength) throw TScriptError("String is too long", E.Line, E.Col);
      out += piece;
    }
    return MakeStr(std::move(out), E);
  }

  TValue Builtin(const TExpr& E, std::vector<TCell>& Frame) {
    auto arg = [&](size_t i) { return Eval(*E.Args[i], Frame); };
    switch (E.Builtin) {
      case TBuiltin::IntToStr: return TValue::Str(std::to_string(IntOf(arg(0), *E.Args[0])));
      case TBuiltin::IntToHex: {
        const int64_t v = IntOf(arg(0), *E.Args[0]);
        const int64_t digits = IntOf(arg(1), *E.Args[1]);
        // A negative Integer shows its 32-bit pattern.
        return TValue::Str(Hex(v < 0 && v >= INT32_MIN ? static_cast<uint32_t>(v) : static_cast<uint64_t>(v), digits));
      }
      case TBuiltin::StrToInt: {
        const std::string s = StrOf(arg(0), *E.Args[0]);
        int64_t v;
        if (!ParseInt(s, v)) throw TScriptError("'" + s.substr(0, 64) + "' is not a valid integer value", E.Line, E.Col);
        return TValue::Int(v);
      }
      case TBuiltin::StrToIntDef: {
        const std::string s = StrOf(arg(0), *E.Args[0]);
        const int64_t def = IntOf(arg(1), *E.Args[1]);
        int64_t v;
        return TValue::Int(ParseInt(s, v) ? v : def);
      }
      case TBuiltin::Chr: return TValue::Str(std::string(1, static_cast<char>(IntOf(arg(0), *E.Args[0]) & 0xFF)));
      case TBuiltin::Ord: {
        const TValue v = arg(0);
        if (v.Kind == TKind::Bool || v.Kind == TKind::Int) return TValue::Int(v.I);
        if (v.Kind == TKind::Str && v.S.size() == 1) return TValue::Int(static_cast<uint8_t>(v.S[0]));
        throw TScriptError("Ordinal type required", E.Args[0]->Line, E.Args[0]->Col);
      }
      case TBuiltin::Length: return TValue::Int(static_cast<int64_t>(StrOf(arg(0), *E.Args[0]).size()));
      case TBuiltin::Copy: {
        const TValue s = arg(0);
        const std::string& text = StrOf(s, *E.Args[0]);
        int64_t index = IntOf(arg(1), *E.Args[1]);
        int64_t count = IntOf(arg(2), *E.Args[2]);
        if (index < 1) index = 1;
        const int64_t size = static_cast<int64_t>(text.size());
        if (index > size || count <= 0) return TValue::Str({});
        count = std::min(count, size - index + 1);
        return MakeStr(text.substr(static_cast<size_t>(index - 1), static_cast<size_t>(count)), E);
      }
      case TBuiltin::Pos: {
        const TValue sub = arg(0);
        const TValue s = arg(1);
        const std::string& needle = StrOf(sub, *E.Args[0]);
        const std::string& hay = StrOf(s, *E.Args[1]);
        Step(E.Line, E.Col, static_cast<int64_t>(hay.size() / 64));
        if (needle.empty()) return TValue::Int(0);
        const size_t at = hay.find(needle);
        return TValue::Int(at == std::string::npos ? 0 : static_cast<int64_t>(at) + 1);
      }
      case TBuiltin::UpperCase:
      case TBuiltin::LowerCase: {
        const TValue s = arg(0);
        return MakeStr(ChangeCase(StrOf(s, *E.Args[0]), E.Builtin == TBuiltin::UpperCase), E);
      }
      case TBuiltin::Trim: {
        const TValue s = arg(0);
        const std::string& text = StrOf(s, *E.Args[0]);
        size_t a = 0, b = text.size();
        while (a < b && static_cast<unsigned char>(text[a]) <= ' ') ++a;
        while (b > a && static_cast<unsigned char>(text[b - 1]) <= ' ') --b;
        return MakeStr(text.substr(a, b - a), E);
      }
      case TBuiltin::Inc:
      case TBuiltin::Dec: {
        TCell& c = Cell(*E.Args[0], Frame);
        if (!IsIntegerType(c.Type)) throw TScriptError("Ordinal variable expected", E.Args[0]->Line, E.Args[0]->Col);
        const int64_t by = E.Args.size() > 1 ? IntOf(arg(1), *E.Args[1]) : 1;
        const uint64_t v = static_cast<uint64_t>(c.V.I);
        TScriptEngine::SetCell(c, TValue::Int(static_cast<int64_t>(E.Builtin == TBuiltin::Inc ? v + static_cast<uint64_t>(by) : v - static_cast<uint64_t>(by))));
        return {};
      }
      case TBuiltin::Format: return Format(E, Frame);
    }
    return {};
  }

private:
  TProgram& P;
  int64_t Budget;
  int Depth = 0;
  int Cost = 0;
};

}  // namespace

// ---- the engine

TScriptEngine::TScriptEngine() : Regs(std::make_unique<TRegistrations>()) {}
TScriptEngine::~TScriptEngine() = default;

void TScriptEngine::SetCell(TCell& Cell, const TValue& V, int Line, int Col) {
  TCell& c = Cell.Target();
  if (c.Type == TType::Boolean) {
    if (V.Kind != TKind::Bool) throw TScriptError(std::string("Incompatible types: Boolean and ") + KindName(V.Kind), Line, Col);
    c.V = V;
  } else if (c.Type == TType::String) {
    if (V.Kind != TKind::Str) throw TScriptError(std::string("Incompatible types: String and ") + KindName(V.Kind), Line, Col);
    c.V = V;
  } else {
    if (V.Kind != TKind::Int) throw TScriptError(std::string("Incompatible types: Integer and ") + KindName(V.Kind), Line, Col);
    c.V.Kind = TKind::Int;
    c.V.I = Wrap(c.Type, V.I);
  }
}

void TScriptEngine::Reset() {
  Namespaces.clear();
  Modules.clear();
  HostVars.clear();
  Program.reset();
  LastName.clear();
  LastFunc = nullptr;
  Regs = std::make_unique<TRegistrations>();
  LastError.clear();
  StepsUsed = 0;
}

static std::string Lower(std::string S) {
  for (char& c : S) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return S;
}

int32_t TScriptEngine::RegisterNamespace(const std::string& Name) {
  Namespaces.push_back(Lower(Name));
  return static_cast<int32_t>(Namespaces.size()) - 1;
}

void TScriptEngine::AddModule(const std::string& Name, const std::string& Language) {
  Modules.push_back({Name, Language, {}});
}

void TScriptEngine::AddCode(const std::string& Module, const std::string& Text) {
  for (TModule& m : Modules)
    if (m.Name == Module) m.Source += Text;
}

void TScriptEngine::AddCodeFromFile(const std::string& Module, const std::string& FileName) {
  std::ifstream in(FileName, std::ios::binary);
  if (!in) return;
  std::string text;
  char buf[65536];
  while (in && text.size() <= MaxSourceBytes) {
    in.read(buf, sizeof buf);
    text.append(buf, static_cast<size_t>(in.gcount()));
  }
  // A source too large to be a script is kept too large, so compiling refuses it.
  AddCode(Module, text);
}

void TScriptEngine::RegisterVariable(const std::string& Name, const std::string& TypeName, void* Address) {
  TType type;
  if (!TypeByName(Lower(TypeName), type) || !Address) return;
  if (type != TType::String && type != TType::Integer && type != TType::Cardinal) return;
  HostVars.push_back({Lower(Name), type, Address});
}

void TScriptEngine::RegisterRoutine(const std::string& Declaration, THostRoutine Routine, int32_t NamespaceId) {
  Regs->Routines.push_back({ParseDeclaration(Declaration), std::move(Routine), NamespaceId, {}});
}

void TScriptEngine::RegisterObject(const std::string& Name, const std::string& ClassName, void* Object) {
  Regs->Objects.push_back({Lower(Name), ClassName, Object});
}

void TScriptEngine::RegisterMethod(const std::string& ClassName, const std::string& Declaration,
                                   THostRoutine Routine) {
  Regs->Methods.push_back({ParseDeclaration(Declaration), std::move(Routine), -1, ClassName});
}

void TScriptEngine::LoadHostVars() {
  for (size_t i = 0; i < HostVars.size(); ++i) {
    TCell& c = Program->Globals[static_cast<size_t>(Program->HostSlots[i])];
    const THostVar& h = HostVars[i];
    // Assigned in place: a string keeps its buffer from call to call.
    c.V.Kind = h.Type == TType::String ? TKind::Str : TKind::Int;
    if (h.Type == TType::String) {
      const std::string& host = *static_cast<const std::string*>(h.Address);
      if (c.V.S != host) c.V.S.assign(host);
    }
    else if (h.Type == TType::Integer) c.V.I = *static_cast<int32_t*>(h.Address);
    else c.V.I = *static_cast<uint32_t*>(h.Address);
  }
}

void TScriptEngine::StoreHostVars() {
  for (size_t i = 0; i < HostVars.size(); ++i) {
    const TCell& c = Program->Globals[static_cast<size_t>(Program->HostSlots[i])];
    const THostVar& h = HostVars[i];
    if (h.Type == TType::String) {
      std::string& host = *static_cast<std::string*>(h.Address);
      if (host != c.V.S) host.assign(c.V.S);
    }
    else if (h.Type == TType::Integer) *static_cast<int32_t*>(h.Address) = static_cast<int32_t>(c.V.I);
    else *static_cast<uint32_t*>(h.Address) = static_cast<uint32_t>(c.V.I);
  }
}

bool TScriptEngine::Compile() {
  Program.reset();
  LastName.clear();
  LastFunc = nullptr;
  LastError.clear();
  try {
    if (Modules.empty()) throw TScriptError("No module to compile", 0, 0);
    std::string source;
    for (const TModule& m : Modules) {
      if (Lower(m.Language) != "paxpascal") throw TScriptError("Unknown language " + m.Language, 0, 0);
      source += m.Source;
    }
    if (source.size() > MaxSourceBytes) throw TScriptError("Script is too large", 0, 0);
    std::vector<THostVarDecl> vars;
    for (const THostVar& h : HostVars) vars.push_back({h.Name, h.Type});
    auto program = std::make_unique<TProgram>();
    ParseProgram(source, *Regs, Namespaces, vars, *program);
    Program = std::move(program);
    if (Program->HasMain) {
      // The main block runs once, when the script is compiled.
      LoadHostVars();
      TRun run(*Program, StepBudget);
      std::vector<TCell> frame;
      struct TStore {
        TScriptEngine& E;
        ~TStore() { E.StoreHostVars(); }
      } store{*this};
      run.ExecList(Program->Main, frame);
    }
    return true;
  } catch (const TScriptError& e) {
    LastError = e.what();
    Program.reset();
    return false;
  }
}

bool TScriptEngine::HasFunction(const std::string& Name) const {
  if (!Program) return false;
  const std::string n = Lower(Name);
  for (const auto& f : Program->Funcs)
    if (f->Sig.Name == n) return f->Sig.Params.empty();
  return false;
}

TValue TScriptEngine::CallFunction(const std::string& Name) {
  StepsUsed = 0;
  TFunc* func = nullptr;
  if (Program && Name == LastName) {
    func = LastFunc;  // the host calls the same few functions over and over
  } else if (Program) {
    const std::string n = Lower(Name);
    for (const auto& f : Program->Funcs)
      if (f->Sig.Name == n && f->Sig.Params.empty()) func = f.get();
    LastName = Name;
    LastFunc = func;
  }
  if (!func) throw TScriptError("Function " + Name + " is not found!", 0, 0);
  LoadHostVars();
  TRun run(*Program, StepBudget);
  std::vector<TCell> frame(func->FrameTypes.size());
  for (size_t i = 0; i < frame.size(); ++i) {
    frame[i].Type = func->FrameTypes[i];
    frame[i].V = func->FrameTypes[i] == TType::Boolean ? TValue::Bool(false)
                 : func->FrameTypes[i] == TType::String ? TValue::Str({}) : TValue::Int(0);
  }
  struct TFinish {
    TScriptEngine& E;
    TRun& R;
    ~TFinish() {
      E.StepsUsed = R.Steps;
      E.StoreHostVars();
    }
  } finish{*this, run};
  return run.Call(*func, frame);
}

void ParseOnly(const std::string& Source) {
  TRegistrations regs;
  TProgram program;
  ParseProgram(Source, regs, {}, {}, program);
}

}  // namespace script
