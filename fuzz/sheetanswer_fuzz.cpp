// The spreadsheet preview's side of the decoder program over arbitrary answers (the program is
// fed hostile workbooks and may be killed halfway through its answer): the answer read as a run
// reads it, a large sheet's first rows and then a failure's reason or a sheet; what is read is
// written back the same, and the sheet's cells are looked up.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/flows/decoding/picturedecoder.h"
#include "app/flows/decoding/workbooksheet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  auto sheet = std::make_shared<TWorkbookSheet>();
  // First rows that are read are first rows, and are written back the same.
  std::vector<uint8_t> part;
  const TDecoderKind kind = SheetDecoderKind(sheet, [&part](TWorkbookSheet&& Rows) {
    if (!Rows.First || WorkbookSheetAnswer(Rows) != part) std::abort();
  });
  std::vector<uint8_t> answer(Data, Data + Size);
  // A large sheet's first rows ahead of the answer, cut off as a run cuts them.
  const int64_t first = kind.FirstSize(answer);
  if (first > 0 && first <= static_cast<int64_t>(answer.size())) {
    part.assign(answer.begin(), answer.begin() + first);
    answer.erase(answer.begin(), answer.begin() + first);
    std::vector<uint8_t> bytes = part;
    kind.First(bytes);
  }
  const std::vector<uint8_t> whole = answer;
  std::string why;
  if (ReadDecoderAnswer(kind, answer, why) != TDecodeResult::Decoded) return 0;
  if (sheet->First || WorkbookSheetAnswer(*sheet) != whole) std::abort();
  for (uint32_t row = 0; row < 8; ++row)
    for (uint32_t col = 0; col < 8; ++col) sheet->Cell(row, col);
  for (const auto& cell : sheet->Cells)
    if (sheet->Cell(cell.Row, cell.Col).size() != cell.Length) std::abort();
  return 0;
}
