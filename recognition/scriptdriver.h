// The user's own file type: a driver whose names come from a script file beside the program
// and whose Identify and Analyse call the script's functions Valid and Process. The script sees
// the driver's name variables, FFilesize, ShowMessage and the object Data with its read
// routines over the candidate stream. At most one script driver is loaded; it registers behind
// the built-in drivers and is sorted with them.
//
// Every call into the script runs under a step budget: a call that runs out answers False and
// the event log says so once. During a search ShowMessage writes to the event log, once per
// text, instead of opening a box per candidate.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "recognition/filedriver.h"
#include "recognition/script/engine.h"

class TFileDrivers;

class TScriptDriver : public TFileDriver {
public:
  TScriptDriver();

  // Steps one call of each script function may take.
  static constexpr int64_t SetupStepBudget = 1000000;
  static constexpr int64_t ValidStepBudget = 100000;
  static constexpr int64_t ProcessStepBudget = 1000000;
  // Limits of what a script adds to a found file's details.
  static constexpr size_t MaxDetails = 256;
  static constexpr size_t MaxDetailText = 4096;

  script::TScriptEngine* Scripter = nullptr;  // the main window's engine, not owned
  script::TScriptLanguage* Language = nullptr;  // its language, not owned
  int32_t NamespaceId = -1;
  std::string ScriptFile;
  std::string DriverName, DriverLongName, DriverShortName, DriverExtension;
  int32_t DriverType = 0;

  // Compiles FileName and runs its Setup; True when Setup accepts. An error raised while
  // calling Setup (a missing function) reaches the caller.
  bool Load(const std::string& FileName, int32_t ModuleIndex);
  bool PrepareScript(const std::string& FileName, int32_t ModuleIndex);

  bool Identify(bool Force) override;
  bool Analyse(bool Quick) override;
  void SearchStarted() override;

  // Candidates in a row on which Valid may run out of steps before the search stops asking it.
  static constexpr int ValidSpentInARow = 3;

  // The script's Data methods; False without a stream or on a short read (Value unchanged).
  bool ReadLongWord(int64_t Pos, script::TCell& Value);
  bool ReadWord(int64_t Pos, script::TCell& Value);
  bool ReadByte(int64_t Pos, script::TCell& Value);
  void AddDescription(const std::string& Name, const std::string& Value);
  void ShowMessage(const std::string& Text);

private:
  // Calls a script function under Budget; errors answer False (a spent budget is logged).
  bool CallScript(const char* Function, int64_t Budget);
  bool ReadValue(int64_t Pos, int Count, script::TCell& Value);
  // Logs Text once for the life of the driver.
  void LogOnce(const std::string& Text);

  // Valid ran out of steps on this many candidates in a row; at ValidSpentInARow it is not
  // asked again until the next search begins.
  int ValidSpent = 0;
  bool LastCallSpent = false;  // the last script call ran out of steps
  uint32_t FFilesize = 0;  // bound to the script's FFilesize: the low 32 bits of FoundSize
  std::set<std::string> Logged;
};

// A name from a script made safe where names become file names and CSV fields: separators and
// control characters become "_", as do an empty name, "." and ".." when KeepEmpty is off; cut
// to 255 bytes on a character boundary (code page 932).
std::string CleanScriptName(const std::string& Name, bool KeepEmpty);

// Registers a loaded script driver unless a driver of the registry already has its name (the
// program tells drivers apart by name). False, with Driver left to the caller, when refused.
bool RegisterScriptDriver(TFileDrivers& Registry, std::unique_ptr<TScriptDriver>& Driver);
