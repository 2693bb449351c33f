// Where the keyboard goes when a search is over: the program as it starts (its own windows, its
// wizard shown modally), a quick search of a small card, and then the keys of a user who goes on
// in the file list. The search is started by the wizard at the first activation, from the tool
// bar, or stopped by the user on the way. The window system answers the windows' showing either
// at once or only once the program is back in its event loop: then a search that ends before its
// progress window has settled has that window activated after it has gone, as a window manager
// does that maps and focuses a window late.
#include <QAction>
#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QWindow>
#include <functional>

#include "app/drive_lv.h"
#include "app/files_lv.h"
#include "app/mainform.h"
#include "app/progress.h"
#include "app/flows/settings.h"
#include "app/startup.h"
#include "app/wizard.h"
#include "platform/drives.h"
#include "support/fixtures.h"
#include "volume/host.h"
// The program's own application object, which stops exceptions at the event loop.
#define SDX_TEST_APPLICATION TApplication
#include "apptest.h"

namespace {

// When the window system's answers to the program's windows come in.
enum class TAnswers {
  AtOnce,  // at the next pump of the search
  Late,    // only once the search is over: nothing is pumped while it runs
};

void PrintTo(TAnswers Answers, std::ostream* Out) {
  *Out << (Answers == TAnswers::Late ? "late" : "at once");
}
std::string AnswersName(const ::testing::TestParamInfo<TAnswers>& Info) {
  return Info.param == TAnswers::Late ? "AnswersComeLate" : "AnswersComeAtOnce";
}

class SearchEnd : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(Dir.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, Dir.filePath("user"));
    ResetSettings();
    SearchAborted = Searching = Saving = false;
    SetPumpInterval(0);
    UseMappedDrivesOnly();
    // A floppy with two deleted files: the quick search is over at once.
    const std::string card = FixturePath("fat12-cp932.img");
    ASSERT_FALSE(card.empty());
    MapDrive("E", card, DRIVE_REMOVABLE);
    Program.Pause = [](int) {};
  }
  void TearDown() override {
    Program.Finish();
    ClearDriveMappings();
    SetPumpInterval(30);
    ResetSettings();
  }

  // Starts the program with the wizard shown at the first activation or not.
  void Start(bool WizardAtStart) {
    {
      QSettings s(Dir.filePath("user/Quorvane/Salvadex.conf"), QSettings::IniFormat);
      s.setValue("Configuration/WizardDefault", WizardAtStart ? "1" : "0");
      s.setValue("Configuration/TipOnStartup", "0");
    }
    Program.Start();
    Main = Program.FormMain;
  }

  // Runs Step when the wizard shows modally, as the program shows it, once its own event loop
  // runs (a pump while it is being shown belongs to the loop below it).
  void OnWizard(std::function<void(TFormWizard&)> Step) {
    auto* poll = new QTimer(Main);
    QObject::connect(poll, &QTimer::timeout, poll, [this, poll, Step] {
      if (!Program.FormWizard->isVisible() || QThread::currentThread()->loopLevel() < 2) return;
      poll->stop();
      Step(*Program.FormWizard);
    });
    poll->start(5);
  }

  // The user walks the wizard: "高速スキャン" (or Kind), Next, E: ticked, Next, "開始". With
  // late answers nothing is pumped from the start of the search on.
  void SearchE(TFormWizard& Wizard, TAnswers Answers, TScanKind Kind = skFast) {
    Wizard.ChooseScanKind(Kind);
    Wizard.btNext->click();
    EXPECT_TRUE(Main->FormDrives->CheckEntry(QStringLiteral("E:")));
    Wizard.btNext->click();
    if (Answers == TAnswers::Late) {
      PumpMessagesNow();
      SetPumpInterval(3'600'000);
    }
    Wizard.btNext->click();
  }

  // Runs Check once the search has ended and its handler has returned (the window system's
  // answers are then in the queue), then closes the main window; runs the program to its end.
  void RunUntilSearched(std::function<void()> Check) {
    bool checked = false;
    auto* poll = new QTimer(Main);
    QObject::connect(poll, &QTimer::timeout, poll, [&, poll] {
      const bool ended = Main->EventLog->toPlainText().contains(QStringLiteral("Time Elapsed:"));
      if (!ended || Searching || Main->Busy()) return;
      poll->stop();
      SetPumpInterval(0);
      Check();
      checked = true;
      Main->close();
    });
    poll->start(5);
    EXPECT_EQ(Program.Run(), 0);
    EXPECT_TRUE(checked);
  }

  QTemporaryDir Dir;
  TFakeEffects Fx;
  TProgram Program;
  TFormMain* Main = nullptr;
};

