// The main window as the loops and the user meet it: the log and its level filter, the progress
// window's arithmetic and Stop question, the action states, the busy guard around running
// handlers and the deferred close, exceptions stopped at the event loop, the small actions, and
// the first activation.
#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QDialog>
#include <QKeyEvent>
#include <QTimer>
#include <QTreeView>
#include <initializer_list>
#include <stdexcept>

#include "app/files_lv.h"
#include "app/filterform.h"
#include "app/mainform.h"
#include "app/preview.h"
#include "app/progress.h"
#include "app/flows/settings.h"
#include "recognition/filedrivers.h"
// The program's own application object, which stops exceptions at the event loop.
#define SDX_TEST_APPLICATION TApplication
#include "apptest.h"

namespace {

class MainWindow : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(Dir.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, Dir.filePath("user"));
    ResetSettings();
    SettingsInRegistry = true;
    SearchAborted = Searching = Saving = false;
    SetPumpInterval(0);
    Main = std::make_unique<TFormMain>();
    Progress = new TFormProgress(Main.get());
    Main->FormProgress = Progress;
    Main->TickCount = [this] { return Now; };
  }
  void TearDown() override {
    Main.reset();
    SetPumpInterval(30);
    ResetSettings();
  }

  QStringList LogLines() const {
    return Main->EventLog->toPlainText().split('\n', Qt::SkipEmptyParts);
  }

  QTemporaryDir Dir;
  TFakeEffects Fx;
  std::unique_ptr<TFormMain> Main;
  TFormProgress* Progress = nullptr;
  int64_t Now = 0;
};

TEST_F(MainWindow, TheLogShowsLinesUpToTheLoggingLevelAndAlwaysPumps) {
  struct TCase { uint8_t Logging; std::vector<const char*> Shown; };
  const std::vector<TCase> cases = {
      {0, {}}, {1, {"normal"}}, {2, {"normal", "detailed"}}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Logging);
    Main->EventLog->clear();
    Logging = c.Logging;
    int pumped = 0;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { ++pumped; }, Qt::QueuedConnection);
    Host().Log(1, "normal");
    EXPECT_EQ(pumped, 1);  // the queue ran inside Log, even with nothing written
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { ++pumped; }, Qt::QueuedConnection);
    Host().Log(2, "detailed");
    EXPECT_EQ(pumped, 2);
    QStringList expected;
    for (const char* s : c.Shown) expected << s;
    EXPECT_EQ(LogLines(), expected);
  }
}

TEST(ProgressArithmetic, ClockAndBar) {
  EXPECT_EQ(FormatElapsed(309 * 1000), " 00:05:09");
  EXPECT_EQ(FormatElapsed(3725 * 1000 + 999), " 01:02:05");
  EXPECT_EQ(FormatElapsed(61LL * 3600 * 1000), " 61:00:00");
  EXPECT_EQ(FormatElapsed(-5), " 00:00:00");

  struct TBar { int32_t Phases, Phase, Low, High, Pos, Expected; };
  const std::vector<TBar> bars = {
      {1, 0, 100, 200, 150, 500},  // halfway through the one part
      {1, 0, 100, 100, 150, 0},    // an empty range stays at the start of its part
      {2, 1, 0, 10, 5, 750},       // second of two parts, half done
      {3, 2, 0, 10, 10, 999},      // parts of 333
      {0, 0, 0, 10, 5, 0},         // no parts
      {1, 0, 0, 10, 30, 1000},     // beyond the range: the bar clamps
      {1, 0, 0, 10, -30, 0},
      {1, 0, INT32_MIN, INT32_MAX, INT32_MAX, 1000},
  };
  for (const TBar& b : bars)
    EXPECT_EQ(OverallPosition(1000, b.Phases, b.Phase, b.Low, b.High, b.Pos), b.Expected)
        << b.Phases << " " << b.Phase << " " << b.Low << " " << b.High << " " << b.Pos;
}

