/*
 * Defines the global filter settings, all off and zero at start, and the per-entry test that
 * searches run on each new file. Checks run in the order dates, size, name, and stop at the first
 * failure.
 */
#include "app/flows/results/filter.h"

#include "platform/codepage.h"
#include "volume/fileentry.h"
#include "volume/sgrep.h"

bool FilterByKeyword = false;
bool FilterByFilename = false;
bool FilterByDates = false;
bool FilterBySize = false;
std::string FilterKeyword;
std::string FilterFilename;
int64_t FilterMinDate = 0;
int64_t FilterMaxDate = 0;
int64_t FilterMinSize = 0;
int64_t FilterMaxSize = 0;

void CheckSDFiltering(TFileEntry& Entry, TSGrepStr& FileNameMatcher) {
  // An entry already filtered out, for example by HideAllFiles before the pass resets it, is left
  // alone.
  if (Entry.FilteredOut) return;
  if (FilterByDates &&
      (Entry.CreationTime < FilterMinDate || Entry.CreationTime > FilterMaxDate))
    Entry.FilteredOut = true;
  if (!Entry.FilteredOut && FilterBySize &&
      (Entry.Size < FilterMinSize || Entry.Size > FilterMaxSize))
    Entry.FilteredOut = true;
  // An empty pattern switches the name test off; the wide name is converted to 8-bit text before
  // matching.
  if (!Entry.FilteredOut && FilterByFilename && !FilterFilename.empty() &&
      !FileNameMatcher.Execute(FilterFilename, WideToAnsi(Entry.Name)))
    Entry.FilteredOut = true;
}
