// What the search flows (deleted-file search, lost-file sweep) share with the main window that
// owns them: the driver registry, where found files go, the drives files were found on, the
// file-name matcher of the filter, and the MFT-record driver of the sector scan. The flows take
// no widgets, so they run the same in the window, in tests and in the bench program.
#pragma once

#include <QStringList>
#include <cstdint>
#include <functional>

class TFileDriver;
class TFileDrivers;
class TFileEntry;
class TResultSink;
class TSGrepStr;

// The search runs in sector-scan mode (the wizard's sector-scan kind); not stored.
extern bool SectorScanMode;

struct TSearchContext {
  TFileDrivers* Drivers = nullptr;       // the registry; not owned
  TResultSink* Results = nullptr;        // not owned
  // Where the count of listed files is kept (each addition stores what AddFile2 answers).
  int32_t* FilesFound = nullptr;
  // Upper-case drive texts of the volumes on which files were found; null: not kept.
  QStringList* ForbiddenDrives = nullptr;
  // The matcher of the file-name filter; null: the flow uses one of its own.
  TSGrepStr* FileNameMatcher = nullptr;
  // The MFT-record driver and the record its last analysis filled; null while the program has
  // no such driver.
  TFileDriver* NTFileDriver = nullptr;
  const TFileEntry* NTFileEntry = nullptr;
  // Asks the range of the sweep (PromptforStart); true with the new range when the user chose
  // OK. Null: the range is kept.
  std::function<bool(int64_t& First, int64_t& End)> AskRange;
  // The window's action states; null without a window.
  std::function<void()> SetupButtons;
};
