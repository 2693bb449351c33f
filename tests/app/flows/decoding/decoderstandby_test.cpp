// Decoder programs kept waiting on standby: the next run takes the one left by the run before and
// decodes as a program started for it would, with its request (the limit, the bytes' memory
// file, the arguments) on its standard input; its deadline counts from the hand-over; one whose
// limits no longer fit, or that ended while it waited, is not used.
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/flows/decoding/decoderstandby.h"
#include "app/flows/decoding/picturedecoder.h"
#include "app/flows/decoding/workbooksheet.h"
#include "support/fixtures.h"
#include "tests/app/apptest.h"
#include "tests/app/decoderstandin.h"

namespace {

class DecoderStandby : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(Dir.isValid());
    Saved = DecoderSetup;
    DecoderSetup.DeadlineMs = TestDeadlineMs;
    EndDecoderStandbys();
  }
  void TearDown() override {
    DecoderSetup = Saved;
    EndDecoderStandbys();
  }

  // Starts a run that reads the sheet Sheet of Bytes; Result and Why get its end.
  std::unique_ptr<TDecoderRun> StartSheet(const std::vector<uint8_t>& Bytes, int Sheet = 1) {
    Result.reset();
    Why.clear();
    Answer = std::make_shared<TWorkbookSheet>();
    return StartSheetRun(Bytes, Sheet, Answer, [this](TDecodeResult R, const std::string& W) {
      Result = R;
      Why = W;
    });
  }
  // Serves the event loop until the run's answer is in.
  TDecodeResult Wait() {
    EXPECT_TRUE(QTest::qWaitFor([&] { return Result.has_value(); }, 60000));
    return Result.value_or(TDecodeResult::Failed);
  }
  // The program of workbooks waiting on standby, once one is.
  qint64 WaitingSheetProgram() {
    const QString program = DecoderProgram("XLS");
    EXPECT_TRUE(QTest::qWaitFor([&] { return DecoderStandbyProcessId(program) != 0; }, 10000));
    return DecoderStandbyProcessId(program);
  }

  QTemporaryDir Dir;
  TDecoderSetup Saved;
  std::optional<TDecodeResult> Result;
  std::string Why;
  std::shared_ptr<TWorkbookSheet> Answer;
};

TEST_F(DecoderStandby, TheNextRunTakesTheProgramLeftWaitingAndDecodesAsBefore) {
  const auto book = FixtureBytes("preview/book-ja.xls");
  ASSERT_EQ(DecoderStandbyProcessId(DecoderProgram("XLS")), 0);
  // The first run starts a program of its own; one waits after it.
  auto run = StartSheet(book);
  ASSERT_EQ(Wait(), TDecodeResult::Decoded) << Why;
  const qint64 waiting = WaitingSheetProgram();
  ASSERT_NE(waiting, 0);
  // Left waiting longer than a run's deadline: the deadline counts from the hand-over.
  DecoderSetup.DeadlineMs = 1000;
  QTest::qWait(1500);
  run = StartSheet(book, 2);
  EXPECT_EQ(DecoderStandbyProcessId(DecoderProgram("XLS")), 0) << "the waiting program was not taken";
  ASSERT_EQ(Wait(), TDecodeResult::Decoded) << Why;
  EXPECT_EQ(Answer->Sheet, 2u);
  EXPECT_EQ(Answer->Cell(0, 0), "second sheet");
  EXPECT_EQ(Answer->Names, (std::vector<std::string>{"売上", "Notes"}));
  // Another waits for the run after it; a workbook that makes the library fail ends that one
  // only.
  EXPECT_NE(WaitingSheetProgram(), waiting);
  run = StartSheet(FixtureBytes("hostile-previews/xls-freexl-oom-a14c.xls"));
  EXPECT_EQ(Wait(), TDecodeResult::Failed);
  EXPECT_FALSE(Why.empty());
  WaitingSheetProgram();
  run = StartSheet(FixtureBytes("preview/book-one.xls"));
  ASSERT_EQ(Wait(), TDecodeResult::Decoded) << Why;
  EXPECT_EQ(Answer->Cell(0, 0), "only sheet");

  // The picture program too: a metafile drawn the same by a program started for it and by one
  // that waited.
  const auto wmf = FixtureBytes("preview/wmf-bitmap-inkscape.wmf");
  std::vector<TRasterPicture> pictures;
  for (int i = 0; i < 2; ++i) {
    std::optional<TDecodeResult> result;
    TRasterPicture picture;
    TDecoderRun draw("WMF", wmf.data(), static_cast<int64_t>(wmf.size()), DecoderLimitsOf("WMF"),
                     [&](TDecodeResult R, TRasterPicture& P, const std::string&) {
                       result = R;
                       picture = std::move(P);
                     });
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 60000));
    ASSERT_EQ(result, TDecodeResult::Decoded);
    pictures.push_back(std::move(picture));
    if (i == 0) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return DecoderStandbyProcessId(DecoderProgram("WMF")) != 0; }, 10000));
    }
  }
  EXPECT_GT(pictures[0].Width, 0);
  EXPECT_EQ(pictures[0].Width, pictures[1].Width);
  EXPECT_EQ(pictures[0].Rgba == pictures[1].Rgba, true);
}

