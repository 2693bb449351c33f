// The result list handed on: as a CSV file that spreadsheet programs open, and as the lines of
// the printed list with their places on the pages. Widget-free: the main window's export and
// print actions and the bench program use the same lines.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TFileDrivers;
class TFileEntry;

// One entry of the list: name, folder, size, type (the driver's short name, 8-bit) and the first
// unit of its first run (0 without runs).
struct TListLine {
  std::u16string Name;
  std::u16string Folder;
  int64_t Size = 0;
  std::string Type;
  int64_t FirstUnit = 0;
};
TListLine ListLineOf(const TFileEntry& Entry, const TFileDrivers* Drivers);

// The CSV text in the program's code page: the header "Filename,Directory,Size,Type,StartCluster"
// and one line per entry, each ending in CR LF, no byte-order mark. Name and folder are quoted
// as RFC 4180 quotes (a double quote doubled, so commas, quotes and line breaks stay inside
// their field), with an apostrophe in front of a text that a spreadsheet would take for a
// formula (=, +, - or @ first); the first unit is "-" when it is not above 0. A character the
// code page cannot hold is written as "?".
std::string ExportListText(const std::vector<TListLine>& Lines);
// The same text piece by piece, so that a list of any length is written holding one row at a
// time: the header line, then the line of one entry.
std::string ExportListHeader();
std::string ExportListRow(const TListLine& Line);
// The line of one entry appended to Text.
void AppendExportListRow(std::string& Text, const TListLine& Line);

// Writes the export to the open file Fd row by row: Next fills in the next line and answers
// false after the last. Rows go out through a buffer of a fixed size, so the memory used does
// not grow with the list. False when a write failed.
bool WriteExportList(int Fd, const std::function<bool(TListLine& Line)>& Next);
// The default name of the exported file.
inline constexpr char ExportListFileName[] = "SDX_ExportList.csv";

// The printed list.
struct TPrintedRow {
  int32_t Page = 0;  // 0-based
  int32_t Row = 0;   // text row on the page: y = TextHeight x Row + 6
  std::string Text;  // 8-bit
};
// The heading (rows 1 to 6 of the first page), then one row per entry from row 7: "  " name,
// size, type and first unit, three blanks apart. A new page starts (at row 4, without heading)
// when PageHeight div TextHeight < row + 2. No text height or no page height: nothing to print.
std::vector<TPrintedRow> LayOutPrintedList(const std::vector<TListLine>& Lines, int32_t PageHeight,
                                           int32_t TextHeight);
// The same layout handed out one row at a time, for a list of any length.
class TPrintedListLayout {
public:
  TPrintedListLayout(int32_t PageHeight, int32_t TextHeight);
  // Nothing is printed without a text height or a page height.
  bool Prints() const { return Fits > 0 && TextHeight > 0; }
  // The heading rows of the first page.
  std::vector<TPrintedRow> Heading() const;
  // The printed row of the next entry.
  TPrintedRow Next(const TListLine& Line);

private:
  int32_t TextHeight;
  int32_t Fits;
  int32_t Page = 0;
  int32_t Row = 7;
};
// Where the printed text starts from the left.
inline constexpr int32_t PrintLeft = 38;
