// The parser: tokens to the trees of ast.h, names resolved while parsing (variables and
// constants must be declared before use, as in Pascal; a routine may be called before its body,
// and calls are linked once the whole script is read).
#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "recognition/script/ast.h"

namespace script {

TOp OpOf(const std::string& Text, bool Unary) {
  if (Unary) return Text == "not" ? TOp::Not : Text == "-" ? TOp::Neg : Text == "+" ? TOp::Plus : TOp::None;
  static const std::map<std::string, TOp> Ops = {
      {"=", TOp::Eq},   {"<>", TOp::Ne},   {"<", TOp::Lt},    {">", TOp::Gt},   {"<=", TOp::Le},
      {">=", TOp::Ge},  {"+", TOp::Add},   {"-", TOp::Sub},   {"or", TOp::Or},  {"xor", TOp::Xor},
      {"*", TOp::Mul},  {"div", TOp::Div}, {"mod", TOp::Mod}, {"and", TOp::And}, {"shl", TOp::Shl},
      {"shr", TOp::Shr},
  };
  auto it = Ops.find(Text);
  return it == Ops.end() ? TOp::None : it->second;
}

bool TypeByName(const std::string& Name, TType& Type) {
  static const std::map<std::string, TType> Types = {
      {"integer", TType::Integer},   {"longint", TType::Integer},   {"cardinal", TType::Cardinal},
      {"longword", TType::Cardinal}, {"dword", TType::Cardinal},    {"word", TType::Word},
      {"byte", TType::Byte},         {"smallint", TType::SmallInt}, {"shortint", TType::ShortInt},
      {"int64", TType::Int64},       {"boolean", TType::Boolean},   {"string", TType::String},
      {"ansistring", TType::String}, {"char", TType::String},
  };
  auto it = Types.find(Name);
  if (it == Types.end()) return false;
  Type = it->second;
  return true;
}

namespace {

const std::set<std::string> Keywords = {
    "and", "begin", "break", "case", "const", "continue", "div", "do", "downto", "else", "end",
    "exit", "for", "forward", "function", "if", "mod", "not", "of", "or", "procedure",
    "program", "repeat", "shl", "shr", "then", "to", "until", "var", "while", "xor"};

const std::map<std::string, TBuiltin> Builtins = {
    {"inttostr", TBuiltin::IntToStr},       {"inttohex", TBuiltin::IntToHex},
    {"strtoint", TBuiltin::StrToInt},       {"strtointdef", TBuiltin::StrToIntDef},
    {"chr", TBuiltin::Chr},                 {"ord", TBuiltin::Ord},
    {"length", TBuiltin::Length},           {"copy", TBuiltin::Copy},
    {"pos", TBuiltin::Pos},                 {"uppercase", TBuiltin::UpperCase},
    {"lowercase", TBuiltin::LowerCase},     {"trim", TBuiltin::Trim},
    {"inc", TBuiltin::Inc},                 {"dec", TBuiltin::Dec},
    {"format", TBuiltin::Format},
};

// Deepest nesting of statements and expressions the parser accepts: the evaluator walks the
// tree recursively, so the depth of the tree bounds its use of the machine stack.
constexpr int MaxNesting = 64;
// Tallest expression tree (a long chain such as 1+1+...+1 nests without nesting in the text).
constexpr int MaxHeight = 128;

class TParser {
public:
  TParser(std::vector<TToken> Tokens, const TRegistrations* Regs,
          const std::vector<std::string>* Namespaces)
      : T(std::move(Tokens)), Regs(Regs), Namespaces(Namespaces) {}

