#include "app/decoders/sheet/sheetdecode.h"

#include <algorithm>

#include "app/decoders/sheet/damagedworkbook.h"
#include "app/decoders/sheet/xlsbook.h"
#include "app/flows/decoding/workbooksheet.h"

namespace {

// Opens in Book what the library reads of a workbook it refused (damagedworkbook.h), and sets
// Damaged. False, with Why left as the refusal says, when the library reads no sheet of it.
bool OpenReadablePart(const uint8_t* Data, int64_t Size, TXLSBook& Book, bool& Damaged) {
  const std::string refused = Book.Why;
  TReadableWorkbook readable;
  // The workbook's cost was reckoned whole: a part of its stream costs no more.
  const auto reads = [&Book](const std::vector<uint8_t>& Document) {
    return Book.Open(Document.data(), static_cast<int64_t>(Document.size()), nullptr, true);
  };
  if (!ReadableWorkbook(Data, Size, reads, readable) ||
      !Book.Open(readable.Document.data(), static_cast<int64_t>(readable.Document.size()), nullptr,
                 true) ||
      Book.SheetCount() == 0) {
    Book.Close();
    Book.Why = refused;
    return false;
  }
  Damaged = true;
  return true;
}

}  // namespace

bool DecodeWorkbookSheet(const uint8_t* Data, int64_t Size, const char* Path, uint32_t Sheet,
                         TWorkbookSheet& Answer, std::string& Why,
                         const std::function<void(const TWorkbookSheet& First)>& First) {
  Answer = TWorkbookSheet();
  TXLSBook book;
  if (!book.Open(Data, Size, Path) &&
      !(book.Refused && OpenReadablePart(Data, Size, book, Answer.Damaged))) {
    Why = book.Why.empty() ? "the bytes are no workbook" : book.Why;
    return false;
  }
  // A workbook has at least one sheet: the library found none in one that is damaged.
  if (book.SheetCount() == 0) {
    Why = "the workbook has no sheet";
    return false;
  }
  // The count as the library found it (an answer says at most 2^32 - 1), and the first names.
  Answer.SheetCount = static_cast<uint32_t>(std::min<int64_t>(book.SheetCount(), UINT32_MAX));
  for (int64_t i = 0; i < std::min<int64_t>(book.SheetCount(), MaxAnswerSheetNames); ++i)
    Answer.AddName(book.SheetName(i));
  if (Sheet < 1 || Sheet > Answer.SheetCount || !book.SetActiveSheet(static_cast<int>(Sheet))) {
    Why = "the workbook's sheet " + std::to_string(Sheet) + " cannot be read";
    return false;
  }
  Answer.Sheet = Sheet;
  Answer.Rows = book.RowCount();
  Answer.Cols = book.ColCount();
  // A sheet without columns holds no cell, however many rows it claims.
  if (Answer.Cols == 0) return true;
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
