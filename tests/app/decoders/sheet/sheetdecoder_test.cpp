// Workbook sheets read by the decoder program as the spreadsheet preview runs it: the real
// program over ordinary workbooks (each cell's text as the preview has always shown it), over
// damaged ones and over workbooks that make the spreadsheet library itself fail; and stand-ins
// for a program that answers too much, too little or crashes, and that checks what it is given.
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/flows/decoding/picturedecoder.h"
#include "app/flows/decoding/workbooksheet.h"
#include "support/fixtures.h"
#include "tests/app/apptest.h"
#include "tests/app/decoderstandin.h"

namespace {

class SheetDecoder : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(Dir.isValid());
    Saved = DecoderSetup;
    DecoderSetup.DeadlineMs = TestDeadlineMs;
  }
  void TearDown() override { DecoderSetup = Saved; }

  // Runs the decoder program over Bytes for the sheet Sheet and serves the event loop until its
  // answer is in; a large sheet's first rows, handed over before it, go to Firsts.
  TDecodeResult Read(const std::vector<uint8_t>& Bytes, int Sheet = 1) {
    Result.reset();
    Why.clear();
    Firsts.clear();
    Answer = std::make_shared<TWorkbookSheet>();
    const auto run = StartSheetRun(
        Bytes, Sheet, Answer,
        [this](TDecodeResult R, const std::string& W) {
          Result = R;
          Why = W;
        },
        [this](TWorkbookSheet&& Rows) {
          EXPECT_FALSE(Result.has_value()) << "first rows after the end";
          Firsts.push_back(std::move(Rows));
        });
    EXPECT_TRUE(QTest::qWaitFor([&] { return Result.has_value(); }, 600000));
    return Result.value_or(TDecodeResult::Failed);
  }

  QTemporaryDir Dir;
  TDecoderSetup Saved;
  std::optional<TDecodeResult> Result;
  std::string Why;
  std::shared_ptr<TWorkbookSheet> Answer;
  std::vector<TWorkbookSheet> Firsts;
};

// Bytes as a shell's printf writes them from octal escapes.
std::string Octal(const std::vector<uint8_t>& Bytes) {
  std::string octal;
  for (uint8_t b : Bytes)
    octal += "\\" + std::to_string(b >> 6) + std::to_string((b >> 3) & 7) + std::to_string(b & 7);
  return octal;
}

// A sheet's answer as a shell's printf writes it.
std::string Printf(const TWorkbookSheet& Sheet) {
  return "printf '" + Octal(WorkbookSheetAnswer(Sheet)) + "'";
}

TEST_F(SheetDecoder, TheRealProgramReadsTheSheetsOfAWorkbook) {
  const auto book = FixtureBytes("preview/book-ja.xls");
  ASSERT_EQ(Read(book), TDecodeResult::Decoded) << Why;
  EXPECT_EQ(Answer->SheetCount, 2u);
  EXPECT_EQ(Answer->Names, (std::vector<std::string>{"売上", "Notes"}));
  EXPECT_EQ(Answer->Sheet, 1u);
  EXPECT_EQ(Answer->Rows, 2u);
  EXPECT_EQ(Answer->Cols, 2u);
  EXPECT_EQ(Answer->Cell(0, 0), "品名");
  EXPECT_EQ(Answer->Cell(1, 1), "42");
  EXPECT_EQ(Answer->Cell(1000, 1000), "");
  ASSERT_EQ(Read(book, 2), TDecodeResult::Decoded) << Why;
  EXPECT_EQ(Answer->Sheet, 2u);
  EXPECT_EQ(Answer->Cell(0, 0), "second sheet");
  EXPECT_EQ(Answer->Names.size(), 2u);
  // A sheet the workbook does not have, the workbook cut short, no bytes at all.
  EXPECT_EQ(Read(book, 3), TDecodeResult::Failed);
  EXPECT_EQ(Why, "the workbook's sheet 3 cannot be read");
  EXPECT_EQ(Read(std::vector<uint8_t>(book.begin(), book.begin() + 1000)), TDecodeResult::Failed);
  EXPECT_FALSE(Why.empty());
  EXPECT_EQ(Read({}), TDecodeResult::Failed);
  EXPECT_EQ(Why, "the bytes are no workbook");

  // Whole numbers as they are, other numbers with up to 15 significant digits, texts, dates and
  // times as the library gives them; empty cells are not sent.
  ASSERT_EQ(Read(FixtureBytes("preview/book-values.xls")), TDecodeResult::Decoded) << Why;
  EXPECT_EQ(Answer->Names, std::vector<std::string>{"値"});
  const std::vector<std::vector<std::string>> cells = {
      {"42", "-7", "3.14159265358979", "0.1", "1.5e+20"},
      {"2024-03-15", "13:45:30", "2024-03-15 13:45:30", "テキスト", ""},
      {"", "", "after gaps", "", ""},
  };
  ASSERT_EQ(Answer->Rows, cells.size());
  ASSERT_EQ(Answer->Cols, 5u);
  for (uint32_t row = 0; row < cells.size(); ++row)
    for (uint32_t col = 0; col < 5; ++col) EXPECT_EQ(Answer->Cell(row, col), cells[row][col]) << row << "," << col;
  EXPECT_EQ(Answer->Cells.size(), 10u);
}

