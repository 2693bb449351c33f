// The spreadsheet preview over arbitrary bytes: the workbook's cost reckoned, and the workbook
// opened by the spreadsheet library when the cost is within the bounds, every sheet selected and
// its first cells read.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/flows/xlsbook.h"
#include "app/flows/xlsbounds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TWorkbookCost cost;
  WorkbookCost(Data, static_cast<int64_t>(Size), cost);
  TXLSBook book;
  if (!book.Open(Data, static_cast<int64_t>(Size))) return 0;
  for (int sheet = 1; sheet <= book.SheetCount() && sheet <= MaxSheetTabs; ++sheet) {
    book.SetActiveSheet(sheet);
    for (uint32_t row = 0; row < book.RowCount() && row < 16; ++row)
      for (uint32_t col = 0; col < book.ColCount() && col < 16; ++col) book.Cell(row, col);
  }
  return 0;
}
