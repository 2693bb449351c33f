// The decoder program's spreadsheet work: one sheet of a workbook read by the spreadsheet library
// (xlsbook.h) into the answer the preview reads (app/flows/decoding/workbooksheet.h), each cell's
// text as the preview has always shown it: whole numbers as they are, other numbers with up to 15
// significant digits, texts, dates and times as the library gives them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class TWorkbookSheet;

// Reads the names of the sheets of the workbook in Size bytes at Data (Path, when given, names a
// file holding the same bytes) and the cells of its sheet Sheet (1-based) into Answer. False with
// the reason in Why. A sheet larger than its first rows (FirstAnswerRows) is handed to First,
// when given, as soon as those rows are read, as a first answer; Answer then goes on to the
// whole sheet.
bool DecodeWorkbookSheet(const uint8_t* Data, int64_t Size, const char* Path, uint32_t Sheet,
                         TWorkbookSheet& Answer, std::string& Why,
                         const std::function<void(const TWorkbookSheet& First)>& First = {});