  void ParseProgram(const std::vector<THostVarDecl>& HostVars, TProgram& Out) {
    P = &Out;
    for (const THostVarDecl& h : HostVars) {
      Globals[h.Name] = static_cast<int>(Out.GlobalTypes.size());
      Out.HostSlots.push_back(static_cast<int>(Out.GlobalTypes.size()));
      Out.GlobalTypes.push_back(h.Type);
    }
    if (IsWord("program")) {
      Next();
      ExpectIdent();
      Expect(";");
    }
    for (;;) {
      if (IsWord("var")) {
        Next();
        ParseVars(Globals, Out.GlobalTypes);
      } else if (IsWord("const")) {
        Next();
        ParseConsts();
      } else if (IsWord("function") || IsWord("procedure")) {
        ParseRoutine();
      } else {
        break;
      }
    }
    if (IsWord("begin")) {
      Next();
      Out.HasMain = true;
      Out.Main = ParseStatements({"end"});
      Expect("end");
      if (IsSym(".")) Next();
    }
    if (Cur().Kind != TTokenKind::End) Fail("Declaration expected");
    // Link the calls of routines that were declared after their use.
    for (TExpr* call : Pending) {
      auto it = Funcs.find(call->CallName);
      if (it == Funcs.end()) throw TScriptError("Unknown identifier '" + call->CallName + "'", call->Line, call->Col);
      Link(*call, it->second);
    }
    for (const auto& f : Out.Funcs)
      if (!f->Defined) throw TScriptError("Unsatisfied forward declaration '" + f->Sig.Name + "'", f->Line, f->Col);
    Out.Globals.resize(Out.GlobalTypes.size());
    for (size_t i = 0; i < Out.GlobalTypes.size(); ++i) {
      Out.Globals[i].Type = Out.GlobalTypes[i];
      Out.Globals[i].V = ZeroOf(Out.GlobalTypes[i]);
    }
  }

  TSignature ParseDeclarationText() {
    TSignature sig = ParseHeading();
    if (IsSym(";")) Next();
    if (Cur().Kind != TTokenKind::End) Fail("Unexpected text after the declaration");
    return sig;
  }

  static TValue ZeroOf(TType Type) {
    if (Type == TType::Boolean) return TValue::Bool(false);
    if (Type == TType::String) return TValue::Str({});
    return TValue::Int(0);
  }

private:
  // ---- tokens
  const TToken& Cur() const { return T[Pos]; }
  void Next() {
    if (Pos + 1 < T.size()) ++Pos;
  }
  bool IsWord(const char* W) const { return Cur().Kind == TTokenKind::Ident && Cur().Text == W; }
  bool IsSym(const char* S) const { return Cur().Kind == TTokenKind::Sym && Cur().Text == S; }
  [[noreturn]] void Fail(const std::string& Text) const { throw TScriptError(Text, Cur().Line, Cur().Col); }
  void Expect(const char* What) {
    const bool keyword = std::isalpha(static_cast<unsigned char>(What[0]));
    if (keyword ? !IsWord(What) : !IsSym(What)) Fail(std::string("'") + What + "' expected");
    Next();
  }
  std::string ExpectIdent() {
    if (Cur().Kind != TTokenKind::Ident || Keywords.count(Cur().Text)) Fail("Identifier expected");
    std::string name = Cur().Text;
    Next();
    return name;
  }
  TType ExpectType() {
    TType type;
    if (Cur().Kind != TTokenKind::Ident || !TypeByName(Cur().Text, type)) Fail("Type name expected");
    Next();
    return type;
  }

  struct TNest {
    explicit TNest(TParser& Parser) : Parser(Parser) {
      if (++Parser.Depth > MaxNesting) Parser.Fail("Nesting is too deep");
      Parser.MaxDepthSeen = std::max(Parser.MaxDepthSeen, Parser.Depth);
    }
    ~TNest() { --Parser.Depth; }
    TParser& Parser;
  };

  // ---- declarations
  void ParseVars(std::map<std::string, int>& Names, std::vector<TType>& Types) {
    do {
      std::vector<std::pair<std::string, TToken>> names;
      for (;;) {
        const TToken at = Cur();
        names.emplace_back(ExpectIdent(), at);
        if (!IsSym(",")) break;
        Next();
      }
      Expect(":");
      const TType type = ExpectType();
      Expect(";");
      for (auto& [name, at] : names) {
        if (Names.count(name)) throw TScriptError("Identifier redeclared: '" + name + "'", at.Line, at.Col);
        Names[name] = static_cast<int>(Types.size());
        Types.push_back(type);
      }
    } while (Cur().Kind == TTokenKind::Ident && !Keywords.count(Cur().Text));
  }

