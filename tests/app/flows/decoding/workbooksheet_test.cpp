// The answer that carries a workbook's sheet from the decoder program to the preview: what the
// program's side writes reads back the same, the program's side keeps to the answer's bounds,
// and the preview's side refuses whole any answer that is cut short, runs on past its end or
// breaks a bound (the program is fed hostile workbooks and may be killed halfway).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/flows/decoding/picturedecoder.h"
#include "app/flows/decoding/workbooksheet.h"

namespace {

// A sheet of two names (the second longer than a name may be, in three-byte characters) and
// four cells, one of them empty.
TWorkbookSheet SampleSheet() {
  TWorkbookSheet sheet;
  sheet.SheetCount = 3;
  sheet.AddName("売上");
  std::string longName;
  for (int i = 0; i < 400; ++i) longName += "表";
  sheet.AddName(longName);
  sheet.Sheet = 2;
  sheet.Rows = 10;
  sheet.Cols = 4;
  EXPECT_TRUE(sheet.AddCell(0, 0, "品名"));
  EXPECT_TRUE(sheet.AddCell(0, 3, "42"));
  EXPECT_TRUE(sheet.AddCell(1, 0, ""));
  EXPECT_TRUE(sheet.AddCell(9, 1, "3.14159265358979"));
  return sheet;
}

std::vector<uint8_t> Answer(const TWorkbookSheet& Sheet) { return WorkbookSheetAnswer(Sheet); }

bool Reads(const std::vector<uint8_t>& Bytes, TWorkbookSheet& Sheet) {
  return ReadWorkbookSheet(Bytes.data(), static_cast<int64_t>(Bytes.size()), Sheet);
}

void Put32(std::vector<uint8_t>& Out, size_t At, uint32_t Value) {
  for (int i = 0; i < 4; ++i) Out[At + i] = static_cast<uint8_t>(Value >> (8 * i));
}

}  // namespace

TEST(WorkbookSheet, WhatTheProgramWritesReadsBackTheSame) {
  const TWorkbookSheet sheet = SampleSheet();
  // The long name is cut to the bound, not inside a character.
  ASSERT_EQ(sheet.Names.size(), 2u);
  EXPECT_EQ(sheet.Names[1].size(), MaxSheetNameBytes / 3 * 3);
  EXPECT_EQ(sheet.Names[1].substr(0, 6), "表表");
  // The empty cell is not kept.
  EXPECT_EQ(sheet.Cells.size(), 3u);
  TWorkbookSheet back;
  ASSERT_TRUE(Reads(Answer(sheet), back));
  EXPECT_EQ(back.SheetCount, 3u);
  EXPECT_EQ(back.Names, sheet.Names);
  EXPECT_EQ(back.Sheet, 2u);
  EXPECT_EQ(back.Rows, 10u);
  EXPECT_EQ(back.Cols, 4u);
  EXPECT_FALSE(back.Cut);
  EXPECT_FALSE(back.Damaged);
  EXPECT_EQ(back.Cell(0, 0), "品名");
  EXPECT_EQ(back.Cell(0, 3), "42");
  EXPECT_EQ(back.Cell(9, 1), "3.14159265358979");
  for (const auto& [row, col] : std::vector<std::pair<uint32_t, uint32_t>>{{0, 1}, {1, 0}, {9, 0}, {9, 2}, {100, 100}})
    EXPECT_EQ(back.Cell(row, col), "") << row << "," << col;
  EXPECT_EQ(Answer(back), Answer(sheet));
  // A damaged workbook's answer says so, whether its cells were cut at the bounds or not.
  for (const bool cut : {false, true}) {
    TWorkbookSheet damaged = SampleSheet();
    damaged.Damaged = true;
    damaged.Cut = cut;
    ASSERT_TRUE(Reads(Answer(damaged), back)) << cut;
    EXPECT_TRUE(back.Damaged) << cut;
    EXPECT_EQ(back.Cut, cut);
    EXPECT_EQ(Answer(back), Answer(damaged)) << cut;
  }
}

