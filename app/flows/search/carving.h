// The lost-file sweep: one volume unit by unit (clusters or sectors), asking the file-type drivers
// whether a known file starts there; each hit becomes a lost file (kind 3 by cluster, 4 by sector)
// with its type, size, details and a run list of the free units it is taken to occupy. With it
// the helpers that rebuild a hit's runs from free units and give the range a sweep goes over.
#pragma once

#include <map>

#include <cstdint>

#include "volume/fileentry.h"
#include "volume/sgrep.h"

class TGenericFileSystem;
class TLogicalDisk;
struct TSearchContext;

// Stretches of units already seen free or in use during one sweep, so that the runs of finds
// that overlap (a header in every sector) are made without asking for each unit again.
class TUnitStretches {
public:
  // The end (exclusive) of the stretch from Unit on that is all free or all in use, no longer
  // than up to Limit (inclusive); Free tells which.
  int64_t StretchEnd(TGenericFileSystem* FileSystem, uint8_t Level, int64_t Unit, int64_t Limit, bool& Free);

private:
  struct TStretch {
    int64_t End;
    bool Free;
  };
  std::map<int64_t, TStretch> Known;  // by first unit; never overlapping
};

// Rebuilds Entry's runs: ceil(Size / unit) free units from the start of its first run on (fewer
// when the volume ends first), each stretch of consecutive free units one run. A start that is
// in use leaves no runs. A stop request leaves the runs collected so far. Stretches, when given,
// keeps what was learnt of the units for the next find of the same sweep.
void GenerateUnallocatedList(TGenericFileSystem* FileSystem, TFileEntry& Entry,
                             TUnitStretches* Stretches = nullptr);

// The unit, first position and end (exclusive) of a sweep by Level: 0 clusters, 1 sectors.
// False (Unit 0) for any other Level or an unknown geometry: nothing is swept.
bool SweepRange(const TLogicalDisk& Disk, uint8_t Level, int64_t& Unit, int64_t& First,
                int64_t& End);

class TLostFileSearch {
public:
  explicit TLostFileSearch(TSearchContext& Context) : Ctx(Context) {}

  // The sweep of one volume, by the settings (Level, Unallocated, DetermineFilesize,
  // DefaultFileSize, SkipFilesize, PromptforStart) and the filter.
  void SearchLostGeneric(TGenericFileSystem* FileSystem);

  // Units a sweep examined (asked the drivers about) and skipped, for the bench.
  int64_t UnitsExamined = 0;
  int64_t UnitsSwept = 0;

private:
  TSearchContext& Ctx;
  TSGrepStr OwnMatcher;
};