TEST_F(MainWindow, UpdateProgressFormFillsTheShowingProgressWindow) {
  Progress->show();
  EXPECT_TRUE(Main->Timer1->isActive());  // the clock moves while the window shows
  Main->StartTick = 1000;
  Now = 1000 + 3725 * 1000;
  Main->FilesFound = 42;
  Main->PhaseCount = 1;
  Main->ProgressLow = 100;
  Main->ProgressHigh = 200;
  Main->ProgressPos = 150;
  Main->StatusText = "Reading MFT";
  Host().UpdateProgressForm();
  EXPECT_EQ(Progress->lbedTimeElapsed->text(), " 01:02:05");
  EXPECT_EQ(Progress->lbedFilesFound->text(), " 42");
  EXPECT_EQ(Progress->lblSearchStr->text(), "Reading MFT");
  EXPECT_EQ(Progress->pbOverall->value(), 500);
  EXPECT_EQ(Main->StatusPanels[1]->text(), "ファイル数 42");

  // After an abort the window keeps what it showed.
  SearchAborted = true;
  Main->FilesFound = 43;
  Main->Timer1Timer();
  EXPECT_EQ(Progress->lbedFilesFound->text(), " 42");

  Progress->hide();
  EXPECT_FALSE(Main->Timer1->isActive());
}

TEST_F(MainWindow, StopAsksFirst) {
  Progress->show();
  Fx.Answers = {IDNO};
  Progress->btStop->click();
  EXPECT_TRUE(Fx.Calls.contains("box:検索を中止してよろしいですか？"));
  EXPECT_FALSE(SearchAborted);
  EXPECT_TRUE(Progress->isVisible());
  EXPECT_TRUE(Progress->AnimationActive());

  Searching = true;
  Fx.Answers = {IDYES};
  Progress->btStop->click();
  EXPECT_TRUE(SearchAborted);
  EXPECT_FALSE(Searching);
  EXPECT_FALSE(Progress->isVisible());
  EXPECT_TRUE(LogLines().contains("Search aborted by user."));
  EXPECT_TRUE(Main->actSelect->isEnabled());
}

void PressEscape(QWidget* W) {
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(W, &press);
}

