// The filter conditions: set by the filter dialog, applied to the result list by the filter pass
// and to each new file by the searches. All off at start; never stored in the settings.
#pragma once

#include <cstdint>
#include <string>

class TFileEntry;
class TSGrepStr;

extern bool FilterByKeyword;
extern bool FilterByFilename;
extern bool FilterByDates;
extern bool FilterBySize;
extern std::string FilterKeyword;   // pattern of the content search (8-bit, trimmed)
extern std::string FilterFilename;  // pattern of the name test (8-bit, trimmed)
extern int64_t FilterMinDate;       // 100-ns units since 1601-01-01, inclusive
extern int64_t FilterMaxDate;
extern int64_t FilterMinSize;       // bytes, inclusive
extern int64_t FilterMaxSize;
// Sets Entry's FilteredOut from the date, size and file-name filters; an entry that is filtered
// out already stays so. FileNameMatcher matches the name against FilterFilename.
void CheckSDFiltering(TFileEntry& Entry, TSGrepStr& FileNameMatcher);