  void ParseConsts() {
    do {
      const TToken at = Cur();
      const std::string name = ExpectIdent();
      Expect("=");
      bool negative = false;
      if (IsSym("-")) {
        negative = true;
        Next();
      }
      TValue v;
      if (Cur().Kind == TTokenKind::Int) {
        v = TValue::Int(negative ? -Cur().Int : Cur().Int);
      } else if (!negative && Cur().Kind == TTokenKind::Str) {
        v = TValue::Str(Cur().Text);
      } else if (!negative && (IsWord("true") || IsWord("false"))) {
        v = TValue::Bool(IsWord("true"));
      } else {
        Fail("Constant expected");
      }
      Next();
      Expect(";");
      if (Consts.count(name) || Globals.count(name)) throw TScriptError("Identifier redeclared: '" + name + "'", at.Line, at.Col);
      Consts[name] = v;
    } while (Cur().Kind == TTokenKind::Ident && !Keywords.count(Cur().Text));
  }

  TSignature ParseHeading() {
    TSignature sig;
    sig.IsFunction = IsWord("function");
    if (!sig.IsFunction && !IsWord("procedure")) Fail("'function' or 'procedure' expected");
    Next();
    sig.Name = ExpectIdent();
    if (IsSym("(")) {
      Next();
      if (!IsSym(")")) {
        for (;;) {
          bool byRef = false;
          if (IsWord("var")) {
            byRef = true;
            Next();
          } else if (IsWord("const")) {
            Next();
          }
          std::vector<std::string> names{ExpectIdent()};
          while (IsSym(",")) {
            Next();
            names.push_back(ExpectIdent());
          }
          Expect(":");
          const TType type = ExpectType();
          for (auto& n : names) sig.Params.push_back({n, type, byRef});
          if (!IsSym(";")) break;
          Next();
        }
      }
      Expect(")");
    }
    if (sig.IsFunction) {
      Expect(":");
      sig.Result = ExpectType();
    }
    return sig;
  }

  void ParseRoutine() {
    const TToken at = Cur();
    TSignature sig = ParseHeading();
    Expect(";");
    if (sig.Params.size() > 64) throw TScriptError("Too many parameters", at.Line, at.Col);
    TFunc* f = nullptr;
    auto it = Funcs.find(sig.Name);
    if (it != Funcs.end()) {
      f = it->second;
      if (f->Defined) throw TScriptError("Identifier redeclared: '" + sig.Name + "'", at.Line, at.Col);
      if (!SameSignature(f->Sig, sig)) throw TScriptError("Declaration of '" + sig.Name + "' differs from its forward declaration", at.Line, at.Col);
    } else {
      if (Globals.count(sig.Name) || Consts.count(sig.Name)) throw TScriptError("Identifier redeclared: '" + sig.Name + "'", at.Line, at.Col);
      P->Funcs.push_back(std::make_unique<TFunc>());
      f = P->Funcs.back().get();
      f->Sig = sig;
      f->Line = at.Line;
      f->Col = at.Col;
      Funcs[sig.Name] = f;
    }
    if (IsWord("forward")) {
      Next();
      Expect(";");
      return;
    }
    // Frame: parameters, the result, the locals. Constants declared inside the routine are
    // its own.
    const std::map<std::string, TValue> outerConsts = Consts;
    Locals.clear();
    f->FrameTypes.clear();
    for (const TParam& p : sig.Params) {
      if (Locals.count(p.Name)) throw TScriptError("Identifier redeclared: '" + p.Name + "'", at.Line, at.Col);
      Locals[p.Name] = static_cast<int>(f->FrameTypes.size());
      f->FrameTypes.push_back(p.Type);
    }
    f->ResultSlot = -1;
    if (sig.IsFunction) {
      f->ResultSlot = static_cast<int>(f->FrameTypes.size());
      f->FrameTypes.push_back(sig.Result);
    }
    while (IsWord("var") || IsWord("const")) {
      const bool isVar = IsWord("var");
      Next();
      if (isVar) {
        ParseVars(Locals, f->FrameTypes);
      } else {
        ParseConsts();
      }
    }
    if (IsWord("function") || IsWord("procedure")) Fail("Nested routines are not supported");
    Current = f;
    f->Defined = true;
    MaxDepthSeen = Depth;
    MaxHeightSeen = 0;
    Expect("begin");
    f->Body = ParseStatements({"end"});
    f->Cost = MaxDepthSeen + MaxHeightSeen + 2;
    Expect("end");
    Expect(";");
    Current = nullptr;
    Locals.clear();
    Consts = outerConsts;
  }