TEST(WorkbookSheet, TheProgramsSideKeepsToTheAnswersBounds) {
  // No more names than the answer carries.
  TWorkbookSheet names;
  for (uint32_t i = 0; i < MaxAnswerSheetNames + 10; ++i) names.AddName("S" + std::to_string(i));
  EXPECT_EQ(names.Names.size(), MaxAnswerSheetNames);
  // A text longer than a cell holds is cut at a character, and the answer says cells were cut.
  TWorkbookSheet sheet;
  sheet.SheetCount = sheet.Sheet = 1;
  sheet.Rows = 1u << 20;
  sheet.Cols = 256;
  std::string text = "a";
  for (uint32_t i = 0; i < MaxCellTextBytes / 3 + 10; ++i) text += "字";
  EXPECT_TRUE(sheet.AddCell(0, 0, text));
  EXPECT_TRUE(sheet.Cut);
  EXPECT_EQ(sheet.Cells[0].Length, 1 + (MaxCellTextBytes - 1) / 3 * 3);
  // The sheet's cells stop at the bound on their number; the full answer is within the largest
  // answer a run takes.
  uint32_t added = 1;
  while (sheet.AddCell(added / 256, added % 256, std::string(15, 'x'))) ++added;
  EXPECT_EQ(added, MaxSheetCells);
  const auto full = Answer(sheet);
  EXPECT_LE(static_cast<int64_t>(full.size()), MaxSheetAnswer);
  TWorkbookSheet back;
  ASSERT_TRUE(Reads(full, back));
  EXPECT_TRUE(back.Cut);
  EXPECT_EQ(back.Cells.size(), MaxSheetCells);
  // And at the bound on the bytes of their texts.
  TWorkbookSheet texts;
  texts.SheetCount = texts.Sheet = 1;
  texts.Rows = 1000;
  texts.Cols = 1;
  uint32_t rows = 0;
  while (texts.AddCell(rows, 0, std::string(MaxCellTextBytes, 'y'))) ++rows;
  EXPECT_TRUE(texts.Cut);
  EXPECT_EQ(texts.Texts.size(), MaxSheetTextBytes);
  ASSERT_TRUE(Reads(Answer(texts), back));
  EXPECT_LE(static_cast<int64_t>(Answer(texts).size()), MaxSheetAnswer);
}

TEST(WorkbookSheet, AnswersCutShortLongerOrPastTheirBoundsAreRefusedWhole) {
  const auto good = Answer(SampleSheet());
  TWorkbookSheet sheet;
  // Every answer cut short (the program killed halfway), and one that runs on.
  for (size_t size = 0; size < good.size(); ++size) {
    EXPECT_FALSE(ReadWorkbookSheet(good.data(), static_cast<int64_t>(size), sheet)) << size;
    EXPECT_TRUE(sheet.Cells.empty() && sheet.Names.empty() && sheet.Sheet == 0) << size;
  }
  auto longer = good;
  longer.push_back(0);
  EXPECT_FALSE(Reads(longer, sheet));

  // Where the numbers lie in the sample's answer.
  const size_t size = 4, first = 8, sheets = 12, names = 16, firstName = 20;
  const size_t sheetAt = firstName + 4 + 6 + 4 + SampleSheet().Names[1].size();
  const size_t rows = sheetAt + 4, cols = sheetAt + 8, cut = sheetAt + 12, cells = sheetAt + 16;
  const size_t cell1 = cells + 4, cell2 = cell1 + 12 + 6;
  struct TCase {
    const char* What;
    std::function<void(std::vector<uint8_t>&)> Change;
  };
  const TCase cases[] = {
      {"another mark", [](auto& B) { B[3] = 'P'; }},
      {"a size short of the answer", [&](auto& B) { Put32(B, size, static_cast<uint32_t>(B.size() - 1)); }},
      {"a size past the answer", [&](auto& B) { Put32(B, size, static_cast<uint32_t>(B.size() + 1)); }},
      {"first neither yes nor no", [&](auto& B) { Put32(B, first, 2); }},
      // As first rows of a sheet this wide, two rows: the cell in the tenth is below them.
      {"first rows with a cell below them", [&](auto& B) { Put32(B, first, 1); Put32(B, cols, 16384); }},
      {"more names than sheets", [&](auto& B) { Put32(B, sheets, 1); }},
      {"more names than an answer carries", [&](auto& B) { Put32(B, sheets, 100000); Put32(B, names, MaxAnswerSheetNames + 1); }},
      {"a name longer than the bound", [&](auto& B) { Put32(B, firstName, MaxSheetNameBytes + 1); }},
      {"a name longer than the answer", [&](auto& B) { Put32(B, firstName, 0xFFFFFFFF); }},
      {"sheet 0", [&](auto& B) { Put32(B, sheetAt, 0); }},
      {"a sheet past the workbook's", [&](auto& B) { Put32(B, sheetAt, 4); }},
      {"a cell below the sheet", [&](auto& B) { Put32(B, rows, 9); }},
      {"a cell right of the sheet", [&](auto& B) { Put32(B, cols, 3); }},
      {"cut and damaged marks and more", [&](auto& B) { Put32(B, cut, 4); }},
      {"more cells than follow", [&](auto& B) { Put32(B, cells, 4); }},
      {"more cells than an answer carries", [&](auto& B) { Put32(B, cells, MaxSheetCells + 1); }},
      {"a cell before the one before it", [&](auto& B) { Put32(B, cell2, 0); Put32(B, cell2 + 4, 0); }},
      {"an empty cell", [&](auto& B) { Put32(B, cell1 + 8, 0); }},
      {"a text longer than the answer", [&](auto& B) { Put32(B, cell1 + 8, 0x7FFFFFFF); }},
  };
  for (const auto& c : cases) {
    auto bytes = good;
    c.Change(bytes);
    EXPECT_FALSE(Reads(bytes, sheet)) << c.What;
    EXPECT_TRUE(sheet.Cells.empty()) << c.What;
  }
  // The same cell twice.
  TWorkbookSheet twice = SampleSheet();
  twice.Cells.push_back(twice.Cells.back());
  EXPECT_FALSE(Reads(Answer(twice), sheet));
  // A text longer than a cell holds, and texts longer together than a sheet holds.
  TWorkbookSheet large;
  large.SheetCount = large.Sheet = 1;
  large.Rows = 1000;
  large.Cols = 1;
  large.Texts.assign(MaxCellTextBytes + 1, 'z');
  large.Cells.push_back({0, 0, 0, MaxCellTextBytes + 1});
  EXPECT_FALSE(Reads(Answer(large), sheet));
  large.Texts.assign(MaxSheetTextBytes + MaxCellTextBytes, 'z');
  large.Cells.clear();
  for (uint32_t i = 0; i * MaxCellTextBytes < large.Texts.size(); ++i)
    large.Cells.push_back({i, 0, i * MaxCellTextBytes, MaxCellTextBytes});
  EXPECT_FALSE(Reads(Answer(large), sheet));
  large.Cells.pop_back();
  EXPECT_TRUE(Reads(Answer(large), sheet));
}

