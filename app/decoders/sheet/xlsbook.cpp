#include "app/decoders/sheet/xlsbook.h"

#include <freexl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <string>

#include "app/flows/decoding/decoderscratch.h"
#include "app/flows/decoding/xlsbounds.h"
#include "platform/writeall.h"

TXLSBook::~TXLSBook() { Close(); }

std::string TXLSBook::InMemoryFile(const uint8_t* Data, int64_t Size) {
  // The program's scratch file, written through a mapping; what lies past the workbook there is
  // never read (a compound document says where its sectors are).
  int64_t room = 0;
  const int scratch = DecoderScratch(room);
  if (scratch >= 0 && room >= Size) {
    void* at = ::mmap(nullptr, static_cast<size_t>(Size), PROT_READ | PROT_WRITE, MAP_SHARED, scratch, 0);
    if (at == MAP_FAILED) return {};
    std::memcpy(at, Data, static_cast<size_t>(Size));
    ::munmap(at, static_cast<size_t>(Size));
    return "/proc/self/fd/" + std::to_string(scratch);
  }
  // Without one (outside the preview, with no limit on files), a memory file of its own.
  Fd = ::memfd_create("salvadex-preview", MFD_CLOEXEC);
  if (Fd < 0 || !WriteAll(Fd, Data, static_cast<size_t>(Size))) return {};
  return "/proc/self/fd/" + std::to_string(Fd);
}

void TXLSBook::Close() {
  if (Handle) freexl_close(Handle);
  Handle = nullptr;
  if (Fd >= 0) ::close(Fd);
  Fd = -1;
  Count = 0;
  Active = 0;
  Rows = Cols = 0;
}

bool TXLSBook::Open(const uint8_t* Data, int64_t Size, const char* Path, bool Reckoned) {
  Close();
  Why.clear();
  Refused = false;
  if (!Data || Size <= 0) return false;
  if (!Reckoned && !WorkbookWithinBounds(Data, Size, Why)) return false;
  std::string path = Path ? Path : "";
  if (path.empty()) {
    path = InMemoryFile(Data, Size);
    if (path.empty()) {
      Close();
      Why = "the workbook cannot be put into a memory file";
      return false;
    }
  }
  const void* handle = nullptr;
  const int error = freexl_open(path.c_str(), &handle);
  // The library gives up a workbook at a record it cannot read and answers that without an
  // error: no workbook is what tells it.
  if (error != FREEXL_OK || !handle) {
    if (handle) freexl_close(handle);
    Close();
    Refused = true;
    Why = error != FREEXL_OK
              ? "the workbook is damaged: the spreadsheet library cannot read it (error " +
                    std::to_string(error) + ")"
              : "the workbook is damaged: the spreadsheet library cannot read one of its records";
    return false;
  }
  Handle = handle;
  unsigned int count = 0;
  if (freexl_get_info(Handle, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK) count = 0;
  Count = count;
  if (Count > 0) SetActiveSheet(1);
  return true;
}

std::string TXLSBook::SheetName(int64_t Index) const {
  // The library numbers sheets in 16 bits.
  const char* name = nullptr;
  if (!Handle || Index < 0 || Index >= Count || Index > 0xFFFF ||
      freexl_get_worksheet_name(Handle, static_cast<unsigned short>(Index), &name) != FREEXL_OK)
    return {};
  return name ? name : "";
}

bool TXLSBook::SetActiveSheet(int Sheet) {
  if (!Handle || Sheet < 1 || Sheet > SheetCount() || Sheet > 0x10000) return false;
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