  static bool SameSignature(const TSignature& A, const TSignature& B) {
    if (A.IsFunction != B.IsFunction || A.Result != B.Result || A.Params.size() != B.Params.size()) return false;
    for (size_t i = 0; i < A.Params.size(); ++i)
      if (A.Params[i].Type != B.Params[i].Type || A.Params[i].ByRef != B.Params[i].ByRef) return false;
    return true;
  }

  // ---- statements
  std::vector<std::unique_ptr<TStmt>> ParseStatements(std::initializer_list<const char*> Ends) {
    std::vector<std::unique_ptr<TStmt>> out;
    for (;;) {
      out.push_back(ParseStatement());
      if (IsSym(";")) {
        Next();
        continue;
      }
      for (const char* e : Ends)
        if (IsWord(e)) return out;
      Fail("';' expected");
    }
  }

  std::unique_ptr<TStmt> ParseStatement() {
    TNest nest(*this);
    auto s = std::make_unique<TStmt>();
    s->Line = Cur().Line;
    s->Col = Cur().Col;
    if (IsWord("begin")) {
      Next();
      s->Kind = TStmtKind::Block;
      s->Body = ParseStatements({"end"});
      Expect("end");
    } else if (IsWord("if")) {
      Next();
      s->Kind = TStmtKind::If;
      s->E = ParseExpr();
      Expect("then");
      s->Then = ParseStatement();
      if (IsWord("else")) {
        Next();
        s->Else = ParseStatement();
      }
    } else if (IsWord("while")) {
      Next();
      s->Kind = TStmtKind::While;
      s->E = ParseExpr();
      Expect("do");
      ++Loops;
      s->Then = ParseStatement();
      --Loops;
    } else if (IsWord("repeat")) {
      Next();
      s->Kind = TStmtKind::Repeat;
      ++Loops;
      s->Body = ParseStatements({"until"});
      --Loops;
      Expect("until");
      s->E = ParseExpr();
    } else if (IsWord("for")) {
      Next();
      s->Kind = TStmtKind::For;
      s->Target = ParseVariable(false);
      Expect(":=");
      s->E = ParseExpr();
      if (IsWord("downto")) {
        s->Down = true;
      } else if (!IsWord("to")) {
        Fail("'to' or 'downto' expected");
      }
      Next();
      s->E2 = ParseExpr();
      Expect("do");
      ++Loops;
      s->Then = ParseStatement();
      --Loops;
    } else if (IsWord("case")) {
      Next();
      s->Kind = TStmtKind::Case;
      s->E = ParseExpr();
      Expect("of");
      while (!IsWord("else") && !IsWord("end")) {
        TCaseArm arm;
        for (;;) {
          auto low = ParseExpr();
          std::unique_ptr<TExpr> high;
          if (IsSym("..")) {
            Next();
            high = ParseExpr();
          }
          arm.Labels.emplace_back(std::move(low), std::move(high));
          if (!IsSym(",")) break;
          Next();
        }
        Expect(":");
        arm.Body = ParseStatement();
        s->Arms.push_back(std::move(arm));
        if (!IsSym(";")) break;
        Next();
      }
      if (IsWord("else")) {
        Next();
        s->HasElse = true;
        s->Body = ParseStatements({"end"});
      }
      Expect("end");
    } else if (IsWord("exit")) {
      Next();
      s->Kind = TStmtKind::Exit;
    } else if (IsWord("break") || IsWord("continue")) {
      if (Loops == 0) Fail("'" + Cur().Text + "' outside a loop");
      s->Kind = IsWord("break") ? TStmtKind::Break : TStmtKind::Continue;
      Next();
    } else if (Cur().Kind == TTokenKind::Ident && !Keywords.count(Cur().Text)) {
      // An assignment or a call.
      const bool assignsResult = Current && Current->Sig.IsFunction && Cur().Text == Current->Sig.Name &&
                                 T[Pos + 1].Kind == TTokenKind::Sym && T[Pos + 1].Text == ":=";
      if (assignsResult || IsAssignable()) {
        s->Kind = TStmtKind::Assign;
        if (assignsResult) {
          s->Target = ResultVar();
          Next();
        } else {
          s->Target = ParseVariable(true);
        }
        Expect(":=");
        s->E = ParseExpr();
      } else {
        s->Kind = TStmtKind::Call;
        s->E = ParsePrimary();
        if (s->E->Kind != TExprKind::CallScript && s->E->Kind != TExprKind::CallHost &&
            s->E->Kind != TExprKind::CallBuiltin)
          throw TScriptError("Statement expected", s->Line, s->Col);
        if (IsSym(":=")) Fail("Left side cannot be assigned to");
      }
    } else if (!IsSym(";") && !IsWord("end") && !IsWord("until") && !IsWord("else")) {
      Fail("Statement expected");
    }
    // else: the empty statement
    return s;
  }