TEST_F(SheetDecoder, ALargeSheetsFirstRowsComeAheadOfTheWholeSheet) {
  // 1,000 rows of a name and a number: its first 200 rows first, then all of it.
  ASSERT_EQ(Read(FixtureBytes("preview/book-rows.xls")), TDecodeResult::Decoded) << Why;
  ASSERT_EQ(Firsts.size(), 1u);
  const TWorkbookSheet& first = Firsts[0];
  EXPECT_TRUE(first.First);
  EXPECT_EQ(first.Names, std::vector<std::string>{"行"});
  EXPECT_EQ(first.Rows, 1000u);
  EXPECT_EQ(first.Cols, 2u);
  EXPECT_EQ(first.Cells.size(), 2 * FirstRows);
  EXPECT_EQ(first.Cell(0, 0), "行1");
  EXPECT_EQ(first.Cell(FirstRows - 1, 1), std::to_string(FirstRows));
  EXPECT_EQ(first.Cell(FirstRows, 0), "");
  EXPECT_FALSE(Answer->First);
  EXPECT_EQ(Answer->Rows, 1000u);
  EXPECT_EQ(Answer->Cells.size(), 2000u);
  EXPECT_EQ(Answer->Cell(0, 0), "行1");
  EXPECT_EQ(Answer->Cell(999, 0), "行1000");
  EXPECT_EQ(Answer->Cell(999, 1), "1000");
  // A sheet of no more than the first rows comes whole at once.
  ASSERT_EQ(Read(FixtureBytes("preview/book-ja.xls")), TDecodeResult::Decoded) << Why;
  EXPECT_TRUE(Firsts.empty());
  // The first rows are as many as fill the grid: fewer of a wide sheet, at least one.
  EXPECT_EQ(FirstAnswerRows(1000, 2), FirstRows);
  EXPECT_EQ(FirstAnswerRows(150, 2), 150u);
  EXPECT_EQ(FirstAnswerRows(1000, 256), FirstPlaces / 256);
  EXPECT_EQ(FirstAnswerRows(1000, 65535), 1u);
  EXPECT_EQ(FirstAnswerRows(0, 0), 0u);
}

TEST_F(SheetDecoder, WorkbooksThatMakeTheLibraryFailEndAsAFailureWithItsReason) {
  // The library reads past its buffer on the first two (a build with AddressSanitizer stops the
  // program there) and asks for 3.9 GB on the third; a workbook whose sheets claim too many
  // cells is refused before the library sees it.
  for (const char* name : {"xls-freexl-overread-d7b2.xls", "xls-freexl-overread-fbe5.xls",
                           "xls-freexl-oom-a14c.xls", "xls-claims-cells.xls"}) {
    EXPECT_EQ(Read(FixtureBytes(std::string("hostile-previews/") + name)), TDecodeResult::Failed) << name;
    EXPECT_FALSE(Why.empty()) << name;
    EXPECT_TRUE(Answer->Cells.empty() && Answer->Names.empty()) << name;
  }
  EXPECT_EQ(Why, "its sheets claim 16777216 cells, more than 8388608 are read");
  // This program is whole, and the next workbook is read.
  EXPECT_EQ(Read(FixtureBytes("preview/book-one.xls")), TDecodeResult::Decoded) << Why;
  EXPECT_EQ(Answer->Cell(0, 0), "only sheet");
}

