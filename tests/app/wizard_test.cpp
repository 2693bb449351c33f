// The search wizard's state machine: the scan kinds and their presets, the Back/Next captions,
// the drive tree rebuilt only on arriving from the first page, Next enabled by what is chosen,
// the no-drive question, QuickStart (which respects a No or Cancel to that question), finishing
// (the file-type tree copied into the drivers), Cancel raising the abort flag, help contexts,
// the tip hook, and the page container on its own. The drive page is a fake with the drive
// tree's interface; one test runs the real drive tree.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTextDocument>
#include <QTreeWidget>
#include <functional>

#include "app/drive_lv.h"
#include "app/filedrivers_lv.h"
#include "app/info.h"
#include "app/mainform.h"
#include "app/flows/settings.h"
#include "app/wizard.h"
#include "app/wizardnotebook.h"
#include "apptest.h"
#include "platform/drives.h"
#include "recognition/filedrivers.h"

namespace {

const QString NextText = QStringLiteral("次へ(&N) >");
const QString StartText = QStringLiteral("開始 (&S)");
const QString NoDriveQuestion =
    QStringLiteral("box:検索するドライブを選択していません。よろしいでしょうか？");

// The drive page as the wizard sees it: what is checked is set by the test, as a user would,
// and the drive tree's own bookkeeping (DrivesChosen, the wizard's buttons) is kept.
class TFakeDrivePage : public TDrivePage {
public:
  QWidget* Form() override { return &Widget; }
  void ScanDrives() override {
    ++Scans;
    ScannedInSectorMode.push_back(SectorScanMode);
    // What the user does while the tree rebuilds (the rebuild pumps events).
    if (WhileScanning) WhileScanning();
  }
  bool AnySelected() override { return DrivesChecked || FoldersChecked; }
  bool DrivesSelected() override { return DrivesChecked; }

  void Check(bool Drives, bool Folders) {
    DrivesChecked = Drives;
    FoldersChecked = Folders;
    DrivesChosen = AnySelected();
    if (Wizard) Wizard->WizSetupButtons();
  }

  QWidget Widget;
  TFormWizard* Wizard = nullptr;
  bool DrivesChecked = true;
  bool FoldersChecked = false;
  int Scans = 0;
  std::vector<bool> ScannedInSectorMode;
  std::function<void()> WhileScanning;
};

class TFakeTips : public TTipsDialog {
public:
  void Execute() override {
    ++Shown;
    SeenTip = CurrentTip;
    ShowOnStartup = AnswerShowOnStartup;
  }
  int Shown = 0;
  int SeenTip = 0;
  bool AnswerShowOnStartup = false;
};

// The settings the presets set, as one value.
struct TSearchSettings {
  bool SectorScan, Deleted, Lost;
  uint8_t Level;
  bool FindType, Determine, Skip, Unalloc;
  static TSearchSettings Current() {
    return {::SectorScanMode, ::DeletedFiles, ::LostFiles, ::Level,
            ::FindDeletedType, ::DetermineFilesize, ::SkipFilesize, ::Unallocated};
  }
  void Apply() const {
    ::SectorScanMode = SectorScan; ::DeletedFiles = Deleted; ::LostFiles = Lost; ::Level = Level;
    ::FindDeletedType = FindType; ::DetermineFilesize = Determine; ::SkipFilesize = Skip;
    ::Unallocated = Unalloc;
  }
  bool operator==(const TSearchSettings&) const = default;
};

class Wizard : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(Dir.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, Dir.filePath("user"));
    ResetSettings();
    SetPumpInterval(0);
    SearchAborted = Searching = Saving = false;
    SectorScanMode = false;
    TipsShown = false;
    TipOnStartup = false;
    Main = std::make_unique<TFormMain>();
    FileTypes = new TFormFileDrivers(FileDrivers, &Main->DiskandFileImages, Main.get());
    FileTypes->hide();
    Options = new TFormOptions(FileTypes, Main.get());
    Form = new TFormWizard(Main.get());
    Form->Main = Main.get();
    Form->Options = Options;
    Form->SetFileTypes(FileTypes);
    auto page = std::make_unique<TFakeDrivePage>();
    Drives = page.get();
    Drives->Wizard = Form;
    Form->SetDrivePage(std::move(page));
  }
  void TearDown() override {
    Main.reset();  // with it the wizard, the options and the hosted forms
    SetPumpInterval(30);
    ResetSettings();
  }

  void Open() {
    Form->show();
    ASSERT_TRUE(Form->isVisible());
  }
  int Page() const { return Form->WizardNotebook1->PageIndex(); }
  void Next() { Form->btNext->click(); }
  void Back() { Form->btBack->click(); }
  bool Finished() const { return !Form->isVisible() && Form->result() == QDialog::Accepted; }
  int Boxes() const { return Fx.Calls.filter(QStringLiteral("box:")).size(); }

  QTemporaryDir Dir;
  TFakeEffects Fx;
  std::unique_ptr<TFormMain> Main;
  TFormFileDrivers* FileTypes = nullptr;
  TFormOptions* Options = nullptr;
  TFormWizard* Form = nullptr;
  TFakeDrivePage* Drives = nullptr;
};