TEST(WorkbookSheet, ARunTakesAFailureOrASheetAndRefusesTheRest) {
  auto sheet = std::make_shared<TWorkbookSheet>();
  const TDecoderKind kind = SheetDecoderKind(sheet);
  EXPECT_TRUE(kind.InputAsFile);
  EXPECT_EQ(kind.MaxAnswer, MaxSheetAnswer);
  struct TCase {
    std::vector<uint8_t> Answer;
    TDecodeResult Result;
    std::string Why;
  };
  const std::string failure = "SDXFits sheets claim too much";
  const TCase cases[] = {
      {Answer(SampleSheet()), TDecodeResult::Decoded, ""},
      {std::vector<uint8_t>(failure.begin(), failure.end()), TDecodeResult::Failed, "its sheets claim too much"},
      {{'S', 'D', 'X', 'F'}, TDecodeResult::Failed, "the workbook cannot be read"},
      {{}, TDecodeResult::Failed, "the spreadsheet decoder's answer cannot be read"},
      {{'S', 'D', 'X', 'P', 1, 0, 0, 0, 1, 0, 0, 0, 1, 2, 3, 4}, TDecodeResult::Failed,
       "the spreadsheet decoder's answer cannot be read"},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes = c.Answer;
    std::string why;
    EXPECT_EQ(ReadDecoderAnswer(kind, bytes, why), c.Result) << c.Why;
    EXPECT_EQ(why, c.Why);
  }
  // A sheet's answer tells its size by its first eight bytes, so that it is taken once it is in
  // whole; a failure, or bytes too few to tell, do not.
  const auto good = Answer(SampleSheet());
  ASSERT_TRUE(kind.Size);
  EXPECT_EQ(kind.Size(std::vector<uint8_t>(good.begin(), good.begin() + 8)), static_cast<int64_t>(good.size()));
  EXPECT_EQ(kind.Size(std::vector<uint8_t>(good.begin(), good.begin() + 7)), 0);
  EXPECT_EQ(kind.Size(std::vector<uint8_t>(failure.begin(), failure.end())), 0);
  auto huge = good;
  Put32(huge, 4, 0xFFFFFFFF);
  EXPECT_EQ(kind.Size(huge), 0);
  // First rows tell their size by their first twelve bytes, and are no whole answer; a whole
  // answer is no first rows.
  TWorkbookSheet rows = SampleSheet();
  rows.First = true;
  auto first = Answer(rows);
  ASSERT_TRUE(kind.FirstSize);
  EXPECT_EQ(kind.FirstSize(std::vector<uint8_t>(first.begin(), first.begin() + 12)), static_cast<int64_t>(first.size()));
  EXPECT_EQ(kind.FirstSize(std::vector<uint8_t>(first.begin(), first.begin() + 11)), 0);
  EXPECT_EQ(kind.FirstSize(good), 0);
  std::string why;
  EXPECT_EQ(ReadDecoderAnswer(kind, first, why), TDecodeResult::Failed);
}
