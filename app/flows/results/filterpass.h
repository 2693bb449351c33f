// The filter pass over the whole result list: every file is hidden, then each one is tested
// against the filter's conditions (filter.h) in list order and shown again when it passes; the
// type groups are counted again at the end. Widget-free: the main window gives it the list and
// its progress box.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class TFileDrivers;
class TFileEntry;
class TResultRows;
class TSGrepStr;
class TStream;

// The progress box of the pass.
class TFilterProgress {
public:
  virtual ~TFilterProgress() = default;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  // Percent of the list done (0..100).
  virtual void SetProgress(int32_t Percent) = 0;
  virtual void SetStatusText(const std::string& Utf8) = 0;
};

// Files found in folders up to this size are read into memory for the keyword search; larger
// ones are searched through the file.
inline constexpr int64_t FilterMemoryLimit = 41943040;

class TFilterPass {
public:
  // Runs the pass when any condition is set (with a pattern where it needs one). FilterAborted
  // (volume/host.h) stops it before the next row; rows not reached stay hidden.
  void FilterFiles(TResultRows& Rows, TFilterProgress& Progress);

  TFileDrivers* Drivers = nullptr;    // the keyword search
  TSGrepStr* FileNameMatcher = nullptr;
  // Reads a file of a volume into Stream (the program's ReadGenericFile).
  std::function<bool(const TFileEntry& Entry, TStream& Stream)> ReadFile;
  // A log line at a level (the program's event log); Utf8.
  std::function<void(uint8_t Level, const std::string& Utf8)> Log;
};