TEST_F(Wizard, EachScanKindSetsItsPresetsOnArrivingAtTheDrivePage) {
  const TSearchSettings allOn = {true, true, true, 1, true, true, true, true};
  const TSearchSettings allOff = {false, false, false, 0, false, false, false, false};
  struct TCase { TScanKind Kind; TSearchSettings Expected; };
  const TCase cases[] = {
      {skFast, {false, true, false, 0, true, true, false, true}},
      {skComplete, {false, true, true, 0, true, true, false, true}},
      {skFormat, {true, false, true, 1, true, true, false, true}},
  };
  for (const TSearchSettings& before : {allOn, allOff}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(testing::Message() << "kind " << c.Kind << " from " << before.Lost);
      before.Apply();
      Open();
      Form->ChooseScanKind(c.Kind);
      EXPECT_EQ(SectorScanMode, c.Kind == skFormat);  // the kind's action sets it at once
      Next();
      ASSERT_EQ(Page(), 1);
      EXPECT_TRUE(TSearchSettings::Current() == c.Expected);
      // The drive tree was rebuilt after the switch was set, so it offers physical drives.
      EXPECT_EQ(Drives->ScannedInSectorMode.back(), c.Kind == skFormat);
      Form->reject();
    }
    // Manual: the options dialog opens on its search page; no presets afterwards.
    SCOPED_TRACE("manual");
    before.Apply();
    Open();
    int shownPage = -1;
    QTimer::singleShot(0, [&] {
      shownPage = Options->PageControl1->currentIndex();
      Options->btCancel->click();
    });
    Form->ChooseScanKind(skManual);
    EXPECT_EQ(shownPage, 2);
    EXPECT_FALSE(SectorScanMode);
    TSearchSettings expected = before;
    expected.SectorScan = false;
    Next();
    EXPECT_TRUE(TSearchSettings::Current() == expected);
    Form->reject();
  }
}

TEST_F(Wizard, TheManualKindKeepsWhatTheOptionsDialogSet) {
  Open();
  QTimer::singleShot(0, [&] {
    Options->Button1->click();  // deleted files on, lost files off
    Options->cbLostFiles->setChecked(true);
    Options->cbSearchLevel->setCurrentIndex(1);
    Options->btOK->click();
  });
  Form->ChooseScanKind(skManual);
  Next();
  EXPECT_TRUE(LostFiles);
  EXPECT_EQ(Level, 1);
  EXPECT_TRUE(DeletedFiles);
}

