// The user-script engine over arbitrary text: the lexer and parser must turn any input into a
// program or a located error, and what compiles runs under a small step budget without
// crashing, hanging or growing without bound.
#include <cstddef>
#include <cstdint>
#include <string>

#include "recognition/script/engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string source(reinterpret_cast<const char*>(Data), Size);
  try {
    script::ParseOnly(source);
  } catch (const script::TScriptError&) {
  }
  script::TScriptEngine engine;
  std::string name;
  int32_t type = 0;
  uint32_t size = 0;
  const int32_t ns = engine.RegisterNamespace("SDXScript");
  engine.AddModule("1", "paxPascal");
  engine.AddCode("1", source);
  engine.RegisterVariable("DriverName", "String", &name);
  engine.RegisterVariable("DriverType", "Integer", &type);
  engine.RegisterVariable("FFilesize", "Cardinal", &size);
  engine.RegisterRoutine("procedure ShowMessage(astring : string);",
                         [](void*, std::span<script::TCell* const>) { return script::TValue(); }, ns);
  static int object = 0;
  engine.RegisterObject("Data", "TData", &object);
  engine.RegisterMethod("TData", "function ReadByte(pos : longint; var alongword : integer): boolean;",
                        [](void*, std::span<script::TCell* const> A) {
                          if (A[0]->V.I < 0 || A[0]->V.I >= 64) return script::TValue::Bool(false);
                          script::TScriptEngine::SetCell(*A[1], script::TValue::Int(A[0]->V.I * 7));
                          return script::TValue::Bool(true);
                        });
  engine.StepBudget = 20000;
  if (!engine.Compile()) return 0;
  for (const char* f : {"Setup", "Valid", "Process", "T"}) {
    try {
      engine.CallFunction(f);
    } catch (const script::TScriptError&) {
    }
  }
  return 0;
}
