#include "app/sheetdecoder/xlsbook.h"

#include <freexl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <charconv>
#include <string>

#include "app/flows/xlsbounds.h"
#include "platform/writeall.h"

TXLSBook::~TXLSBook() { Close(); }

void TXLSBook::Close() {
  if (Handle) freexl_close(Handle);
  Handle = nullptr;
  if (Fd >= 0) ::close(Fd);
  Fd = -1;
  Names.clear();
  Active = 0;
  Rows = Cols = 0;
}

bool TXLSBook::Open(const uint8_t* Data, int64_t Size, const char* Path) {
  Close();
  Why.clear();
  if (!Data || Size <= 0) return false;
  if (!WorkbookWithinBounds(Data, Size, Why)) return false;
  std::string path = Path ? Path : "";
  if (path.empty()) {
    Fd = ::memfd_create("salvadex-preview", MFD_CLOEXEC);
    if (Fd < 0 || !WriteAll(Fd, Data, static_cast<size_t>(Size))) {
      Close();
      Why = "the workbook cannot be put into a memory file";
      return false;
    }
    path = "/proc/self/fd/" + std::to_string(Fd);
  }
  const void* handle = nullptr;
  const int error = freexl_open(path.c_str(), &handle);
  if (error != FREEXL_OK) {
    if (handle) freexl_close(handle);
    Close();
    Why = "the spreadsheet library cannot read it (error " + std::to_string(error) + ")";
    return false;
  }
  Handle = handle;
  unsigned int count = 0;
  if (freexl_get_info(Handle, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK) count = 0;
  // A BIFF file holds at most a few thousand sheets; the count is the file's word.
  if (count > 4096) count = 4096;
  for (unsigned int i = 0; i < count; ++i) {
    const char* name = nullptr;
    if (freexl_get_worksheet_name(Handle, static_cast<unsigned short>(i), &name) != FREEXL_OK)
      name = nullptr;
    Names.push_back(name ? name : "");
  }
  if (!Names.empty()) SetActiveSheet(1);
  return true;
}

bool TXLSBook::SetActiveSheet(int Sheet) {
  if (!Handle || Sheet < 1 || Sheet > SheetCount()) return false;
  if (freexl_select_active_worksheet(Handle, static_cast<unsigned short>(Sheet - 1)) != FREEXL_OK)
    return false;
  Active = Sheet;
  unsigned int rows = 0;
  unsigned short cols = 0;
  if (freexl_worksheet_dimensions(Handle, &rows, &cols) != FREEXL_OK) rows = cols = 0;
  Rows = rows;
  Cols = cols;
  return true;
}

std::string_view TXLSBook::Cell(uint32_t Row, uint32_t Col, char (&Number)[32]) const {
  if (!Handle || Row >= Rows || Col >= Cols) return {};
  FreeXL_CellValue value;
  if (freexl_get_cell_value(Handle, Row, static_cast<unsigned short>(Col), &value) != FREEXL_OK)
    return {};
  // Numbers are written as printf's "%d" and "%.15g" write them, without its cost.
  std::to_chars_result written{Number, std::errc()};
  switch (value.type) {
    case FREEXL_CELL_INT:
      written = std::to_chars(Number, Number + sizeof Number, value.value.int_value);
      break;
    case FREEXL_CELL_DOUBLE:
      written = std::to_chars(Number, Number + sizeof Number, value.value.double_value,
                              std::chars_format::general, 15);
      break;
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
    case FREEXL_CELL_DATE:
    case FREEXL_CELL_DATETIME:
    case FREEXL_CELL_TIME:
      return value.value.text_value ? std::string_view(value.value.text_value) : std::string_view();
    default: return {};
  }
  return written.ec == std::errc() ? std::string_view(Number, written.ptr - Number) : std::string_view();
}