TEST_F(SheetDecoder, ADamagedWorkbookGivesWhatTheLibraryReadsOfItAndSaysSo) {
  // 40,000 good rows of a sheet whose dimension claims 50,000, then cells naming strings the
  // workbook does not hold: the library gives up the whole workbook there; the rows before the
  // damage come, first rows and all, marked damaged.
  ASSERT_EQ(Read(FixtureBytes("hostile-workbooks/workbook-good-rows-then-bad-strings.xls")),
            TDecodeResult::Decoded) << Why;
  EXPECT_TRUE(Answer->Damaged);
  EXPECT_FALSE(Answer->Cut);
  EXPECT_EQ(Answer->Rows, 50000u);
  EXPECT_EQ(Answer->Cols, 10u);
  EXPECT_EQ(Answer->Cells.size(), 400000u);
  EXPECT_EQ(Answer->Cell(0, 0), "0");
  EXPECT_EQ(Answer->Cell(39999, 0), "39999");
  EXPECT_EQ(Answer->Cell(40000, 0), "");
  ASSERT_EQ(Firsts.size(), 1u);
  EXPECT_TRUE(Firsts[0].Damaged);
  // A lone surrogate in the first sheet's name: the library refuses every sheet over it. The
  // name is mended (the character becomes U+FFFD) and both sheets come.
  const auto names = FixtureBytes("hostile-workbooks/workbook-first-sheet-name-broken.xls");
  ASSERT_EQ(Read(names), TDecodeResult::Decoded) << Why;
  EXPECT_TRUE(Answer->Damaged);
  EXPECT_EQ(Answer->Names, (std::vector<std::string>{"\xF0\x90\x80\x80\xEF\xBF\xBDxxxxxxxxxx", "Second"}));
  EXPECT_EQ(Answer->Cell(0, 0), "1");
  ASSERT_EQ(Read(names, 2), TDecodeResult::Decoded) << Why;
  EXPECT_EQ(Answer->Cell(0, 0), "2");
  // A sheet whose dimension claims 3,760,242,688 rows and no column (the library reads the
  // dimension out of the record before it, an RK number, as the record is shorter): refused at
  // once, as its rows would be walked one by one.
  EXPECT_EQ(Read(FixtureBytes("hostile-workbooks/workbook-rows-without-columns.xls")), TDecodeResult::Failed);
  EXPECT_EQ(Why, "its sheets claim 3760242988 rows, more than 8388608 are read");
  // A workbook the library reads is not marked.
  ASSERT_EQ(Read(FixtureBytes("preview/book-one.xls")), TDecodeResult::Decoded) << Why;
  EXPECT_FALSE(Answer->Damaged);
}

TEST_F(SheetDecoder, TheSheetsAreCountedAsTheWorkbookHasThem) {
  // 20,000 sheets: their count as it is, the first names an answer carries, any sheet read.
  const auto book = FixtureBytes("hostile-workbooks/xls-20000-sheets.xls");
  ASSERT_EQ(Read(book, 20000), TDecodeResult::Decoded) << Why;
  EXPECT_EQ(Answer->SheetCount, 20000u);
  ASSERT_EQ(Answer->Names.size(), MaxAnswerSheetNames);
  EXPECT_EQ(Answer->Names.back(), "S255");
  EXPECT_EQ(Answer->Sheet, 20000u);
  EXPECT_EQ(Answer->Cell(0, 0), "19999");
  EXPECT_FALSE(Answer->Damaged);
}

TEST_F(SheetDecoder, TheProgramGetsTheWorkbookAsAMemoryFileAndItsLimits) {
  // What the stand-in reports: its arguments, the size of its input read twice through its path
  // (a pipe would give its bytes once), and its file-size and core limits.
  UseDecoderStandIn(Dir, "report", R"sh(printf 'SDXF%s %s %s %s %s %s' "$1" "$2" "$(wc -c < /proc/self/fd/0)" \
    "$(wc -c < /proc/self/fd/0)" "$(ulimit -f)" "$(ulimit -c)")sh");
  const std::vector<uint8_t> bytes(123456, 0x41);
  EXPECT_EQ(Read(bytes, 7), TDecodeResult::Failed);
  EXPECT_EQ(Why, "XLS 7 123456 123456 0 0");
}

