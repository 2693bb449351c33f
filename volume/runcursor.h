// A found file's run list walked in the order its bytes come: the one rule of which runs name
// units of the file, for counting them and for walking them alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "volume/pairlist.h"

// A run whose start is a unit of the volume (above 0) or a hole (-1); other starts name nothing.
inline bool RunStartCounts(int64_t Start) { return Start > 0 || Start == -1; }

// A run that names units of the file: its start counts and it has units (a count of 0 or less
// names none; such runs are passed over).
inline bool RunNamesUnits(const TPair& Run) { return RunStartCounts(Run.Start) && Run.Count > 0; }

class TRunCursor {
public:
  explicit TRunCursor(const TPairList& Runs) : Runs(&Runs.Items()) {}

  // The next stretch of at most Most units of one run: Place the first unit's number (-1 for a
  // hole), Count how many. False once the runs are used up.
  bool Next(int64_t Most, int64_t& Place, int64_t& Count);

  // Units the runs name, as the walk goes over them (INT64_MAX when they pass it).
  static int64_t Total(const TPairList& Runs);

private:
  const std::vector<TPair>* Runs;
  size_t Index = 0;
  int64_t Offset = 0;  // units of run Index already walked
};