  // True when the identifier at hand names a variable (or Result).
  bool IsAssignable() const {
    const std::string& n = Cur().Text;
    if (n == "result" && Current && Current->Sig.IsFunction) return true;
    return Locals.count(n) || Globals.count(n);
  }

  std::unique_ptr<TExpr> ResultVar() {
    auto e = std::make_unique<TExpr>();
    e->Kind = TExprKind::Var;
    e->Line = Cur().Line;
    e->Col = Cur().Col;
    e->Slot = TSlot::Local;
    e->Index = Current->ResultSlot;
    return e;
  }

  // A plain variable (for an assignment target, a for counter or a var argument).
  std::unique_ptr<TExpr> ParseVariable(bool AllowResult) {
    if (Cur().Kind != TTokenKind::Ident) Fail("Variable expected");
    const std::string& n = Cur().Text;
    if (AllowResult && n == "result" && Current && Current->Sig.IsFunction) {
      auto e = ResultVar();
      Next();
      return e;
    }
    auto e = std::make_unique<TExpr>();
    e->Kind = TExprKind::Var;
    e->Line = Cur().Line;
    e->Col = Cur().Col;
    if (auto it = Locals.find(n); it != Locals.end()) {
      e->Slot = TSlot::Local;
      e->Index = it->second;
    } else if (auto g = Globals.find(n); g != Globals.end()) {
      e->Slot = TSlot::Global;
      e->Index = g->second;
    } else {
      Fail("Variable expected");
    }
    Next();
    if (IsSym("[")) Fail("Assignment to a character of a string is not supported");
    return e;
  }

  // ---- expressions
  // Sets E's height from its children; too tall a tree is refused.
  void Grow(TExpr& E) {
    int h = 0;
    if (E.A) h = std::max(h, E.A->Height);
    if (E.B) h = std::max(h, E.B->Height);
    for (const auto& a : E.Args) h = std::max(h, a->Height);
    E.Height = h + 1;
    if (E.Height > MaxHeight) throw TScriptError("Expression is too complex", E.Line, E.Col);
    MaxHeightSeen = std::max(MaxHeightSeen, E.Height);
  }

  std::unique_ptr<TExpr> Binary(std::string Op, std::unique_ptr<TExpr> A, std::unique_ptr<TExpr> B,
                                const TToken& At) {
    auto e = std::make_unique<TExpr>();
    e->Kind = TExprKind::Binary;
    e->Line = At.Line;
    e->Col = At.Col;
    e->Op = OpOf(Op, false);
    e->A = std::move(A);
    e->B = std::move(B);
    Grow(*e);
    return e;
  }

