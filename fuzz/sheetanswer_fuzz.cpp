// The spreadsheet preview's side of the decoder program over arbitrary answers (the program is
// fed hostile workbooks and may be killed halfway through its answer): the answer read as a run
// reads it, a failure's reason or a sheet; a sheet that is read is written back the same, and
// its cells are looked up.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/flows/picturedecoder.h"
#include "app/flows/workbooksheet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  auto sheet = std::make_shared<TWorkbookSheet>();
  const TDecoderKind kind = SheetDecoderKind(sheet);
  std::vector<uint8_t> answer(Data, Data + Size);
  std::string why;
  if (ReadDecoderAnswer(kind, answer, why) != TDecodeResult::Decoded) return 0;
  if (WorkbookSheetAnswer(*sheet) != std::vector<uint8_t>(Data, Data + Size)) std::abort();
  for (uint32_t row = 0; row < 8; ++row)
    for (uint32_t col = 0; col < 8; ++col) sheet->Cell(row, col);
  for (const auto& cell : sheet->Cells)
    if (sheet->Cell(cell.Row, cell.Col).size() != cell.Length) std::abort();
  return 0;
}
