/*
 * Reads and writes the decoder program's answer for one workbook sheet: the mark and the answer's
 * own length, a first-part flag, the sheet count and names, the chosen sheet's size and flags,
 * then each non-empty cell's row, column and text. The program side fills a TWorkbookSheet through
 * AddName and AddCell, which keep names, cells and text within their caps, and WorkbookSheetAnswer
 * writes it. The viewer side learns an answer's or first part's length from its head and parses it
 * with ReadWorkbookSheet. Cells keep their texts in one shared string, by offset and length.
 */
#include "app/flows/decoding/workbooksheet.h"

#include <algorithm>
#include <cstring>
#include <tuple>

#include "platform/bytes.h"

namespace {

constexpr char SheetMark[4] = {'S', 'D', 'X', 'S'};

// How many of the first bytes of Text, at most Limit, end outside a UTF-8 character.
size_t CutLength(std::string_view Text, size_t Limit) {
  if (Text.size() <= Limit) return Text.size();
  // When Text is longer, the cut steps back from Limit over continuation bytes (10xxxxxx) to a
  // character's first byte: "abé" (é as C3 A9) with Limit 3 meets A9 at 3, steps to 2 and keeps
  // "ab".
  size_t end = Limit;
  while (end > 0 && (static_cast<uint8_t>(Text[end]) & 0xC0) == 0x80) --end;
  return end;
}

// Writes the answer's numbers and texts from the front of a buffer of the answer's size.
class TAnswerWriter {
public:
  // Nothing here checks bounds: WorkbookSheetAnswer sizes the buffer exactly before any write.
  explicit TAnswerWriter(uint8_t* Out) : P(Out) {}
  void Number(uint32_t Value) {
    for (int i = 0; i < 4; ++i) P[i] = static_cast<uint8_t>(Value >> (8 * i));
    P += 4;
  }
  void Bytes(const char* Data, size_t Size) {
    std::memcpy(P, Data, Size);
    P += Size;
  }

private:
  uint8_t* P;
};

// Reads the answer's numbers and texts from the front, never past its end.
class TAnswerReader {
public:
  TAnswerReader(const uint8_t* Data, int64_t Size) : P(Data), Left(Size) {}
  bool Number(uint32_t& Value) {
    if (Left < 4) return false;
    Value = GetLE32(P);
    P += 4;
    Left -= 4;
    return true;
  }
  // A length no larger than Limit, then that many bytes appended to Text.
  bool Text(uint32_t Limit, std::string& Text) {
    uint32_t length = 0;
    // A length over Limit or over the bytes left fails the read, so no length in the answer can
    // make the append run past its end.
    if (!Number(length) || length > Limit || length > Left) return false;
    Text.append(reinterpret_cast<const char*>(P), length);
    P += length;
    Left -= length;
    return true;
  }
  int64_t Remaining() const { return Left; }

private:
  const uint8_t* P;
  int64_t Left;
};

bool ReadAnswer(const uint8_t* Data, int64_t Size, TWorkbookSheet& Sheet) {
  if (!Data || Size < 4 || std::memcmp(Data, SheetMark, 4) != 0) return false;
  TAnswerReader in(Data + 4, Size - 4);
  uint32_t names = 0, size = 0, first = 0;
  // The length the answer states must equal the bytes handed in, and it may name no more sheets
  // than the workbook has.
  if (!in.Number(size) || size != Size || !in.Number(first) || first > 1 ||
      !in.Number(Sheet.SheetCount) || !in.Number(names) ||
      names > MaxAnswerSheetNames || names > Sheet.SheetCount)
    return false;
  Sheet.Names.resize(names);
  for (auto& name : Sheet.Names)
    if (!in.Text(MaxSheetNameBytes, name)) return false;
  uint32_t cut = 0, cells = 0;
  if (!in.Number(Sheet.Sheet) || !in.Number(Sheet.Rows) || !in.Number(Sheet.Cols) ||
      !in.Number(cut) || !in.Number(cells))
    return false;
  // Each cell needs at least 12 bytes (row, column, length), so a cell count the remaining bytes
  // cannot hold is refused before reserve allocates for it.
  if (Sheet.Sheet < 1 || Sheet.Sheet > Sheet.SheetCount || cut > 3 || cells > MaxSheetCells ||
      int64_t{cells} * 12 > in.Remaining())
    return false;
  Sheet.Cut = cut & 1;
  Sheet.Damaged = cut & 2;
  Sheet.First = first == 1;
  // A first answer holds cells of its first rows only.
  const uint32_t rows = Sheet.First ? FirstAnswerRows(Sheet.Rows, Sheet.Cols) : Sheet.Rows;
  Sheet.Cells.reserve(cells);
  Sheet.Texts.reserve(static_cast<size_t>(std::min<int64_t>(in.Remaining(), MaxSheetTextBytes)));
  for (uint32_t i = 0; i < cells; ++i) {
    TWorkbookSheet::TCell cell{};
    if (!in.Number(cell.Row) || !in.Number(cell.Col)) return false;
    // Inside the sheet, after the cell before it, and not empty.
    if (cell.Row >= rows || cell.Col >= Sheet.Cols) return false;
    const TWorkbookSheet::TCell* before = Sheet.Cells.empty() ? nullptr : &Sheet.Cells.back();
    // Strictly ascending (row, column) order, without duplicates, is what Cell's binary search
    // relies on.
    if (before && std::tie(cell.Row, cell.Col) <= std::tie(before->Row, before->Col)) return false;
    cell.Offset = static_cast<uint32_t>(Sheet.Texts.size());
    // The same caps as AddCell: each cell within MaxCellTextBytes, all texts together within
    // MaxSheetTextBytes.
    const uint32_t room = std::min<uint32_t>(MaxCellTextBytes, MaxSheetTextBytes - cell.Offset);
    if (!in.Text(room, Sheet.Texts)) return false;
    cell.Length = static_cast<uint32_t>(Sheet.Texts.size()) - cell.Offset;
    if (cell.Length == 0) return false;
    Sheet.Cells.push_back(cell);
  }
  return in.Remaining() == 0;
}

}  // namespace