  std::unique_ptr<TExpr> ParseExpr() {
    TNest nest(*this);
    auto left = ParseSimple();
    while (IsSym("=") || IsSym("<>") || IsSym("<") || IsSym(">") || IsSym("<=") || IsSym(">=")) {
      const TToken at = Cur();
      Next();
      left = Binary(at.Text, std::move(left), ParseSimple(), at);
    }
    return left;
  }

  std::unique_ptr<TExpr> ParseSimple() {
    auto left = ParseTerm();
    while (IsSym("+") || IsSym("-") || IsWord("or") || IsWord("xor")) {
      const TToken at = Cur();
      Next();
      left = Binary(at.Text, std::move(left), ParseTerm(), at);
    }
    return left;
  }

  std::unique_ptr<TExpr> ParseTerm() {
    auto left = ParseFactor();
    while (IsSym("*") || IsSym("/") || IsWord("div") || IsWord("mod") || IsWord("and") ||
           IsWord("shl") || IsWord("shr")) {
      const TToken at = Cur();
      if (at.Text == "/") Fail("Real division is not supported: use div");
      Next();
      left = Binary(at.Text, std::move(left), ParseFactor(), at);
    }
    return left;
  }

  std::unique_ptr<TExpr> ParseFactor() {
    if (IsWord("not") || IsSym("-") || IsSym("+")) {
      TNest nest(*this);
      auto e = std::make_unique<TExpr>();
      e->Kind = TExprKind::Unary;
      e->Line = Cur().Line;
      e->Col = Cur().Col;
      e->Op = OpOf(Cur().Text, true);
      Next();
      e->A = ParseFactor();
      Grow(*e);
      return e;
    }
    return ParsePrimary();
  }

  std::unique_ptr<TExpr> Literal(TValue V, const TToken& At) {
    auto e = std::make_unique<TExpr>();
    e->Kind = TExprKind::Literal;
    e->Line = At.Line;
    e->Col = At.Col;
    e->Lit = std::move(V);
    return e;
  }

  std::vector<std::unique_ptr<TExpr>> ParseArgs() {
    std::vector<std::unique_ptr<TExpr>> args;
    if (!IsSym("(")) return args;
    Next();
    if (!IsSym(")")) {
      for (;;) {
        if (IsSym("[")) {
          TNest nest(*this);
          auto arr = std::make_unique<TExpr>();
          arr->Kind = TExprKind::ArrayCtor;
          arr->Line = Cur().Line;
          arr->Col = Cur().Col;
          Next();
          if (!IsSym("]")) {
            for (;;) {
              arr->Args.push_back(ParseExpr());
              if (!IsSym(",")) break;
              Next();
            }
          }
          Expect("]");
          Grow(*arr);
          args.push_back(std::move(arr));
        } else {
          args.push_back(ParseExpr());
        }
        if (args.size() > 64) Fail("Too many arguments");
        if (!IsSym(",")) break;
        Next();
      }
    }
    Expect(")");
    return args;
  }

  // Checks the arguments of a call against a signature: count, and a variable for every var
  // parameter.
  static void CheckArgs(const TSignature& Sig, const TExpr& Call) {
    if (Call.Args.size() != Sig.Params.size())
      throw TScriptError("Wrong number of arguments for '" + Sig.Name + "'", Call.Line, Call.Col);
    for (size_t i = 0; i < Call.Args.size(); ++i) {
      if (Call.Args[i]->Kind == TExprKind::ArrayCtor)
        throw TScriptError("Array argument not allowed here", Call.Args[i]->Line, Call.Args[i]->Col);
      if (Sig.Params[i].ByRef && Call.Args[i]->Kind != TExprKind::Var)
        throw TScriptError("Variable required for var parameter '" + Sig.Params[i].Name + "'",
                           Call.Args[i]->Line, Call.Args[i]->Col);
    }
  }