TEST_F(Wizard, TheChosenKindShowsItsMarkerAndDescription) {
  Open();
  EXPECT_EQ(Form->ScanKind(), skFast);
  // What the user reads beside each kind (the label's text as plain text, blanks folded).
  auto shown = [&] {
    QTextDocument doc;
    doc.setHtml(Form->htmlText->text());
    return doc.toPlainText().simplified().remove(QLatin1Char(' '));
  };
  struct TCase { TScanKind Kind; QFrame* Marker; QToolButton* Button; const char* Says; const char* NotSays; };
  const TCase cases[] = {
      {skComplete, Form->bvlComplete, Form->btnComplete,
       "以下を検索します:最近削除したファイル最近削除したフォルダ一時ファイルハードディスクドライブの全クラスタ検索"
       "この検索は少々時間がかかります。しかしディスク全体の詳細な検索を行うことにより\"高速スキャン\"よりも"
       "より多くのファイルを復活できる可能性があります。",
       "短いと言う利点"},
      {skFormat, Form->bvlFormat, Form->btnFormat,
       "誤ってフォーマットしたパーティションのファイルを検索するには、ハードディスクをすべてのセクタレベルで検索して"
       "ください。この検索は長くなります。",
       "以下を検索します"},
      {skFast, Form->bvlFast, Form->btnFast,
       "以下を検索します:最近削除したファイル最近削除したフォルダ一時ファイルこの検索は検索にかかる時間が"
       "短いと言う利点があります。",
       "全クラスタ検索"}};
  for (const TCase& c : cases) {
    Form->ChooseScanKind(c.Kind);
    EXPECT_TRUE(c.Button->isChecked());
    for (QFrame* m : {Form->bvlFast, Form->bvlComplete, Form->bvlFormat, Form->bvlAdvanced})
      EXPECT_EQ(m->isVisibleTo(Form), m == c.Marker);
    EXPECT_EQ(shown(), QString::fromUtf8(c.Says)) << c.Kind;
    EXPECT_FALSE(shown().contains(QString::fromUtf8(c.NotSays))) << c.Kind;
  }
  EXPECT_EQ(TFormWizard::Description(skManual),
            QStringLiteral("<BR><IND x=\"10\">手動でオプションをセットします。<BR>"));
  EXPECT_TRUE(TFormWizard::Description(skComplete).contains(
      QStringLiteral("<IND x=\"10\">行うことにより\"高速スキャン\"よりも<BR>")));
  EXPECT_TRUE(TFormWizard::Description(skFormat).endsWith(QStringLiteral("この検索は長くなります。")));
  // The rendered text keeps the list and line breaks, and drops the indent tags.
  QString html = TFormWizard::RenderDescription(TFormWizard::Description(skFast));
  EXPECT_FALSE(html.contains(QStringLiteral("IND")));
  EXPECT_TRUE(html.contains(QStringLiteral("<LI>最近削除したファイル")));
}

TEST_F(Wizard, BackAndNextCarryTheirCaptionsAndStates) {
  Open();
  EXPECT_EQ(Page(), 0);
  EXPECT_FALSE(Form->btBack->isEnabled());
  EXPECT_TRUE(Form->btNext->isEnabled());
  EXPECT_EQ(Form->btNext->text(), NextText);
  struct TStep { bool Forward; int Page; bool BackEnabled; QString Caption; };
  const TStep steps[] = {{true, 1, true, NextText},  {true, 2, true, StartText},
                         {false, 1, true, NextText}, {false, 0, false, NextText},
                         {true, 1, true, NextText},  {true, 2, true, StartText}};
  for (const TStep& s : steps) {
    s.Forward ? Next() : Back();
    EXPECT_EQ(Page(), s.Page);
    EXPECT_EQ(Form->btBack->isEnabled(), s.BackEnabled);
    EXPECT_EQ(Form->btNext->text(), s.Caption);
  }
  EXPECT_FALSE(Finished());
  Next();  // Start
  EXPECT_TRUE(Finished());
  EXPECT_FALSE(Form->btNext->isEnabled());
  EXPECT_FALSE(Form->btBack->isEnabled());

  // Shown again, the wizard starts over on its first page.
  Open();
  EXPECT_EQ(Page(), 0);
  EXPECT_EQ(Form->LastPageIndex, 0);
  EXPECT_EQ(Form->btNext->text(), NextText);
  EXPECT_FALSE(Form->btBack->isEnabled());
  EXPECT_TRUE(Form->btNext->isEnabled());
}

