// Our script engine for the user's driver scripts: a small interpreter for the Pascal-like
// language "paxPascal" as the script driver uses it. A script has global var and const
// sections, procedures and functions (value and var parameters, local variables, Result or the
// function's name for the result), and statements if/while/repeat/for/case, begin..end,
// exit, break and continue. Values are Integer (32-bit), Cardinal (32-bit unsigned), Word, Byte,
// Int64, Boolean and String (8-bit text in code page 932; Char is a one-character String).
// Integer arithmetic is done on 64 bits and wraps to the variable's type when stored.
//
// A $-literal of at most eight hex digits is a 32-bit pattern of type Integer: $FFFFFFFF is -1,
// so a value read into an Integer (as Data.ReadLongWord declares it) compares equal to the hex
// literal of the same four bytes. Stored into a Cardinal it becomes the unsigned value again;
// to compare a Cardinal with such a literal write Cardinal($FFFFFFFF).
//
// The host registers what a script sees through a few operations: variables bound to host
// fields, routines and object methods by their declaration text, objects by name, namespaces.
// Each call from the host runs under a step budget (copying long strings costs steps too) and
// a call-depth limit, and strings are capped, so no script can hang or exhaust the program.
// Every error names its line and column.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "recognition/script/lexer.h"

namespace script {

enum class TKind : uint8_t { None, Int, Bool, Str };

// A value while an expression is evaluated.
struct TValue {
  TKind Kind = TKind::None;
  int64_t I = 0;
  std::string S;
  static TValue Int(int64_t V) { return {TKind::Int, V, {}}; }
  static TValue Bool(bool V) { return {TKind::Bool, V ? 1 : 0, {}}; }
  static TValue Str(std::string V) { return {TKind::Str, 0, std::move(V)}; }
};

// Declared types of variables, parameters and results.
enum class TType : uint8_t { Integer, Cardinal, Word, Byte, SmallInt, ShortInt, Int64, Boolean, String };

// A variable's storage: its declared type and value; a var parameter refers to its argument.
struct TCell {
  TType Type = TType::Integer;
  TValue V;
  TCell* Ref = nullptr;
  TCell& Target() { return Ref ? *Ref : *this; }
};

// A host routine or method: its arguments in declaration order (var parameters refer to the
// caller's variable; store through SetCell). Self is the object of a method call.
using THostRoutine = std::function<TValue(void* Self, std::span<TCell* const> Args)>;

struct TProgram;
struct TFunc;

// The language component the host hands to a script driver with the engine.
struct TScriptLanguage {
  std::string LanguageName = "paxPascal";
  std::string FileExtension = "pp";
  bool LongStrings = true;  // string literals of any length
};

class TScriptEngine {
public:
  TScriptEngine();
  ~TScriptEngine();
  TScriptEngine(const TScriptEngine&) = delete;
  TScriptEngine& operator=(const TScriptEngine&) = delete;

  // Limits of one call from the host.
  static constexpr int64_t DefaultStepBudget = 1000000;
  static constexpr size_t MaxStringLength = 1 << 20;
  static constexpr int MaxCallDepth = 200;
  static constexpr size_t MaxSourceBytes = 1 << 20;

  // Drops every module, registration and compiled state.
  void Reset();
  // A namespace for host routines; its routines are also reachable unqualified.
  int32_t RegisterNamespace(const std::string& Name);
  void AddModule(const std::string& Name, const std::string& Language);
  // The file's text becomes the module's source; nothing happens when it cannot be read.
  void AddCodeFromFile(const std::string& Module, const std::string& FileName);
  void AddCode(const std::string& Module, const std::string& Text);
  // Binds a script variable to a host field: "String" (std::string), "Integer" (int32_t),
  // "Cardinal" (uint32_t). The script reads and writes the field.
  void RegisterVariable(const std::string& Name, const std::string& TypeName, void* Address);
  // A routine by its declaration text, e.g. "procedure ShowMessage(astring : string);".
  void RegisterRoutine(const std::string& Declaration, THostRoutine Routine, int32_t NamespaceId);
  void RegisterObject(const std::string& Name, const std::string& ClassName, void* Object);
  void RegisterMethod(const std::string& ClassName, const std::string& Declaration,
                      THostRoutine Routine);
  // Parses and links every module (and runs a main block when one is given). False with
  // LastError set on the first error.
  bool Compile();
  // Calls a function or procedure without parameters; throws TScriptError ("Function %s is not
  // found!" for a missing one, TScriptBudgetError when the step budget runs out).
  TValue CallFunction(const std::string& Name);
  bool HasFunction(const std::string& Name) const;

  std::string LastError;
  int64_t StepBudget = DefaultStepBudget;
  int64_t StepsUsed = 0;  // steps of the last call

  // Stores V into a cell (a var parameter's target), converted to the cell's type.
  static void SetCell(TCell& Cell, const TValue& V, int Line = 0, int Col = 0);

private:
  struct THostVar {
    std::string Name;
    TType Type;
    void* Address;
  };
  struct TModule {
    std::string Name, Language, Source;
  };
  void LoadHostVars();
  void StoreHostVars();

  std::vector<std::string> Namespaces;
  std::vector<TModule> Modules;
  std::vector<THostVar> HostVars;
  std::unique_ptr<TProgram> Program;
  std::string LastName;  // the function last called by name, and what it named
  TFunc* LastFunc = nullptr;
  friend struct TRegistrations;
  std::unique_ptr<struct TRegistrations> Regs;
};

// Parses and links a script without host registrations beyond the given engine's (for the fuzz
// target and tests): throws TScriptError.
void ParseOnly(const std::string& Source);

}  // namespace script
