// A workbook for the spreadsheet preview, read by libfreexl in the decoder program. The library
// wants a path: the program's standard input when it is a memory file that holds the bytes (as
// the preview hands them over), else an anonymous memory file (memfd) the bytes are copied into;
// the library opens it through /proc/self/fd. Nothing is written to any disk, least of all to a
// drive being searched.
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
  // its bounds (xlsbounds.h); Why is empty when the bytes are no workbook at all.
  bool Open(const uint8_t* Data, int64_t Size, const char* Path = nullptr);
  void Close();
  bool IsOpen() const { return Handle != nullptr; }

  int SheetCount() const { return static_cast<int>(Names.size()); }
  // 1-based, as the tabs count; 0 when none is active.
  int ActiveSheet() const { return Active; }
  bool SetActiveSheet(int Sheet);
  // Names of the sheets (UTF-8), in order.
  const std::vector<std::string>& SheetNames() const { return Names; }
  // Rows and columns of the active sheet.
  uint32_t RowCount() const { return Rows; }
  uint32_t ColCount() const { return Cols; }
  // A cell of the active sheet as text (UTF-8), empty when it holds nothing: the library's own
  // text, or a number written into Number; good until the next call.
  std::string_view Cell(uint32_t Row, uint32_t Col, char (&Number)[32]) const;
  // Why the last Open failed (English).
  std::string Why;

private:
  const void* Handle = nullptr;
  int Fd = -1;
  std::vector<std::string> Names;
  int Active = 0;
  uint32_t Rows = 0, Cols = 0;
};