TEST_F(Wizard, TheDriveTreeIsRebuiltOnlyWhenArrivingFromTheFirstPage) {
  Open();
  EXPECT_EQ(Drives->Scans, 0);
  struct TStep { bool Forward; int Scans; };
  const TStep steps[] = {{true, 1},  {true, 1},  {false, 1}, {true, 1},
                         {false, 1}, {false, 1}, {true, 2},  {true, 2}};
  for (const TStep& s : steps) {
    s.Forward ? Next() : Back();
    EXPECT_EQ(Drives->Scans, s.Scans) << "on page " << Page();
  }
  // Presets come with the rebuild only: a Back/Next over page 1 keeps the user's options.
  Back();
  LostFiles = true;
  Back();
  Next();
  EXPECT_FALSE(LostFiles);  // fast scan, applied again on arriving from page 0
  Next();
  Back();
  LostFiles = true;
  Next();
  EXPECT_TRUE(LostFiles);
}

// The drive tree pumps events while it rebuilds: a second click on Next then must not move on
// (it would skip the no-drive question and could finish on an empty tree), nor may Back.
TEST_F(Wizard, NextAndBackWaitForTheDriveTreeAndCancelEndsIt) {
  Open();
  Drives->DrivesChecked = false;
  bool nextEnabled = true, backEnabled = true;
  Drives->WhileScanning = [&] {
    nextEnabled = Form->btNext->isEnabled();
    backEnabled = Form->btBack->isEnabled();
    Form->btNext->click();  // the double click's second half
    Form->btBack->click();
  };
  Next();
  EXPECT_FALSE(nextEnabled);
  EXPECT_FALSE(backEnabled);
  EXPECT_EQ(Page(), 1);
  EXPECT_EQ(Drives->Scans, 1);
  EXPECT_TRUE(Form->btBack->isEnabled());
  EXPECT_TRUE(Form->isVisible());

  // Cancel during the rebuild ends the wizard.
  Back();
  Drives->WhileScanning = [&] { Form->btClose->click(); };
  Next();
  EXPECT_FALSE(Form->isVisible());
  EXPECT_EQ(Form->result(), QDialog::Rejected);
  EXPECT_TRUE(SearchAborted);
}

TEST_F(Wizard, NextNeedsSomethingChosenOnTheDriveAndTypePages) {
  Drives->Check(false, false);
  Open();
  Next();
  ASSERT_EQ(Page(), 1);
  EXPECT_FALSE(Form->btNext->isEnabled());
  Drives->Check(false, true);
  EXPECT_TRUE(Form->btNext->isEnabled());
  Drives->Check(true, false);
  EXPECT_TRUE(Form->btNext->isEnabled());
  Next();
  ASSERT_EQ(Page(), 2);
  EXPECT_TRUE(Form->btNext->isEnabled());
  // Unchecking every category through the tree disables Start; one type enables it again.
  QTreeWidget* tree = FileTypes->vstFileDrivers;
  for (int r = 0; r < tree->topLevelItemCount(); ++r)
    tree->topLevelItem(r)->setCheckState(0, Qt::Unchecked);
  EXPECT_FALSE(TypesChosen);
  EXPECT_FALSE(Form->btNext->isEnabled());
  tree->topLevelItem(0)->child(0)->setCheckState(0, Qt::Checked);
  EXPECT_TRUE(Form->btNext->isEnabled());
}

TEST_F(Wizard, LeavingTheDrivePageWithoutADriveAsks) {
  struct TCase { int Answer; int Page; };
  const TCase cases[] = {{IDYES, 2}, {IDNO, 1}, {IDCANCEL, 1}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Answer);
    Fx.Calls.clear();
    Open();
    Next();
    Drives->Check(false, true);  // only a folder
    Fx.Answers = {c.Answer};
    Next();
    EXPECT_EQ(Fx.Calls.filter("box:"), QStringList({NoDriveQuestion}));
    EXPECT_EQ(Page(), c.Page);
    EXPECT_EQ(Form->LastPageIndex, c.Page);
    EXPECT_EQ(Form->btNext->text(), c.Page == 2 ? StartText : NextText);
    EXPECT_FALSE(Finished());
    // Back on the drive page nothing was rebuilt, and a checked drive passes without a question.
    EXPECT_EQ(Drives->Scans, 1);
    Drives->Scans = 0;
    Drives->Check(true, true);
    if (c.Page == 1) {
      Next();
      EXPECT_EQ(Page(), 2);
      EXPECT_EQ(Boxes(), 1);
    }
    Form->reject();
  }
}

