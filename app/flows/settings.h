// The program's options: globals read once at start-up and written back once when the main
// window closes, kept in the user's settings store or, when the program runs from an optical
// disc (ISO 9660 or UDF), in "salvadex.ini" beside the program. The same unit holds the list of
// the user's search folders and the switch that keeps this process from writing core dumps (a
// dump must never land on a disk that is being recovered).
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

// Where the settings live: the user's store (true) or the INI file beside the program (false).
extern bool SettingsInRegistry;

// Section "Configuration" unless noted.
extern bool WizardDefault;
extern bool Undetermined;       // Search
extern uint8_t Level;           // Search: 0 clusters, 1 sectors
extern bool Disclaimer;
extern uint8_t Logging;         // 0 none, 1 normal, 2 detailed
extern int32_t NumSearchDir;    // Search
extern bool SkipFilesize;
extern bool DetermineFilesize;
extern bool DeletedFiles;
extern bool LostFiles;
extern bool Unallocated;
extern bool FindDeletedType;
extern bool TipOnStartup;
extern int32_t DefaultFileSize;  // MiB
extern bool PromptforStart;      // Search
extern bool HintsON;
extern bool ShowProp;
extern bool SaveDirectories;
extern bool SaveDateTimes;
extern bool QuickStart;
extern bool RenameExtension;
extern int32_t CurrentTip;
// Widths in pixels of the result list's columns and of the type pane, as the user left them
// (section Layout); 0: the width that fits what they hold at the font in use.
inline constexpr int FileListColumns = 8;
extern int32_t FileColumnWidths[FileListColumns];
extern int32_t TypePaneWidth;

// The user's search folders, in order (values SearchDir1..SearchDirN of section Search).
extern QStringList SearchFolders;

// -1 while nothing was changed; otherwise 1 when core dumps were on before DisableCrashDumps
// switched them off, 0 when they were off already.
extern int32_t CrashDumpSaved;

// Puts every setting back to its default and empties SearchFolders.
void ResetSettings();
void LoadSettings();
// Registry mode throws std::runtime_error when the store cannot be written; INI mode swallows
// every error.
void SaveSettings();
void DisableCrashDumps();
void RestoreCrashDumps();
// What every program of this system sets up for its process before it searches or saves: core
// dumps off (DisableCrashDumps), and a file-size limit (ulimit -f) that makes a write fail with
// EFBIG instead of killing the process (SIGXFSZ ignored), so a save goes on with the next file.
void SetUpProcess();

// The folder of the running program (no trailing separator). Tests may set another.
QString ProgramFolder();
void SetProgramFolder(const QString& Folder);
// The folder that holds the settings (and the drive map file "drives.map").
QString SettingsFolder();
// Path of the INI file used when the program runs from an optical disc.
QString IniFilePath();
// True when Path lies on an ISO 9660 or UDF file system.
bool IsOnOpticalDisc(const QString& Path);
bool IsOpticalFileSystemType(unsigned long FsType);
// The file-system type of the deepest mount holding Path, from the text of a mountinfo file.
QString MountTypeOf(const QString& Path, const QString& MountInfo);

// One stored value, for tables and tests.
struct TSettingInfo {
  const char* Section;
  const char* Name;
  enum TKind { Bool, Byte, Int } Kind;
  void* Value;
  int32_t Default;
  // The range a loaded value is clamped into: a damaged store must not hang the start
  // (a folder count of 2^31) or switch a search off (an unknown unit).
  int32_t Min = INT32_MIN;
  int32_t Max = INT32_MAX;
};
// Every value of the table above, SearchDir values excepted.
const TSettingInfo* SettingsTable(int& Count);