std::string TWorkbookSheet::Cell(uint32_t Row, uint32_t Col) const {
  const auto at = std::lower_bound(Cells.begin(), Cells.end(), std::make_pair(Row, Col),
                                   [](const TCell& C, const std::pair<uint32_t, uint32_t>& Key) {
                                     return std::tie(C.Row, C.Col) < std::tie(Key.first, Key.second);
                                   });
  // A cell that is not stored reads as the empty string, just as an empty cell would.
  if (at == Cells.end() || at->Row != Row || at->Col != Col) return {};
  return Texts.substr(at->Offset, at->Length);
}

void TWorkbookSheet::AddName(const std::string& Name) {
  if (Names.size() < MaxAnswerSheetNames)
    Names.push_back(Name.substr(0, CutLength(Name, MaxSheetNameBytes)));
}

bool TWorkbookSheet::AddCell(uint32_t Row, uint32_t Col, std::string_view Text) {
  // An empty text is skipped and counts as success; false only means the sheet is full or nothing
  // of the text fits.
  if (Text.empty()) return true;
  if (Cells.size() >= MaxSheetCells || Texts.size() >= MaxSheetTextBytes) {
    Cut = true;
    return false;
  }
  const size_t length =
      CutLength(Text, std::min<size_t>(MaxCellTextBytes, MaxSheetTextBytes - Texts.size()));
  if (length < Text.size()) Cut = true;
  // The room can back off to 0 when the first character is longer than what is left.
  if (length == 0) return false;
  Cells.push_back({Row, Col, static_cast<uint32_t>(Texts.size()), static_cast<uint32_t>(length)});
  Texts.append(Text.substr(0, length));
  return true;
}

std::vector<uint8_t> WorkbookSheetAnswer(const TWorkbookSheet& Sheet) {
  // 8 for mark and length, 8 for first flag and sheet count, 24 for name count, sheet, rows,
  // columns, flags and cell count, and 12 per cell for row, column and length.
  size_t size = 8 + 8 + 24 + Sheet.Cells.size() * 12;
  for (const auto& name : Sheet.Names) size += 4 + name.size();
  for (const auto& cell : Sheet.Cells) size += cell.Length;
  std::vector<uint8_t> out(size);
  TAnswerWriter to(out.data());
  to.Bytes(SheetMark, 4);
  to.Number(static_cast<uint32_t>(size));
  to.Number(Sheet.First ? 1 : 0);
  to.Number(Sheet.SheetCount);
  to.Number(static_cast<uint32_t>(Sheet.Names.size()));
  for (const auto& name : Sheet.Names) {
    to.Number(static_cast<uint32_t>(name.size()));
    to.Bytes(name.data(), name.size());
  }
  to.Number(Sheet.Sheet);
  to.Number(Sheet.Rows);
  to.Number(Sheet.Cols);
  to.Number((Sheet.Cut ? 1 : 0) | (Sheet.Damaged ? 2 : 0));
  to.Number(static_cast<uint32_t>(Sheet.Cells.size()));
  for (const auto& cell : Sheet.Cells) {
    to.Number(cell.Row);
    to.Number(cell.Col);
    to.Number(cell.Length);
    to.Bytes(Sheet.Texts.data() + cell.Offset, cell.Length);
  }
  return out;
}

uint32_t FirstAnswerRows(uint32_t Rows, uint32_t Cols) {
  // FirstPlaces cells shared out over the columns, at least one row and at most FirstRows, never
  // more than the sheet has; Cols 0 divides by 1.
  const uint32_t rows =
      std::clamp<uint32_t>(FirstPlaces / std::max<uint32_t>(Cols, 1), 1, FirstRows);
  return std::min(rows, Rows);
}

int64_t WorkbookSheetAnswerSize(const uint8_t* Data, int64_t Size) {
  if (!Data || Size < 8 || std::memcmp(Data, SheetMark, 4) != 0) return 0;
  const int64_t size = GetLE32(Data + 4);
  return size >= 8 && size <= MaxSheetAnswer ? size : 0;
}

int64_t FirstSheetAnswerSize(const uint8_t* Data, int64_t Size) {
  // A first flag of 1 in bytes 8 to 11 marks a first part, whose length is then read from the same
  // head as a whole answer's.
  return Size >= 12 && GetLE32(Data + 8) == 1 ? WorkbookSheetAnswerSize(Data, Size) : 0;
}

bool ReadWorkbookSheet(const uint8_t* Data, int64_t Size, TWorkbookSheet& Sheet) {
  Sheet = TWorkbookSheet();
  // Sheet is emptied before and after a failed read, so it never keeps part of a refused answer.
  if (ReadAnswer(Data, Size, Sheet)) return true;
  Sheet = TWorkbookSheet();
  return false;
}