TEST_F(Wizard, QuickStartOpensOnTheDrivePageAndStartsWithTheFirstNext) {
  QuickStart = true;
  Form->ChooseScanKind(skFormat);  // a kind whose presets would be visible
  const TSearchSettings before = {false, true, false, 0, false, false, true, false};
  before.Apply();
  Open();
  EXPECT_EQ(Page(), 1);
  EXPECT_EQ(Drives->Scans, 1);
  EXPECT_EQ(Form->btNext->text(), StartText);
  EXPECT_TRUE(Form->btNext->isEnabled());
  EXPECT_TRUE(TSearchSettings::Current() == before) << "QuickStart applies no presets";
  Next();
  EXPECT_TRUE(Finished());
  EXPECT_EQ(Boxes(), 0);
  EXPECT_EQ(Drives->Scans, 1);
}

TEST_F(Wizard, QuickStartRespectsTheAnswerToTheNoDriveQuestion) {
  QuickStart = true;
  struct TCase { int Answer; bool Starts; };
  const TCase cases[] = {{IDYES, true}, {IDNO, false}, {IDCANCEL, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Answer);
    Fx.Calls.clear();
    Drives->Check(false, true);
    Open();
    Fx.Answers = {c.Answer};
    Next();
    EXPECT_EQ(Boxes(), 1);
    EXPECT_EQ(Finished(), c.Starts);
    if (!c.Starts) {
      // Back on the drive page, still open; the next try asks again and Yes starts.
      EXPECT_TRUE(Form->isVisible());
      EXPECT_EQ(Page(), 1);
      EXPECT_EQ(Form->btNext->text(), StartText);
      Fx.Answers = {IDYES};
      Next();
      EXPECT_EQ(Boxes(), 2);
      EXPECT_TRUE(Finished());
    }
  }
}

TEST_F(Wizard, FinishingCopiesTheFileTypeTreeIntoTheDrivers) {
  Open();
  Next();
  Next();
  QTreeWidget* tree = FileTypes->vstFileDrivers;
  for (int r = 0; r < tree->topLevelItemCount(); ++r)
    tree->topLevelItem(r)->setCheckState(0, Qt::Unchecked);
  QTreeWidgetItem* one = tree->topLevelItem(0)->child(0);
  one->setCheckState(0, Qt::Checked);
  const int32_t id = TFormFileDrivers::DataOf(one).Id;
  Next();
  ASSERT_TRUE(Finished());
  for (int32_t i = 1; i <= FileDrivers->Count(); ++i) {
    TFileDriver* d = FileDrivers->Driver(i);
    if (!d->Listed) continue;  // structure drivers have no node in the tree
    bool wanted = id >= 100 ? i == id / 100 : i == id;
    EXPECT_EQ(d->IsSelected(), wanted) << d->Info.Name;
  }
}

TEST_F(Wizard, CancelAndEscapeRaiseTheAbortFlag) {
  for (int way = 0; way < 2; ++way) {
    SCOPED_TRACE(way);
    Open();
    Next();
    Searching = Saving = true;
    if (way == 0) {
      Form->btClose->click();
    } else {
      QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QApplication::sendEvent(Form, &escape);
    }
    EXPECT_FALSE(Form->isVisible());
    EXPECT_EQ(Form->result(), QDialog::Rejected);
    EXPECT_TRUE(SearchAborted);
    EXPECT_FALSE(Searching);
    EXPECT_FALSE(Saving);
    EXPECT_TRUE(Main->EventLog->toPlainText().contains("Search aborted by user."));
    // The next page change clears the flag again.
    Open();
    EXPECT_FALSE(Saving);
    Next();
    EXPECT_FALSE(SearchAborted);
    Form->reject();
  }
}

