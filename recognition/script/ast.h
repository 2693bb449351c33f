// The parsed form of a script, shared by the parser and the evaluator: expressions and
// statements as small trees whose names are already resolved to storage slots, routines and
// built-ins.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "recognition/script/engine.h"

namespace script {

enum class TBuiltin : uint8_t {
  IntToStr, IntToHex, StrToInt, StrToIntDef, Chr, Ord, Length, Copy, Pos, UpperCase, LowerCase,
  Trim, Inc, Dec, Format,
};

struct TParam {
  std::string Name;
  TType Type = TType::Integer;
  bool ByRef = false;
};

// A routine's signature (script or host).
struct TSignature {
  std::string Name;
  std::vector<TParam> Params;
  bool IsFunction = false;
  TType Result = TType::Boolean;
};

struct THostEntry {
  TSignature Sig;
  THostRoutine Routine;
  int32_t Namespace = -1;
  std::string ClassName;  // methods only
};

struct THostObject {
  std::string Name, ClassName;
  void* Object = nullptr;
};

struct TRegistrations {
  std::vector<THostEntry> Routines;
  std::vector<THostEntry> Methods;
  std::vector<THostObject> Objects;
};

enum class TSlot : uint8_t { Local, Global };

enum class TOp : uint8_t {
  None, Eq, Ne, Lt, Gt, Le, Ge, Add, Sub, Or, Xor, Mul, Div, Mod, And, Shl, Shr, Not, Neg, Plus,
};
// The operator written as Text ("<=", "div", ...); None for another text.
TOp OpOf(const std::string& Text, bool Unary);

struct TFunc;

enum class TExprKind : uint8_t {
  Literal, Var, Index, Unary, Binary, CallScript, CallHost, CallBuiltin, Cast, ArrayCtor,
};

struct TExpr {
  TExprKind Kind = TExprKind::Literal;
  int Line = 0, Col = 0;
  int Height = 1;          // depth of this tree: bounded by the parser
  TValue Lit;
  TSlot Slot = TSlot::Local;
  int Index = 0;           // slot index
  TOp Op = TOp::None;
  TType CastType = TType::Integer;
  TBuiltin Builtin = TBuiltin::IntToStr;
  TFunc* Func = nullptr;   // script routine (linked after parsing)
  std::string CallName;    // name of a script routine until it is linked
  const THostEntry* Host = nullptr;
  void* Self = nullptr;    // object of a method call
  std::unique_ptr<TExpr> A, B;
  std::vector<std::unique_ptr<TExpr>> Args;
};

enum class TStmtKind : uint8_t {
  Empty, Assign, Call, Block, If, While, Repeat, For, Case, Exit, Break, Continue,
};

struct TCaseArm {
  std::vector<std::pair<std::unique_ptr<TExpr>, std::unique_ptr<TExpr>>> Labels;  // low, high
  std::unique_ptr<struct TStmt> Body;
};

struct TStmt {
  TStmtKind Kind = TStmtKind::Empty;
  int Line = 0, Col = 0;
  std::unique_ptr<TExpr> Target;  // Assign: a Var expression; For: the counter
  std::unique_ptr<TExpr> E, E2;   // value / condition / call; For: from, to
  bool Down = false;              // for .. downto
  std::vector<std::unique_ptr<TStmt>> Body;  // Block, Repeat, Case else
  std::unique_ptr<TStmt> Then, Else;         // If; While/For use Then as the body
  std::vector<TCaseArm> Arms;
  bool HasElse = false;
};

struct TFunc {
  TSignature Sig;
  int Line = 0, Col = 0;
  bool Defined = false;
  // Frame layout: parameters, the result (functions), then the locals.
  std::vector<TType> FrameTypes;
  int ResultSlot = -1;
  // How deep the evaluator may recurse inside one call of this routine (nesting of its
  // statements and expressions): calls add it up against the engine's limit.
  int Cost = 1;
  std::vector<std::unique_ptr<TStmt>> Body;
};

struct TProgram {
  std::vector<TType> GlobalTypes;
  std::vector<TCell> Globals;
  std::vector<std::unique_ptr<TFunc>> Funcs;
  std::vector<std::unique_ptr<TStmt>> Main;
  bool HasMain = false;
  // Host variables: global slot of each registered one, in registration order.
  std::vector<int> HostSlots;
};

// Parses Source into Program (host names come from Regs and HostVarNames/Types). Throws
// TScriptError.
struct THostVarDecl {
  std::string Name;
  TType Type;
};
void ParseProgram(const std::string& Source, const TRegistrations& Regs,
                  const std::vector<std::string>& Namespaces,
                  const std::vector<THostVarDecl>& HostVars, TProgram& Program);
// Parses a routine's declaration text ("function F(a : integer; var b : integer): boolean;").
TSignature ParseDeclaration(const std::string& Text);
// The type named Name (lower case), or false.
bool TypeByName(const std::string& Name, TType& Type);

}  // namespace script
