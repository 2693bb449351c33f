#include "app/flows/results/filter.h"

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