TEST_F(Wizard, HelpOpensTheContextOfThePage) {
  // The Help button, and F1 wherever the focus is on the page (the hosted forms too).
  const int contexts[] = {2000, 5020, 5030};
  QWidget* const focus[] = {Form->btnComplete, &Drives->Widget, FileTypes->vstFileDrivers};
  for (const char* way : {"button", "F1"}) {
    Open();
    for (int page = 0; page < 3; ++page) {
      ASSERT_EQ(Page(), page);
      Fx.Calls.clear();
      AskForHelp(way, Form->btHelp, focus[page]);
      EXPECT_EQ(Fx.Calls, QStringList({"help?:Salvadex-Help.chm",
                                       QStringLiteral("help:Salvadex-Help.chm:%1").arg(contexts[page])}))
          << way << " on page " << page;
      Next();
    }
  }
  Fx.HelpPresent = false;
  for (const char* way : {"button", "F1"}) {
    Open();
    Fx.Calls.clear();
    AskForHelp(way, Form->btHelp, Form->btnFast);
    ASSERT_EQ(Fx.Calls.size(), 2) << way;
    EXPECT_TRUE(Fx.Calls[1].startsWith("box:ヘルプファイルが見つかりません。")) << Fx.Calls[1].toStdString();
    EXPECT_EQ(Fx.Parents.back(), Form) << way;
    Form->reject();
  }
}

TEST_F(Wizard, TheFirstActivationShowsTheTipOnce) {
  // No tip form yet: nothing happens, and the main window may still show it later.
  TipOnStartup = true;
  Form->FormActivate();
  EXPECT_FALSE(TipsShown);

  TFakeTips tips;
  Main->Tips1 = &tips;
  CurrentTip = 7;
  Form->FormActivate();
  EXPECT_EQ(tips.Shown, 1);
  EXPECT_EQ(tips.SeenTip, 7);
  EXPECT_TRUE(TipsShown);
  EXPECT_FALSE(TipOnStartup);  // the dialog's check box
  TipOnStartup = true;
  Form->FormActivate();
  EXPECT_EQ(tips.Shown, 1);
  Main->Tips1 = nullptr;

  // With the tip turned off nothing shows.
  TipsShown = false;
  TipOnStartup = false;
  TFakeTips other;
  Main->Tips1 = &other;
  Form->FormActivate();
  EXPECT_EQ(other.Shown, 0);
  Main->Tips1 = nullptr;
}

TEST_F(Wizard, TheStartupBoxFollowsAndSetsWizardDefault) {
  for (bool on : {false, true}) {
    WizardDefault = on;
    Open();
    EXPECT_EQ(Form->chkWizardOnStartup->isChecked(), on);
    Form->chkWizardOnStartup->setChecked(!on);
    EXPECT_EQ(WizardDefault, !on);
    Form->reject();
  }
}

TEST_F(Wizard, HostsBothFormsAndTakesTheFileTypesBackFromTheOptions) {
  Open();
  EXPECT_EQ(Drives->Widget.parentWidget(), Form->WizPanelDrives);
  EXPECT_EQ(FileTypes->parentWidget(), Form->WizPanelFileTypes);
  Next();
  // The options dialog borrows the file-type tree...
  Back();
  QTimer::singleShot(0, [&] {
    EXPECT_EQ(FileTypes->parentWidget(), Options->gbFileDriverList);
    Options->btCancel->click();
  });
  Form->ChooseScanKind(skManual);
  EXPECT_EQ(FileTypes->parentWidget(), Options->gbFileDriverList);
  // ... and the wizard takes it back on arriving at its file-type page.
  Next();
  Next();
  ASSERT_EQ(Page(), 2);
  EXPECT_EQ(FileTypes->parentWidget(), Form->WizPanelFileTypes);
  EXPECT_TRUE(FileTypes->isVisible());
}