TEST_F(DecoderStandby, TheWaitingProgramIsHandedTheLimitTheBytesAndTheArguments) {
  // A stand-in that answers, started for a run, what it was started with, and on standby, the
  // request it read: the limit, the size of the bytes read through the path, the arguments.
  UseDecoderStandIn(Dir, "report", R"sh(if [ "$1" = --standby ]; then
  read -r line; set -- $line
  printf 'SDXF%s %s %s %s' "$1" "$(wc -c < "$2")" "$3" "$4"
else printf 'SDXFstarted %s %s' "$1" "$2"; fi)sh");
  DecoderSetup.Standby = true;
  const std::vector<uint8_t> bytes(123456, 0x41);
  auto run = StartSheet(bytes, 7);
  EXPECT_EQ(Wait(), TDecodeResult::Failed);
  EXPECT_EQ(Why, "started XLS 7");
  WaitingSheetProgram();
  run = StartSheet(bytes, 3);
  EXPECT_EQ(Wait(), TDecodeResult::Failed);
  EXPECT_EQ(Why, std::to_string(DecoderLimitsOf("XLS").MemoryBytes) + " 123456 XLS 3");
  // Limits changed since it was started: the one waiting is not used, and one with the new
  // limits waits after the run.
  const qint64 before = WaitingSheetProgram();
  DecoderSetup.CpuSeconds = 7;
  run = StartSheet(bytes, 2);
  EXPECT_EQ(Wait(), TDecodeResult::Failed);
  EXPECT_EQ(Why, "started XLS 2");
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { const qint64 now = DecoderStandbyProcessId(DecoderProgram("XLS")); return now != 0 && now != before; }, 10000));
  run = StartSheet(bytes, 1);
  EXPECT_EQ(Wait(), TDecodeResult::Failed);
  EXPECT_EQ(Why, std::to_string(DecoderLimitsOf("XLS").MemoryBytes) + " 123456 XLS 1");
}

TEST_F(DecoderStandby, AnAnswerThatComesAtOnceIsHandedOverInsideTheWaitThatServesNoEvent) {
  const auto book = FixtureBytes("preview/book-ja.xls");
  // A program started for its run is not waited for: its start-up comes first.
  auto run = StartSheet(book);
  EXPECT_FALSE(run->Settle(60000));
  EXPECT_FALSE(Result.has_value());
  ASSERT_EQ(Wait(), TDecodeResult::Decoded) << Why;
  WaitingSheetProgram();
  // The program waiting on standby answers while the caller waits: the answer is handed over
  // there, where the run may be freed; no event is served meanwhile.
  bool served = false;
  QTimer::singleShot(0, [&] { served = true; });
  Result.reset();
  Answer = std::make_shared<TWorkbookSheet>();
  run = StartSheetRun(book, 2, Answer, [&](TDecodeResult R, const std::string& W) {
    Result = R;
    Why = W;
    run.reset();
  });
  TDecoderRun* waiting = run.get();
  EXPECT_TRUE(waiting->Settle(60000));
  EXPECT_EQ(run, nullptr);
  ASSERT_EQ(Result, TDecodeResult::Decoded) << Why;
  EXPECT_EQ(Answer->Cell(0, 0), "second sheet");
  EXPECT_FALSE(served);
  QCoreApplication::processEvents();
  EXPECT_TRUE(served);

  // A program on standby that takes longer is left to the event loop after the wait, and its
  // answer comes from there as before.
  UseDecoderStandIn(Dir, "slow", R"sh(if [ "$1" = --standby ]; then read -r line; sleep 1; fi
printf 'SDXFslow')sh");
  DecoderSetup.Standby = true;
  run = StartSheet(book);
  ASSERT_EQ(Wait(), TDecodeResult::Failed);
  WaitingSheetProgram();
  run = StartSheet(book);
  QElapsedTimer waited;
  waited.start();
  EXPECT_FALSE(run->Settle(50));
  EXPECT_LT(waited.elapsed(), 900);
  EXPECT_FALSE(Result.has_value());
  EXPECT_TRUE(run->Running());
  ASSERT_EQ(Wait(), TDecodeResult::Failed);
  EXPECT_EQ(Why, "slow");
}

TEST_F(DecoderStandby, AProgramThatEndedWhileItWaitedIsNotUsed) {
  UseDecoderStandIn(Dir, "gone", R"sh([ "$1" = --standby ] && exit 0
printf 'SDXFstarted %s' "$2")sh");
  DecoderSetup.Standby = true;
  const std::vector<uint8_t> bytes(100, 0x41);
  for (int sheet = 1; sheet <= 3; ++sheet) {
    auto run = StartSheet(bytes, sheet);
    EXPECT_EQ(Wait(), TDecodeResult::Failed);
    EXPECT_EQ(Why, "started " + std::to_string(sheet));
    // The one put on standby after the run has ended by now.
    QTest::qWait(300);
  }
}

}  // namespace
