#include "app/sheetdecoder/sheetdecode.h"

#include <algorithm>

#include "app/sheetdecoder/xlsbook.h"
#include "app/flows/workbooksheet.h"

bool DecodeWorkbookSheet(const uint8_t* Data, int64_t Size, const char* Path, uint32_t Sheet,
                         TWorkbookSheet& Answer, std::string& Why,
                         const std::function<void(const TWorkbookSheet& First)>& First) {
  Answer = TWorkbookSheet();
  TXLSBook book;
  if (!book.Open(Data, Size, Path)) {
    Why = book.Why.empty() ? "the bytes are no workbook" : book.Why;
    return false;
  }
  // A workbook has at least one sheet: the library found none in one that is damaged.
  if (book.SheetCount() == 0) {
    Why = "the workbook has no sheet";
    return false;
  }
  Answer.SheetCount = static_cast<uint32_t>(book.SheetCount());
  for (const auto& name : book.SheetNames()) Answer.AddName(name);
  if (Sheet < 1 || Sheet > Answer.SheetCount || !book.SetActiveSheet(static_cast<int>(Sheet))) {
    Why = "the workbook's sheet " + std::to_string(Sheet) + " cannot be read";
    return false;
  }
  Answer.Sheet = Sheet;
  Answer.Rows = book.RowCount();
  Answer.Cols = book.ColCount();
  // Row by row, until the answer is full; room for a cell in each place of the sheet, as far as
  // an answer holds cells.
  Answer.Cells.reserve(static_cast<size_t>(
      std::min<uint64_t>(uint64_t{Answer.Rows} * Answer.Cols, MaxSheetCells)));
  // The first rows go out at once when more follow: they are what the grid shows first.
  const uint32_t firstRows = First ? FirstAnswerRows(Answer.Rows, Answer.Cols) : Answer.Rows;
  char number[32];
  for (uint32_t row = 0; row < Answer.Rows; ++row) {
    if (row == firstRows) {
      Answer.First = true;
      First(Answer);
      Answer.First = false;
    }
    for (uint32_t col = 0; col < Answer.Cols; ++col)
      if (!Answer.AddCell(row, col, book.Cell(row, col, number))) return true;
  }
  return true;
}
