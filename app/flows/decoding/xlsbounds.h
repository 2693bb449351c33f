// What opening a workbook costs the spreadsheet library, reckoned before it sees the bytes: the
// library allocates and fills every cell that a sheet's dimension record claims, and counts a
// date cell's days one at a time to convert it. A workbook whose cost is past the bounds is not
// handed to it.
#pragma once

#include <cstdint>
#include <string>

// Cells the library may allocate for all the sheets together (16 bytes each).
constexpr int64_t MaxWorkbookCells = int64_t{8} << 20;
// Rows the sheets may claim together: a row is walked whatever its columns, so it costs at least
// what a cell does.
constexpr int64_t MaxWorkbookRows = MaxWorkbookCells;
// Days the library may count converting the workbook's date cells (about a second).
constexpr int64_t MaxWorkbookDateDays = 1000000000;
// Sheets shown as tabs: a workbook of more shows its first ones.
constexpr int MaxSheetTabs = 256;

struct TWorkbookCost {
  int64_t Cells = 0;     // cells claimed by the dimension records, and by the cells themselves
  int64_t Rows = 0;      // rows claimed by the dimension records, with or without columns
  int64_t DateDays = 0;  // days counted for the cells that may be dates
  int64_t Sheets = 0;    // sheet records
};

// The cost of the workbook in Data (a compound document with a "Workbook" or "Book" stream, or
// a bare BIFF stream), reckoned so that the library never pays more. False when the bytes are
// neither (the library then refuses them itself) or the container cannot be read.
bool WorkbookCost(const uint8_t* Data, int64_t Size, TWorkbookCost& Cost);

// Is the workbook, a compound document, within the bounds above? False with the reason in Why;
// false with Why empty when WorkbookCost cannot read it or it is a bare BIFF stream.
bool WorkbookWithinBounds(const uint8_t* Data, int64_t Size, std::string& Why);
