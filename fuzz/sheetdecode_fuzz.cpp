// The decoder program's spreadsheet side over arbitrary bytes: the workbook's cost reckoned, and
// the workbook opened by the spreadsheet library when the cost is within the bounds (what the
// library reads of a workbook it refuses searched for, record by record), the names of its
// sheets and every cell of its first sheets read into the answer (a large sheet's first rows
// into an answer of their own before), which must read back as it was written. (The library
// itself still reads past its buffers on some damaged workbooks; it runs only in the decoder
// program, and such inputs are kept out of this corpus: the preview's tests run them through the
// program.)
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/decoders/sheet/sheetdecode.h"
#include "app/flows/decoding/workbooksheet.h"
#include "app/flows/decoding/xlsbounds.h"

// The library's own leaks are not reported: it loses a sheet's cells when another sheet has no
// dimension record, which the damaged-workbook search hands it as any workbook may (the decoder
// program ends after one workbook).
extern "C" const char* __lsan_default_suppressions() { return "leak:libfreexl.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TWorkbookCost cost;
  WorkbookCost(Data, static_cast<int64_t>(Size), cost);
  TWorkbookSheet answer, back;
  std::string why;
  // Each answer, the first rows of a large sheet included, reads back as it was written.
  const auto readsBack = [&back](const TWorkbookSheet& Answer) {
    const auto bytes = WorkbookSheetAnswer(Answer);
    if (!ReadWorkbookSheet(bytes.data(), static_cast<int64_t>(bytes.size()), back) ||
        WorkbookSheetAnswer(back) != bytes)
      std::abort();
  };
  size_t firstCells = 0;
  const auto first = [&](const TWorkbookSheet& Rows) {
    if (!Rows.First) std::abort();
    readsBack(Rows);
    firstCells = Rows.Cells.size();
  };
  for (uint32_t sheet = 1; sheet <= 4; ++sheet) {
    firstCells = 0;
    if (!DecodeWorkbookSheet(Data, static_cast<int64_t>(Size), nullptr, sheet, answer, why, first)) break;
    if (answer.First || answer.Cells.size() < firstCells) std::abort();
    readsBack(answer);
    if (sheet >= answer.SheetCount) break;
  }
  return 0;
}
