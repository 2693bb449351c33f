#include "recognition/scriptdriver.h"

#include <cctype>

#include "platform/codepage.h"
#include "recognition/filedrivers.h"
#include "volume/host.h"

using script::TCell;
using script::TScriptEngine;
using script::TScriptError;
using script::TValue;

namespace {

// Texts kept for the once-only log, at most this many.
constexpr size_t MaxLogged = 1000;
// Longest text of one log line from a script.
constexpr size_t MaxLogText = 1000;

std::string CutText(const std::string& Text, size_t Max) {
  if (Text.size() <= Max) return Text;
  size_t i = 0;
  while (i < Max) {
    const size_t step = IsLeadByte(static_cast<unsigned char>(Text[i])) ? 2 : 1;
    if (i + step > Max) break;
    i += step;
  }
  return Text.substr(0, i);
}

// A function's result as a Boolean: a number is True when it is not 0, a text when it reads
// "True"; no result (a procedure) is False.
bool AsBoolean(const TValue& V) {
  switch (V.Kind) {
    case script::TKind::Bool:
    case script::TKind::Int: return V.I != 0;
    case script::TKind::Str: {
      std::string t = V.S;
      for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return t == "true";
    }
    default: return false;
  }
}

std::string LowerTrim(const std::string& S) {
  size_t a = 0, b = S.size();
  while (a < b && static_cast<unsigned char>(S[a]) <= ' ') ++a;
  while (b > a && static_cast<unsigned char>(S[b - 1]) <= ' ') --b;
  std::string out = S.substr(a, b - a);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::string CleanScriptName(const std::string& Name, bool KeepEmpty) {
  std::string out = CutText(Name, 255);
  for (size_t i = 0; i < out.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(out[i]);
    if (IsLeadByte(c) && i + 1 < out.size()) {
      ++i;  // the second byte of a character may look like a backslash; it is not one
      continue;
    }
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) out[i] = '_';
  }
  if ((out.empty() && !KeepEmpty) || out == "." || out == "..") out = "_";
  return out;
}

bool RegisterScriptDriver(TFileDrivers& Registry, std::unique_ptr<TScriptDriver>& Driver) {
  if (!Driver) return false;
  const std::string name = LowerTrim(Driver->Info.Name);
  for (int32_t i = 1; i <= Registry.Count(); ++i) {
    const TFileDriver* d = Registry.Driver(i);
    bool taken = LowerTrim(d->Info.Name) == name;
    for (int32_t j = 1; j <= d->SubDriverCount() && !taken; ++j)
      taken = LowerTrim(d->SubDriver(j)->Info.Name) == name;
    if (taken) {
      Host().Log(1, "Script driver " + Driver->ScriptFile + " refused: the name \"" +
                        CutText(Driver->Info.Name, MaxLogText) + "\" is a built-in driver's");
      return false;
    }
  }
  Registry.Register(std::move(Driver));
  return true;
}

TScriptDriver::TScriptDriver() {
  Info.Name = "Script Driver";
  Info.ShortName = "User Script";
  Info.Description = "Scripting FileDriver";
  Info.Extension = "";
  Category = dcGraphics;
  Priority = 1;
  Info.PreviewKind = pkNone;
  Info.MaxSize = 10485760;
  Info.Selected = true;
  SkipFound = false;
  Info.ImageIndex = 37;
}

bool TScriptDriver::PrepareScript(const std::string& FileName, int32_t ModuleIndex) {
  if (!Scripter) return false;
  TScriptEngine& e = *Scripter;
  e.Reset();
  NamespaceId = e.RegisterNamespace("SDXScript");
  const std::string module = std::to_string(ModuleIndex);
  e.AddModule(module, Language ? Language->LanguageName : "paxPascal");
  e.AddCodeFromFile(module, FileName);
  e.RegisterVariable("DriverName", "String", &DriverName);
  e.RegisterVariable("DriverLongName", "String", &DriverLongName);
  e.RegisterVariable("DriverShortName", "String", &DriverShortName);
  e.RegisterVariable("DriverExtension", "String", &DriverExtension);
  e.RegisterVariable("DriverType", "Integer", &DriverType);
  e.RegisterVariable("FFilesize", "Cardinal", &FFilesize);
  e.RegisterRoutine(
      "procedure ShowMessage(astring : string);",
      [this](void*, std::span<TCell* const> A) {
        ShowMessage(A[0]->Target().V.S);
        return TValue();
      },
      NamespaceId);
  e.RegisterObject("Data", "TScriptDriver", this);
  auto self = [](void* P) { return static_cast<TScriptDriver*>(P); };
  e.RegisterMethod("TScriptDriver", "function ReadLongWord(pos : longint; var alongword : integer): boolean;",
                   [self](void* P, std::span<TCell* const> A) {
                     return TValue::Bool(self(P)->ReadLongWord(A[0]->V.I, *A[1]));
                   });
  e.RegisterMethod("TScriptDriver", "function ReadWord(pos : longint; var alongword : integer): boolean;",
                   [self](void* P, std::span<TCell* const> A) {
                     return TValue::Bool(self(P)->ReadWord(A[0]->V.I, *A[1]));
                   });
  e.RegisterMethod("TScriptDriver", "function ReadByte(pos : longint; var alongword : integer): boolean;",
                   [self](void* P, std::span<TCell* const> A) {
                     return TValue::Bool(self(P)->ReadByte(A[0]->V.I, *A[1]));
                   });
  e.RegisterMethod("TScriptDriver", "procedure AddDescription(str1,str2 : string);",
                   [self](void* P, std::span<TCell* const> A) {
                     self(P)->AddDescription(A[0]->V.S, A[1]->V.S);
                     return TValue();
                   });
  e.StepBudget = SetupStepBudget;
  return e.Compile();
}

bool TScriptDriver::Load(const std::string& FileName, int32_t ModuleIndex) {
  ScriptFile = FileName;
  if (!PrepareScript(FileName, ModuleIndex)) return false;
  bool ok = false;
  Scripter->StepBudget = SetupStepBudget;
  try {
    const TValue v = Scripter->CallFunction("Setup");
    ok = AsBoolean(v);
  } catch (const script::TScriptBudgetError& e) {
    LogOnce("Script " + ScriptFile + ": Setup stopped, " + e.Text + "; the script is not used");
    return false;
  }
  if (!ok) return false;
  // The names are names: at most 255 bytes, like any name, so no later call copies more.
  for (std::string* name : {&DriverName, &DriverLongName, &DriverShortName, &DriverExtension})
    *name = CutText(*name, 255);
  Info.Name = DriverName;
  Info.Description = DriverLongName;
  // The short name becomes a group and file-type name, the extension part of every saved
  // name: both are cleaned like any name read from a disk.
  Info.ShortName = CleanScriptName(DriverShortName, false);
  Info.Extension = CleanScriptName(DriverExtension, true);
  Category = DriverType >= 0 && DriverType <= 5 ? DriverType : 0;
  return true;
}

void TScriptDriver::LogOnce(const std::string& Text) {
  const std::string line = CutText(Text, MaxLogText);
  if (Logged.size() >= MaxLogged || !Logged.insert(line).second) return;
  Host().Log(1, line);
}

bool TScriptDriver::CallScript(const char* Function, int64_t Budget) {
  if (!Scripter) return false;
  FFilesize = static_cast<uint32_t>(FoundSize);
  Scripter->StepBudget = Budget;
  bool result = false;
  LastCallSpent = false;
  try {
    const TValue v = Scripter->CallFunction(Function);
    result = AsBoolean(v);
  } catch (const script::TScriptBudgetError&) {
    LastCallSpent = true;
    LogOnce("Script " + ScriptFile + ": " + Function + " stopped after " + std::to_string(Budget) +
            " steps and answered False");
    result = false;
  } catch (const std::exception&) {
    result = false;  // errors of Valid and Process count as False
  }
  FoundSize = static_cast<int64_t>((static_cast<uint64_t>(FoundSize) & ~0xFFFFFFFFULL) | FFilesize);
  return result;
}

bool TScriptDriver::Identify(bool) {
  FoundSize = 0;
  if (Stream) Stream->Seek(0, soBeginning);
  if (!Scripter || ValidSpent >= ValidSpentInARow) return false;
  const bool valid = CallScript("Valid", ValidStepBudget);
  ValidSpent = LastCallSpent ? ValidSpent + 1 : 0;
  // Once per search: the search goes on without the script.
  if (ValidSpent == ValidSpentInARow)
    Host().Log(1, CutText("Script " + ScriptFile + ": Valid ran out of steps on " +
                              std::to_string(ValidSpentInARow) +
                              " files in a row and is not asked again during this search",
                          MaxLogText));
  return valid;
}

void TScriptDriver::SearchStarted() { ValidSpent = 0; }

bool TScriptDriver::Analyse(bool) {
  ResetResult();
  if (!Scripter) return false;
  return CallScript("Process", ProcessStepBudget);
}

bool TScriptDriver::ReadValue(int64_t Pos, int Count, TCell& Value) {
  if (!Stream) return false;
  const int64_t saved = Stream->Position();
  uint8_t b[4] = {};
  const bool ok = Stream->ReadAt(Pos, b, Count) == Count;
  Stream->Seek(saved, soBeginning);
  if (!ok) return false;
  uint32_t v = 0;
  for (int i = Count - 1; i >= 0; --i) v = (v << 8) | b[i];
  TScriptEngine::SetCell(Value, TValue::Int(v));
  return true;
}

bool TScriptDriver::ReadLongWord(int64_t Pos, TCell& Value) { return ReadValue(Pos, 4, Value); }
bool TScriptDriver::ReadWord(int64_t Pos, TCell& Value) { return ReadValue(Pos, 2, Value); }
bool TScriptDriver::ReadByte(int64_t Pos, TCell& Value) { return ReadValue(Pos, 1, Value); }

void TScriptDriver::AddDescription(const std::string& Name, const std::string& Value) {
  if (Details.Names.size() >= MaxDetails) return;
  Details.AddString(CutText(Name, MaxDetailText), CutText(Value, MaxDetailText));
}

void TScriptDriver::ShowMessage(const std::string& Text) {
  // A box per candidate would stop a search at every file: during a search the text goes to
  // the event log, once.
  if (Searching) {
    LogOnce("Script " + ScriptFile + ": " + Text);
    return;
  }
  Host().MessageBox(CutText(Text, 65536), "Salvadex", MB_OK);
}