class SearchEndAnswered : public SearchEnd, public ::testing::WithParamInterface<TAnswers> {};

// The keys of a user who goes on in the file list reach it.
void ExpectKeysReachTheFileList(TFormMain& Main) {
  // Whatever the window system still has queued comes in.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  TFormFiles& files = *Main.FormFiles;
  EXPECT_FALSE(Main.FormProgress->isVisible());
  EXPECT_EQ(QApplication::activeWindow(), &Main);
  EXPECT_EQ(QGuiApplication::focusWindow(), Main.windowHandle());
  EXPECT_EQ(QApplication::focusWidget(), files.vstFiles);
  // The found files' group shows its rows (as a click on it would, without taking the keys);
  // then Down twice, sent where the window system sends keys: to the window it holds active.
  ASSERT_GE(files.RowCount(), 2);
  files.FocusTypeNode(files.Row(0).Group);
  ASSERT_GE(files.ShownRowCount(), 2);
  ASSERT_EQ(files.FocusedRow(), -1);
  QWindow* keyboard = QGuiApplication::focusWindow();
  ASSERT_NE(keyboard, nullptr);
  QTest::keyClick(keyboard, Qt::Key_Down);
  const int32_t first = files.FocusedRow();
  EXPECT_NE(first, -1);
  QTest::keyClick(keyboard, Qt::Key_Down);
  EXPECT_NE(files.FocusedRow(), -1);
  EXPECT_NE(files.FocusedRow(), first);
}

TEST_P(SearchEndAnswered, TheStartupWizardsQuickSearchLeavesTheKeysToTheFileList) {
  Start(true);
  OnWizard([this](TFormWizard& Wizard) { SearchE(Wizard, GetParam()); });
  RunUntilSearched([this] {
    EXPECT_EQ(Main->FilesFound, 2);
    ExpectKeysReachTheFileList(*Main);
  });
}

TEST_P(SearchEndAnswered, AToolBarSearchLeavesTheKeysToTheFileList) {
  Start(false);
  OnWizard([this](TFormWizard& Wizard) { SearchE(Wizard, GetParam()); });
  // The tool bar's "検索の開始".
  QToolBar* bar = Main->findChild<QToolBar*>();
  ASSERT_NE(bar, nullptr);
  auto* button = qobject_cast<QAbstractButton*>(bar->widgetForAction(Main->actSearch));
  ASSERT_NE(button, nullptr);
  QTimer::singleShot(0, Main, [button] { button->click(); });
  RunUntilSearched([this] {
    EXPECT_EQ(Main->FilesFound, 2);
    ExpectKeysReachTheFileList(*Main);
  });
}

INSTANTIATE_TEST_SUITE_P(WindowSystem, SearchEndAnswered,
                         ::testing::Values(TAnswers::AtOnce, TAnswers::Late), AnswersName);

TEST_F(SearchEnd, AStoppedSearchLeavesTheKeysToTheFileList) {
  Start(true);
  // The complete scan sweeps the card after listing its two deleted files; the user stops it
  // then, with Yes to the question.
  OnWizard([this](TFormWizard& Wizard) { SearchE(Wizard, TAnswers::AtOnce, skComplete); });
  Fx.Answers = {IDYES};
  auto* stop = new QTimer(Main);
  QObject::connect(stop, &QTimer::timeout, stop, [&, stop] {
    if (!Main->FormProgress->isVisible() || Main->FilesFound < 2) return;
    stop->stop();
    Main->FormProgress->btStop->click();
  });
  stop->start(0);
  RunUntilSearched([this] {
    EXPECT_TRUE(Fx.Calls.contains(QStringLiteral("box:検索を中止してよろしいですか？")));
    const QString log = Main->EventLog->toPlainText();
    EXPECT_TRUE(log.contains(QStringLiteral("Search aborted by user.")));
    EXPECT_FALSE(log.contains(QStringLiteral("All searches completed.")));
    ExpectKeysReachTheFileList(*Main);
  });
}

}  // namespace