  static void Link(TExpr& Call, TFunc* F) {
    Call.Func = F;
    CheckArgs(F->Sig, Call);
  }

  const THostEntry* FindRoutine(const std::string& Name, int32_t Namespace) const {
    if (!Regs) return nullptr;
    for (const THostEntry& r : Regs->Routines)
      if (r.Sig.Name == Name && (Namespace < 0 || r.Namespace == Namespace)) return &r;
    return nullptr;
  }

  std::unique_ptr<TExpr> HostCall(const THostEntry* Host, void* Self, const TToken& At) {
    auto e = std::make_unique<TExpr>();
    e->Kind = TExprKind::CallHost;
    e->Line = At.Line;
    e->Col = At.Col;
    e->Host = Host;
    e->Self = Self;
    e->Args = ParseArgs();
    CheckArgs(Host->Sig, *e);
    Grow(*e);
    return e;
  }

  std::unique_ptr<TExpr> ParsePrimary() {
    TNest nest(*this);
    const TToken at = Cur();
    std::unique_ptr<TExpr> e;
    if (at.Kind == TTokenKind::Int) {
      Next();
      e = Literal(TValue::Int(at.Int), at);
    } else if (at.Kind == TTokenKind::Str) {
      Next();
      e = Literal(TValue::Str(at.Text), at);
    } else if (IsSym("(")) {
      Next();
      e = ParseExpr();
      Expect(")");
    } else if (at.Kind == TTokenKind::Ident && !Keywords.count(at.Text)) {
      e = ParseName();
    } else {
      Fail("Expression expected");
    }
    // s[i]: one character of a string.
    while (IsSym("[")) {
      TNest more(*this);
      auto idx = std::make_unique<TExpr>();
      idx->Kind = TExprKind::Index;
      idx->Line = Cur().Line;
      idx->Col = Cur().Col;
      Next();
      idx->A = std::move(e);
      idx->B = ParseExpr();
      Expect("]");
      Grow(*idx);
      e = std::move(idx);
    }
    return e;
  }

  std::unique_ptr<TExpr> ParseName() {
    const TToken at = Cur();
    const std::string& n = at.Text;
    Next();
    if (n == "true" || n == "false") return Literal(TValue::Bool(n == "true"), at);
    if (n == "result" && Current && Current->Sig.IsFunction && !Locals.count(n)) {
      auto e = std::make_unique<TExpr>();
      e->Kind = TExprKind::Var;
      e->Line = at.Line;
      e->Col = at.Col;
      e->Index = Current->ResultSlot;
      return e;
    }
    if (auto it = Locals.find(n); it != Locals.end()) {
      auto e = std::make_unique<TExpr>();
      e->Kind = TExprKind::Var;
      e->Line = at.Line;
      e->Col = at.Col;
      e->Slot = TSlot::Local;
      e->Index = it->second;
      return e;
    }
    if (auto c = Consts.find(n); c != Consts.end()) return Literal(c->second, at);
    if (auto g = Globals.find(n); g != Globals.end()) {
      auto e = std::make_unique<TExpr>();
      e->Kind = TExprKind::Var;
      e->Line = at.Line;
      e->Col = at.Col;
      e->Slot = TSlot::Global;
      e->Index = g->second;
      return e;
    }
    TType castType;
    if (TypeByName(n, castType) && IsSym("(")) {
      Next();
      auto e = std::make_unique<TExpr>();
      e->Kind = TExprKind::Cast;
      e->Line = at.Line;
      e->Col = at.Col;
      e->CastType = castType;
      e->A = ParseExpr();
      Expect(")");
      Grow(*e);
      return e;
    }
    if (auto b = Builtins.find(n); b != Builtins.end()) {
      auto e = std::make_unique<TExpr>();
      e->Kind = TExprKind::CallBuiltin;
      e->Line = at.Line;
      e->Col = at.Col;
      e->Builtin = b->second;
      e->Args = ParseArgs();
      CheckBuiltin(*e);
      Grow(*e);
      return e;
    }
    if (Regs) {
      for (const THostObject& o : Regs->Objects) {
        if (o.Name != n) continue;
        Expect(".");
        const TToken mt = Cur();
        const std::string method = ExpectIdent();
        for (const THostEntry& m : Regs->Methods)
          if (m.ClassName == o.ClassName && m.Sig.Name == method) return HostCall(&m, o.Object, mt);
        throw TScriptError("Unknown method '" + method + "'", mt.Line, mt.Col);
      }
      if (Namespaces) {
        for (size_t ns = 0; ns < Namespaces->size(); ++ns) {
          if ((*Namespaces)[ns] != n || !IsSym(".")) continue;
          Next();
          const TToken rt = Cur();
          const std::string routine = ExpectIdent();
          const THostEntry* r = FindRoutine(routine, static_cast<int32_t>(ns));
          if (!r) throw TScriptError("Unknown identifier '" + routine + "'", rt.Line, rt.Col);
          return HostCall(r, nullptr, rt);
        }
      }
    }
    if (Funcs.count(n) || !FindRoutine(n, -1)) {
      // A script routine, maybe declared further down: linked at the end.
      auto e = std::make_unique<TExpr>();
      e->Kind = TExprKind::CallScript;
      e->Line = at.Line;
      e->Col = at.Col;
      e->CallName = n;
      e->Args = ParseArgs();
      Grow(*e);
      if (auto f = Funcs.find(n); f != Funcs.end()) {
        Link(*e, f->second);
      } else {
        Pending.push_back(e.get());
      }
      return e;
    }
    return HostCall(FindRoutine(n, -1), nullptr, at);
  }