TEST_F(Wizard, TheSectorScanRebuildsTheRealDriveTreeWithPhysicalDrivesUnchecked) {
  UseMappedDrivesOnly();
  std::vector<uint8_t> disk(64 * 512, 0);
  MapDriveMemory("0", disk, 3);
  MapDriveMemory("E", disk, 3);
  auto* real = new TFormDrives(&Main->DiskandFileImages, Main.get());
  TFormDrives& drives = *real;
  Form->SetDrives(real);
  Open();
  Form->ChooseScanKind(skFormat);
  Next();
  ASSERT_EQ(Page(), 1);
  EXPECT_EQ(drives.parentWidget(), Form->WizPanelDrives);
  QStringList texts = drives.EntryTexts(0);
  EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const QString& t) { return t.startsWith('0'); }))
      << texts.join('|').toStdString();
  EXPECT_TRUE(drives.EntryTexts(1).isEmpty());
  EXPECT_FALSE(DrivesChosen);
  EXPECT_FALSE(Form->btNext->isEnabled());
  ASSERT_TRUE(drives.CheckEntry(QStringLiteral("E")));
  EXPECT_TRUE(DrivesChosen);
  EXPECT_TRUE(Form->btNext->isEnabled());
  Next();
  EXPECT_EQ(Page(), 2);
  EXPECT_EQ(Boxes(), 0);
  Form->reject();
  ClearDriveMappings();
}

TEST(WizardNotebook, StepsThroughItsPagesAndShowsThePageCaptions) {
  TWizardNotebook book;
  for (int i = 0; i < 3; ++i) book.addWidget(new QWidget);
  QPushButton next, back;
  QLabel header, info;
  book.HeaderCaption = {"h0", "h1", "h2"};
  book.InfoCaption = {"i0", "i1"};
  book.SetBtnNext(&next);
  book.SetBtnBack(&back);
  book.SetLblHeader(&header);
  book.SetLblInfo(&info);
  EXPECT_FALSE(back.isEnabled());
  EXPECT_EQ(header.text(), "h0");
  EXPECT_EQ(info.text(), "i0");
  std::vector<bool> finals;
  int backs = 0, changes = 0;
  QObject::connect(&book, &TWizardNotebook::ButtonNextClick,
                   [&](QObject*, bool Final) { finals.push_back(Final); });
  QObject::connect(&book, &TWizardNotebook::ButtonBackClick, [&](QObject*) { ++backs; });
  QObject::connect(&book, &TWizardNotebook::PageChanged, [&] { ++changes; });
  next.click();
  next.click();
  EXPECT_EQ(book.PageIndex(), 2);
  EXPECT_EQ(header.text(), "h2");
  EXPECT_EQ(info.text(), "i1");  // no entry for page 2: the label keeps its text
  EXPECT_EQ(next.text(), StartText);
  next.click();
  EXPECT_EQ(book.PageIndex(), 2);
  EXPECT_EQ(finals, std::vector<bool>({false, false, true}));
  EXPECT_EQ(changes, 2);
  // SetActivePage goes back, never forward.
  book.SetActivePage(1);
  EXPECT_EQ(book.PageIndex(), 1);
  book.SetActivePage(2);
  EXPECT_EQ(book.PageIndex(), 1);
  book.SetActivePage(-1);
  EXPECT_EQ(book.PageIndex(), 1);
  back.click();
  EXPECT_EQ(book.PageIndex(), 0);
  EXPECT_FALSE(back.isEnabled());
  EXPECT_EQ(next.text(), NextText);
  book.BackClick(&back);  // on page 0: nothing moves, the event still fires
  EXPECT_EQ(book.PageIndex(), 0);
  EXPECT_EQ(backs, 2);
}

TEST(WizardNotebook, ASinglePageIsAlwaysTheFinalState) {
  TWizardNotebook book;
  book.addWidget(new QWidget);
  QPushButton next(QStringLiteral("x"));
  book.SetBtnNext(&next);
  EXPECT_EQ(next.text(), NextText);
  bool final = false;
  QObject::connect(&book, &TWizardNotebook::ButtonNextClick, [&](QObject*, bool F) { final = F; });
  next.click();
  EXPECT_TRUE(final);
  EXPECT_EQ(book.PageIndex(), 0);
}

}  // namespace