TEST_F(SheetDecoder, AnAnswerCutShortTooLongOrFromACrashIsAFailure) {
  const auto answer = WorkbookSheetAnswer([] {
    TWorkbookSheet sheet;
    sheet.SheetCount = sheet.Sheet = 1;
    sheet.AddName("S");
    sheet.Rows = sheet.Cols = 1;
    sheet.AddCell(0, 0, "x");
    return sheet;
  }());
  const std::string octal = Octal(answer);
  struct TCase {
    std::string Body;
    TDecodeResult Result;
    const char* Why;
  };
  const TCase cases[] = {
      {"printf '" + octal + "'", TDecodeResult::Decoded, ""},
      // Killed halfway through its answer.
      {"printf '" + octal.substr(0, octal.size() / 2) + "'; kill -SEGV $$", TDecodeResult::Failed,
       "the spreadsheet decoder crashed (signal 11)"},
      {"printf '" + octal.substr(0, octal.size() / 2) + "'", TDecodeResult::Failed,
       "the spreadsheet decoder's answer cannot be read"},
      // More than the largest answer: stopped as soon as that is clear.
      {"head -c " + std::to_string(MaxSheetAnswer + 1) + " /dev/zero", TDecodeResult::Failed,
       "the spreadsheet decoder's answer cannot be read"},
      {"printf 'SDXF'", TDecodeResult::Failed, "the workbook cannot be read"},
  };
  int n = 0;
  for (const auto& c : cases) {
    UseDecoderStandIn(Dir, QStringLiteral("stand-in-%1").arg(++n), c.Body);
    EXPECT_EQ(Read({1, 2, 3}), c.Result) << c.Body.substr(0, 80);
    EXPECT_EQ(Why, c.Why) << c.Body.substr(0, 80);
  }
}

TEST_F(SheetDecoder, FirstRowsAreHandedOverOnceAndTheWholeSheetOrAFailureEndsTheRun) {
  TWorkbookSheet first;
  first.SheetCount = first.Sheet = 1;
  first.AddName("S");
  first.Rows = 1000;
  first.Cols = 1;
  first.AddCell(0, 0, "top");
  TWorkbookSheet whole = first;
  whole.AddCell(999, 0, "bottom");
  first.First = true;
  struct TCase {
    std::string Body;
    size_t Firsts;
    TDecodeResult Result;
    const char* Why;
  };
  const TCase cases[] = {
      {Printf(first) + "; " + Printf(whole), 1, TDecodeResult::Decoded, ""},
      // A crash or a failure after the first rows, or no whole sheet after them, is a failure.
      {Printf(first) + "; kill -SEGV $$", 1, TDecodeResult::Failed, "the spreadsheet decoder crashed (signal 11)"},
      {Printf(first) + "; printf 'SDXFthe rest cannot be read'", 1, TDecodeResult::Failed, "the rest cannot be read"},
      {Printf(first), 1, TDecodeResult::Failed, "the spreadsheet decoder's answer cannot be read"},
      // First rows twice: the second are no whole sheet.
      {Printf(first) + "; " + Printf(first), 1, TDecodeResult::Failed, "the spreadsheet decoder's answer cannot be read"},
      // First rows with a cell below them are passed over; the whole sheet still counts.
      {Printf([&] { auto below = first; below.AddCell(500, 0, "x"); return below; }()) + "; " + Printf(whole), 0,
       TDecodeResult::Decoded, ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    UseDecoderStandIn(Dir, QStringLiteral("parts-%1").arg(++n), c.Body);
    EXPECT_EQ(Read({1, 2, 3}), c.Result) << n;
    EXPECT_EQ(Why, c.Why) << n;
    EXPECT_EQ(Firsts.size(), c.Firsts) << n;
    if (!Firsts.empty()) EXPECT_EQ(Firsts[0].Cell(0, 0), "top") << n;
    if (c.Result == TDecodeResult::Decoded) EXPECT_EQ(Answer->Cell(999, 0), "bottom") << n;
  }
}

}  // namespace