  static void CheckBuiltin(const TExpr& E) {
    size_t lo = 1, hi = 1;
    switch (E.Builtin) {
      case TBuiltin::IntToHex: case TBuiltin::StrToIntDef: case TBuiltin::Pos: case TBuiltin::Format:
        lo = hi = 2;
        break;
      case TBuiltin::Copy:
        lo = hi = 3;
        break;
      case TBuiltin::Inc: case TBuiltin::Dec:
        hi = 2;
        break;
      default:
        break;
    }
    if (E.Args.size() < lo || E.Args.size() > hi)
      throw TScriptError("Wrong number of arguments", E.Line, E.Col);
    for (size_t i = 0; i < E.Args.size(); ++i) {
      const bool arrayOk = E.Builtin == TBuiltin::Format && i == 1;
      if ((E.Args[i]->Kind == TExprKind::ArrayCtor) != arrayOk)
        throw TScriptError(arrayOk ? "Array of arguments expected" : "Array argument not allowed here",
                           E.Args[i]->Line, E.Args[i]->Col);
    }
    if ((E.Builtin == TBuiltin::Inc || E.Builtin == TBuiltin::Dec) && E.Args[0]->Kind != TExprKind::Var)
      throw TScriptError("Variable required", E.Args[0]->Line, E.Args[0]->Col);
  }

  std::vector<TToken> T;
  size_t Pos = 0;
  int Depth = 0;
  int MaxDepthSeen = 0;
  int MaxHeightSeen = 0;
  int Loops = 0;
  const TRegistrations* Regs;
  const std::vector<std::string>* Namespaces;
  TProgram* P = nullptr;
  TFunc* Current = nullptr;
  std::map<std::string, int> Globals, Locals;
  std::map<std::string, TValue> Consts;
  std::map<std::string, TFunc*> Funcs;
  std::vector<TExpr*> Pending;
};

}  // namespace

void ParseProgram(const std::string& Source, const TRegistrations& Regs,
                  const std::vector<std::string>& Namespaces,
                  const std::vector<THostVarDecl>& HostVars, TProgram& Program) {
  TParser(LexScript(Source), &Regs, &Namespaces).ParseProgram(HostVars, Program);
}

TSignature ParseDeclaration(const std::string& Text) {
  return TParser(LexScript(Text), nullptr, nullptr).ParseDeclarationText();
}

}  // namespace script
