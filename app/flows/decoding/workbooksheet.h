// One sheet of a workbook as the spreadsheet decoder program (app/decoders/sheet/, mode XLS) hands
// it to the spreadsheet preview: the names of the workbook's sheets, and the asked sheet's size and
// the texts of its cells that are not empty.
//
// The answer on the program's standard output, all numbers 32-bit little-endian:
//   "SDXS"
//   size            the answer's length in bytes, this head included (so that it is taken as
//                   soon as it is in, without waiting for the program to end)
//   first           1 when the cells are those of the sheet's first rows only, and an answer
//                   of the whole sheet follows this one; else 0
//   sheets          the sheets of the workbook, at least 1
//   names           how many of their names follow (at most MaxAnswerSheetNames and sheets)
//   names x         length, then that many bytes of the name (UTF-8, at most MaxSheetNameBytes)
//   sheet           the sheet whose cells follow, 1-based
//   rows, columns   its size as the workbook's dimension record gives it
//   cut             1 when cells were left out at the bounds below, plus 2 when the workbook is
//                   damaged and what the spreadsheet library reads of it is given
//   cells           how many cells follow (at most MaxSheetCells)
//   cells x         row, column (0-based, inside the size, and inside the first rows of a
//                   first answer), length, then that many bytes of the cell's text (UTF-8, at
//                   most MaxCellTextBytes; MaxSheetTextBytes for all cells), in the order of rows
//                   and within a row of columns, each cell once
// and nothing after that but, after a first answer, the answer of the whole sheet; or a failure:
// "SDXF" and the reason in English, up to the end.
// The reader checks every count and length against the bytes that are there and the bounds: an
// answer cut short or longer than it says is refused whole.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Bounds of one answer.
constexpr uint32_t MaxAnswerSheetNames = 256;
constexpr uint32_t MaxSheetNameBytes = 1024;
constexpr uint32_t MaxSheetCells = uint32_t{1} << 21;
// A cell's text: the longest text a BIFF8 cell holds (32,767 characters) as UTF-8.
constexpr uint32_t MaxCellTextBytes = 131072;
constexpr uint32_t MaxSheetTextBytes = uint32_t{32} << 20;
// The largest answer that reaches these bounds.
constexpr int64_t MaxSheetAnswer = 20 + int64_t{MaxAnswerSheetNames} * (4 + MaxSheetNameBytes) +
                                   20 + int64_t{MaxSheetCells} * 12 + MaxSheetTextBytes;
// A large sheet is answered first with its first rows, enough to fill the grid on any screen:
// FirstRows rows, fewer when they hold more than FirstPlaces places (at least one row).
constexpr uint32_t FirstRows = 200;
constexpr uint32_t FirstPlaces = 32768;

class TWorkbookSheet {
public:
  struct TCell {
    uint32_t Row, Col;
    uint32_t Offset, Length;  // of its text in Texts
  };

  // Sheets of the workbook, and the names of the first of them (UTF-8).
  uint32_t SheetCount = 0;
  std::vector<std::string> Names;
  // The sheet of the cells (1-based; 0 in an empty holder) and its size.
  uint32_t Sheet = 0;
  uint32_t Rows = 0, Cols = 0;
  // Cells were left out at the answer's bounds.
  bool Cut = false;
  // The workbook is damaged: its sheets as far as the library reads them.
  bool Damaged = false;
  // The cells are those of the first rows only: the whole sheet comes in another answer.
  bool First = false;
  // The cells that are not empty, in the order of rows and then columns, and their texts.
  std::vector<TCell> Cells;
  std::string Texts;

  // The text of a cell (UTF-8); empty when it holds nothing.
  std::string Cell(uint32_t Row, uint32_t Col) const;

  // The decoder program's side: adds a name, cut to MaxSheetNameBytes, while there are fewer
  // than MaxAnswerSheetNames.
  void AddName(const std::string& Name);
  // Adds the cell after the last one added; an empty text is not kept. False, with Cut set, when
  // the answer's bounds leave no room for it.
  bool AddCell(uint32_t Row, uint32_t Col, std::string_view Text);
};

// The answer of the decoder program holding Sheet.
std::vector<uint8_t> WorkbookSheetAnswer(const TWorkbookSheet& Sheet);
// Reads an answer of Size bytes at Data that begins with "SDXS" into Sheet; false when it is not
// a whole answer within the bounds (Sheet is then empty).
bool ReadWorkbookSheet(const uint8_t* Data, int64_t Size, TWorkbookSheet& Sheet);
// How many rows of a sheet of Rows x Cols places a first answer holds; Rows when the sheet is
// answered whole at once.
uint32_t FirstAnswerRows(uint32_t Rows, uint32_t Cols);
// The size a sheet's answer says it has, from its first Size bytes at Data; 0 while they do not
// tell it, or for bytes that are no sheet's answer or say a size past MaxSheetAnswer.
int64_t WorkbookSheetAnswerSize(const uint8_t* Data, int64_t Size);
// The same for a first answer only (one that an answer of the whole sheet follows); 0 for any
// other.
int64_t FirstSheetAnswerSize(const uint8_t* Data, int64_t Size);
