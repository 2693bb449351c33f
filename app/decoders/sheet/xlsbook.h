// A workbook for the spreadsheet preview, read by libfreexl in the decoder program. The library
// wants a path: the program's standard input when it is a memory file that holds the bytes (as
// the preview hands them over), else its scratch memory file or an anonymous memory file (memfd)
// the bytes are copied into; the library opens it through /proc/self/fd. Nothing is written to
// any disk, least of all to a drive being searched.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TXLSBook {
public:
  TXLSBook() = default;
  ~TXLSBook();
  TXLSBook(const TXLSBook&) = delete;
  TXLSBook& operator=(const TXLSBook&) = delete;

  // Opens the workbook held in Data; closes the one open before. Path, when given, names a file
  // that holds the same bytes; without it they are copied into a memory file. False with the
  // reason in Why when it cannot be read, or when opening it would cost the library more than
  // its bounds (xlsbounds.h; not reckoned again when Reckoned: the caller did); Why is empty when
  // the bytes are no workbook at all. Refused tells that the library read the workbook and gave
  // it up (a damaged workbook).
  bool Open(const uint8_t* Data, int64_t Size, const char* Path = nullptr, bool Reckoned = false);
  void Close();
  bool IsOpen() const { return Handle != nullptr; }

  // The sheets as the library counts them.
  int64_t SheetCount() const { return Count; }
  // 1-based, as the tabs count; 0 when none is active.
  int ActiveSheet() const { return Active; }
  bool SetActiveSheet(int Sheet);
  // The name of the sheet Index (0-based; UTF-8), empty when it has none.
  std::string SheetName(int64_t Index) const;
  // Rows and columns of the active sheet.
  uint32_t RowCount() const { return Rows; }
  uint32_t ColCount() const { return Cols; }
  // A cell of the active sheet as text (UTF-8), empty when it holds nothing: the library's own
  // text, or a number written into Number; good until the next call.
  std::string_view Cell(uint32_t Row, uint32_t Col, char (&Number)[32]) const;
  // Why the last Open failed (English), and whether the library refused the workbook.
  std::string Why;
  bool Refused = false;

private:
  // The path of a file holding Size bytes at Data, for the library: the program's scratch file
  // (decoderscratch.h) when it has one, else a memory file of its own; empty when neither can
  // be had.
  std::string InMemoryFile(const uint8_t* Data, int64_t Size);

  const void* Handle = nullptr;
  int Fd = -1;
  int64_t Count = 0;
  int Active = 0;
  uint32_t Rows = 0, Cols = 0;
};