// Questions asked during a search stand above the progress window, which itself stays above
// the main window only: nothing can hide a question behind it.
TEST_F(MainWindow, QuestionsDuringASearchBelongToTheProgressWindow) {
  EXPECT_FALSE(Progress->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(Progress->parentWidget(), Main.get());
  Main->show();
  Progress->show();
  Searching = true;
  Fx.Answers = {IDCANCEL};
  Main->close();
  ASSERT_EQ(Fx.Parents.size(), 1u);
  EXPECT_EQ(Fx.Parents.back(), Progress);
  EXPECT_TRUE(Main->isVisible());
  Main->MessageBox("question", "Salvadex", MB_YESNO);
  EXPECT_EQ(Fx.Parents.back(), Progress);
  Progress->hide();
  Main->MessageBox("question", "Salvadex", MB_YESNO);
  EXPECT_EQ(Fx.Parents.back(), Main.get());
  Searching = false;
}

// The progress window's status line and the boxes of the layers below speak Japanese; the
// event log keeps the layers' texts.
TEST_F(MainWindow, LayerTextsAreShownInJapanese) {
  Progress->show();
  Main->StatusText = "Searching for deleted files on drive C:\\";
  Host().UpdateProgressForm();
  EXPECT_EQ(Progress->lblSearchStr->text(), QStringLiteral("ドライブ C:\\ の削除されたファイルを検索中"));
  Progress->hide();
  Main->MessageBox("No filesystem files found.  Reverting to Lost file mode.", "", MB_OK);
  ASSERT_FALSE(Fx.Calls.isEmpty());
  EXPECT_EQ(Fx.Calls.back(), QStringLiteral("box:ファイルシステムのファイルが見つかりません。失われたファイルの検索に戻ります。"));
}

// Esc and the close box of the progress window are the Stop button, with its question.
TEST_F(MainWindow, EscAndTheCloseBoxOfTheProgressWindowAskToStop) {
  Main->show();
  Progress->show();
  Searching = true;
  Fx.Answers = {IDNO};
  PressEscape(Progress);
  EXPECT_TRUE(Fx.Calls.contains("box:検索を中止してよろしいですか？"));
  EXPECT_TRUE(Progress->isVisible());
  EXPECT_FALSE(SearchAborted);
  Fx.Calls.clear();
  Fx.Answers = {IDNO};
  Progress->close();
  EXPECT_TRUE(Fx.Calls.contains("box:検索を中止してよろしいですか？"));
  EXPECT_TRUE(Progress->isVisible());
  Fx.Answers = {IDYES};
  PressEscape(Progress);
  EXPECT_TRUE(SearchAborted);
  EXPECT_FALSE(Progress->isVisible());
}

// The options cannot change under a running search or save (a per-drive restore would undo
// the change and store it undone).
TEST_F(MainWindow, OptionsWaitUntilTheSearchHasEnded) {
  int opened = 0;
  class TCountingDialog : public QDialog {
  public:
    explicit TCountingDialog(int& N) : Count(N) {}
    int exec() override { ++Count; return 0; }
    int& Count;
  } options(opened);
  Main->FormOptions = &options;
  for (bool* flag : {&Searching, &Saving}) {
    *flag = true;
    Main->actOptions->trigger();
    *flag = false;
  }
  EXPECT_EQ(opened, 0);
  EXPECT_EQ(Fx.Calls.filter("box:検索中や保存中はオプションを変更できません。").size(), 2);
  Main->actOptions->trigger();
  EXPECT_EQ(opened, 1);
  Main->FormOptions = nullptr;
}

TEST_F(MainWindow, ActionStatesFollowTheFlags) {
  struct TCase { bool Searching, Saving; bool Select, Save, Filter; };
  const std::vector<TCase> cases = {
      {false, false, true, true, true},
      {true, false, false, false, true},
      {false, true, false, false, true},
  };
  for (const TCase& c : cases) {
    Searching = c.Searching;
    Saving = c.Saving;
    Main->SetupButtons();
    EXPECT_EQ(Main->actSelect->isEnabled(), c.Select);
    EXPECT_EQ(Main->actSave->isEnabled(), c.Save);
    EXPECT_EQ(Main->actSaveAs->isEnabled(), c.Save);
    EXPECT_EQ(Main->actFilter->isEnabled(), c.Filter);
    EXPECT_TRUE(Main->actPrint->isEnabled());
    EXPECT_TRUE(Main->actAbort->isEnabled());
  }
}

// Stop clears Searching at once; a second search must still wait until the first one's handler
// has returned, or it would free what the first is using.
TEST_F(MainWindow, NoNewSearchWhileAStoppedOneIsStillOnTheStack) {
  int entered = 0;
  bool selectDuringLoop = true, selectAfterAbort = true;
  Main->BindAction(Main->actSelect, "actSelectExecute", [&] {
    ++entered;
    Searching = true;
    Main->SetupButtons();
    selectDuringLoop = Main->actSelect->isEnabled();
    Main->TBItem4->trigger();  // the user stops the search from the menu
    selectAfterAbort = Main->actSelect->isEnabled();
    Main->actSelect->trigger();  // and tries to start another one at once
    QCoreApplication::processEvents();
  });
  Main->SetupButtons();
  Main->actSelect->trigger();
  EXPECT_EQ(entered, 1);
  EXPECT_FALSE(selectDuringLoop);
  EXPECT_FALSE(Searching);
  EXPECT_FALSE(selectAfterAbort);
  EXPECT_TRUE(Main->actSelect->isEnabled());  // the handler has returned
}

TEST_F(MainWindow, ClosingDuringALoopWaitsForItsHandler) {
  Main->show();
  bool stillOpen = false, aborted = false;
  Main->BindAction(Main->actSelect, "actSelectExecute", [&] {
    Searching = true;
    Fx.Answers = {IDOK};
    Main->close();  // the user closes the window and confirms
    QCoreApplication::processEvents();
    stillOpen = Main->isVisible();
    aborted = SearchAborted;
  });
  Main->actSelect->trigger();
  EXPECT_TRUE(stillOpen);
  EXPECT_TRUE(aborted);
  EXPECT_TRUE(Fx.Calls.contains("box:検索を中止して閉じますか？"));
  EXPECT_FALSE(QFile::exists(Dir.filePath("user/Quorvane/Salvadex.conf")));
  QCoreApplication::processEvents();
  EXPECT_FALSE(Main->isVisible());
  EXPECT_TRUE(QFile::exists(Dir.filePath("user/Quorvane/Salvadex.conf")));
}

TEST_F(MainWindow, TheCloseQuestionOnlyComesDuringASearch) {
  Main->show();
  Searching = true;
  Fx.Answers = {IDCANCEL};
  Main->close();
  EXPECT_TRUE(Main->isVisible());
  EXPECT_TRUE(Searching);
  Fx.Calls.clear();
  Searching = false;
  Main->close();
  EXPECT_FALSE(Main->isVisible());
  EXPECT_TRUE(Fx.Calls.isEmpty());
  EXPECT_TRUE(LogLines().contains("Search aborted by user."));
}

TEST_F(MainWindow, AnExceptionStopsAtTheHandler) {
  Main->BindAction(Main->actExportList, "actExportListExecute",
                   [] { throw std::runtime_error("disk gone"); });
  Main->actExportList->trigger();
  EXPECT_TRUE(Fx.Calls.contains("box:disk gone"));
  EXPECT_TRUE(LogLines().contains("Error in actExportListExecute: disk gone"));
  EXPECT_TRUE(Main->actSelect->isEnabled());
}

// An exception thrown by any event handler, ours or Qt's, stops at the application object.
TEST_F(MainWindow, NoExceptionCrossesTheEventLoop) {
  class TThrower : public QObject {
  public:
    bool event(QEvent* E) override {
      if (E->type() == QEvent::User) throw std::logic_error("bad record");
      return QObject::event(E);
    }
  } thrower;
  QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
  EXPECT_NO_THROW(QCoreApplication::processEvents());
  EXPECT_TRUE(Fx.Calls.contains("box:bad record"));
  EXPECT_TRUE(LogLines().contains("Error in event handler: bad record"));
}

TEST_F(MainWindow, F1AnywhereInTheWindowOpensItsHelp) {
  WizardDefault = TipOnStartup = false;
  Main->FormFiles = new TFormFiles(FileDrivers, nullptr, &Main->FilesFound, Main.get());
  Main->FormPreview = new TFormPreview(Main.get());
  auto* filter = new TFormFilter(Main.get());
  Main->show();
  // The docked result views and the preview are part of the window.
  for (QWidget* focus : std::initializer_list<QWidget*>{
           Main->FormFiles->vstTypeList, Main->FormFiles->vstFiles, Main->FormPreview->MemoTextView,
           Main->EventLog}) {
    Fx.Calls.clear();
    PressKey(focus, Qt::Key_F1);
    EXPECT_EQ(Fx.Calls, (QStringList{"help?:Salvadex-Help.chm", "help:Salvadex-Help.chm:2000"}))
        << focus->metaObject()->className();
  }
  // The filter dialog has no help of its own (its Help button does nothing): neither does F1.
  filter->show();
  Fx.Calls.clear();
  PressKey(filter->btOK, Qt::Key_F1);
  EXPECT_TRUE(Fx.Calls.isEmpty()) << Fx.Calls.join('\n').toStdString();
  filter->hide();
}

TEST_F(MainWindow, SmallActions) {
  Main->actHelp->trigger();
  EXPECT_EQ(Fx.Calls, (QStringList{"help?:Salvadex-Help.chm", "help:Salvadex-Help.chm:2000"}));
  // A missing help file or viewer is said in a box that names the file.
  Fx.Calls.clear();
  Fx.ViewerPresent = false;
  Main->actHelp->trigger();
  ASSERT_EQ(Fx.Calls.size(), 3);
  EXPECT_TRUE(Fx.Calls[2].startsWith("box:ヘルプを表示できません。")) << Fx.Calls[2].toStdString();
  EXPECT_TRUE(Fx.Calls[2].contains("/Salvadex-Help.chm")) << Fx.Calls[2].toStdString();
  Fx.Calls.clear();
  Fx.HelpPresent = false;
  Main->actHelp->trigger();
  ASSERT_EQ(Fx.Calls.size(), 2);
  EXPECT_EQ(Fx.Calls[0], "help?:Salvadex-Help.chm");
  EXPECT_TRUE(Fx.Calls[1].startsWith("box:ヘルプファイルが見つかりません。")) << Fx.Calls[1].toStdString();
  EXPECT_TRUE(Fx.Calls[1].contains("/Salvadex-Help.chm")) << Fx.Calls[1].toStdString();
  Fx.HelpPresent = Fx.ViewerPresent = true;

  Fx.Calls.clear();
  Fx.Answers = {IDCANCEL, IDOK};
  Main->actHomePage->trigger();
  ASSERT_EQ(Fx.Calls.size(), 1);
  EXPECT_TRUE(Fx.Calls[0].startsWith("box:\"起動したアプリケーションによって"));
  Main->actHomePage->trigger();
  EXPECT_EQ(Fx.Calls.last(), QString("shell:") + TFormMain::HomePage);

  ASSERT_TRUE(HintsON);
  Main->actHints->trigger();
  EXPECT_FALSE(HintsON);
  EXPECT_FALSE(Main->actHints->isChecked());
  Main->actHints->trigger();
  EXPECT_TRUE(HintsON);
}

class TFakeTips : public TTipsDialog {
public:
  void Execute() override {
    ++Shown;
    SeenTip = CurrentTip;
    ShowOnStartup = false;
  }
  int Shown = 0;
  int SeenTip = 0;
};

TEST_F(MainWindow, FirstActivationOpensTheWizardThenTheTips) {
  TFakeTips tips;
  Main->Tips1 = &tips;
  QStringList order;
  Main->BindAction(Main->actSelect, "actSelectExecute", [&] { order << "wizard"; });
  CurrentTip = 7;

  struct TCase { bool Wizard, Tips; QStringList Order; int TipsShown; };
  const std::vector<TCase> cases = {
      {true, true, {"wizard"}, 1},
      {false, true, {}, 1},
      {true, false, {"wizard"}, 0},
  };
  for (const TCase& c : cases) {
    order.clear();
    tips.Shown = 0;
    SearchStarted = false;
    TipsShown = false;
    WizardDefault = c.Wizard;
    TipOnStartup = c.Tips;
    Main->FormActivate();
    EXPECT_EQ(order, c.Order);
    EXPECT_EQ(tips.Shown, c.TipsShown);
    if (c.TipsShown) {
      EXPECT_EQ(tips.SeenTip, 7);
      EXPECT_FALSE(TipOnStartup);  // what the dialog's box said
    }
    // Later activations: no wizard once a search has started, the tips at most once a run.
    TipOnStartup = true;
    SearchStarted = true;
    order.clear();
    Main->FormActivate();
    Main->FormActivate();
    EXPECT_TRUE(order.isEmpty());
    EXPECT_EQ(tips.Shown, 1);
  }
}

}  // namespace
