// The options dialog: every control loads its setting and OK writes it back (Cancel keeps the
// old ones), the enabling rules of the lost-file controls, "既定値に戻す", the skip box that is
// loaded whatever DetermineFilesize says, the file-type tree copied into the drivers, help, and
// the hosting of the file-type tree.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>

#include "app/drive_lv.h"
#include "app/filedrivers_lv.h"
#include "app/images.h"
#include "app/info.h"
#include "app/flows/settings.h"
#include "apptest.h"
#include "recognition/builtin.h"
#include "recognition/filedrivers.h"

namespace {

// Every setting the dialog shows, as one value.
struct TOptionValues {
  // The field order is the order the positional initialisers in Current(), SetA and SetB rely on;
  // a field added or moved here must be added or moved in all three, or values land in the wrong
  // setting without a compile error whenever the types match.
  uint8_t Logging;
  bool WizardDefault, TipOnStartup, DetermineFilesize, DeletedFiles, SkipFilesize;
  int32_t DefaultFileSize;
  bool FindDeletedType;
  uint8_t Level;
  bool Unallocated, LostFiles, PromptforStart, ShowProp, QuickStart, SaveDirectories,
      SaveDateTimes, RenameExtension;

  // The :: prefix reaches the global settings, which the fields of the same names would otherwise
  // shadow.
  static TOptionValues Current() {
    return {::Logging, ::WizardDefault, ::TipOnStartup, ::DetermineFilesize, ::DeletedFiles,
            ::SkipFilesize, ::DefaultFileSize, ::FindDeletedType, ::Level, ::Unallocated,
            ::LostFiles, ::PromptforStart, ::ShowProp, ::QuickStart, ::SaveDirectories,
            ::SaveDateTimes, ::RenameExtension};
  }
  // Unqualified names on the right are this value's own fields; each is copied into the global of
  // the same name.
  void Apply() const {
    ::Logging = Logging; ::WizardDefault = WizardDefault; ::TipOnStartup = TipOnStartup;
    ::DetermineFilesize = DetermineFilesize; ::DeletedFiles = DeletedFiles;
    ::SkipFilesize = SkipFilesize; ::DefaultFileSize = DefaultFileSize;
    ::FindDeletedType = FindDeletedType; ::Level = Level; ::Unallocated = Unallocated;
    ::LostFiles = LostFiles; ::PromptforStart = PromptforStart; ::ShowProp = ShowProp;
    ::QuickStart = QuickStart; ::SaveDirectories = SaveDirectories;
    ::SaveDateTimes = SaveDateTimes; ::RenameExtension = RenameExtension;
  }
  // The defaulted comparison checks field by field in declaration order; a failure only reports
  // false, not which setting differs.
  bool operator==(const TOptionValues&) const = default;
};

// Two opposite sets: every Boolean flipped, the numbers different.
const TOptionValues SetA = {2, false, false, false, false, true, 250, false, 1,
                            false, true, true, false, true, true, true, false};
// SetB is SetA with every Boolean flipped and every number changed (Logging 2 against 0,
// DefaultFileSize 250 against 1, Level 1 against 0), so a control that ignores its setting or
// writes it to the wrong one fails in at least one of the two passes.
const TOptionValues SetB = {0, true, true, true, true, false, 1, true, 0,
                            true, false, false, true, false, false, false, true};

// Each test gets its own settings folder under a temporary directory, and ResetSettings runs
// before and after it so the global settings do not carry over from one test to the next.
class OptionsDialog : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(Dir.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, Dir.filePath("user"));
    ResetSettings();
    AllowPhysicalDrives = false;
    Drivers = std::make_unique<TFileDrivers>();
    RegisterBuiltInDrivers(*Drivers);
    Drivers->SortByPriority();
    FileTypes = new TFormFileDrivers(Drivers.get(), &Images);
    Form = std::make_unique<TFormOptions>(FileTypes);
  }
  void TearDown() override {
    // The dialog, and with it the tree its page owns, is destroyed before the settings are reset.
    Form.reset();
    ResetSettings();
  }
  // show() is used in place of exec() so the test keeps control and can click the buttons itself;
  // an ASSERT failing here only returns from Open, not from the test.
  void Open() {
    Form->show();
    ASSERT_TRUE(Form->isVisible());
  }

  QTemporaryDir Dir;
  TFakeEffects Fx;
  TImageList Images;
  // Declared before Form so that, with members destroyed in reverse order, it outlives the dialog
  // and the tree that holds a pointer to it.
  std::unique_ptr<TFileDrivers> Drivers;
  TFormFileDrivers* FileTypes = nullptr;  // hosted: the dialog's page owns it once shown
  std::unique_ptr<TFormOptions> Form;
};

TEST_F(OptionsDialog, ControlsShowTheSettingsAndOkWritesThemBackUnchanged) {
  for (const TOptionValues& set : {SetA, SetB}) {
    // The settings are applied before each Open and the same dialog is reused, so the second pass
    // also shows that a new showing reloads the controls instead of keeping the first set's
    // values.
    set.Apply();
    Open();
    EXPECT_EQ(Form->cbEventLogging->currentIndex(), set.Logging);
    EXPECT_EQ(Form->chkWizardonStartup->isChecked(), set.WizardDefault);
    EXPECT_EQ(Form->chkTips->isChecked(), set.TipOnStartup);
    EXPECT_EQ(Form->cbDetermineFilesize->isChecked(), set.DetermineFilesize);
    EXPECT_EQ(Form->cbDeletedFiles->isChecked(), set.DeletedFiles);
    EXPECT_EQ(Form->cbSkip->isChecked(), set.SkipFilesize);
    EXPECT_EQ(Form->seMaxFileSize->value(), set.DefaultFileSize);
    EXPECT_EQ(Form->cbDeletedType->isChecked(), set.FindDeletedType);
    EXPECT_EQ(Form->cbSearchLevel->currentIndex(), set.Level);
    EXPECT_EQ(Form->cbUnallocated->isChecked(), !set.Unallocated);  // inverted
    EXPECT_EQ(Form->cbLostFiles->isChecked(), set.LostFiles);
    EXPECT_EQ(Form->cbPromptforCluster->isChecked(), set.PromptforStart);
    EXPECT_EQ(Form->cbShowProp->isChecked(), set.ShowProp);
    EXPECT_EQ(Form->cbQuickStart->isChecked(), set.QuickStart);
    EXPECT_EQ(Form->cbUseDirSaving->isChecked(), set.SaveDirectories);
    EXPECT_EQ(Form->cbUseDT->isChecked(), set.SaveDateTimes);
    EXPECT_EQ(Form->cbRenameExt->isChecked(), set.RenameExtension);
    // Disabled controls are written back too.
    Form->btOK->click();
    // OK must close the dialog as accepted; the values are read from the globals only afterwards.
    EXPECT_EQ(Form->result(), QDialog::Accepted);
    EXPECT_TRUE(TOptionValues::Current() == set);
  }
}

TEST_F(OptionsDialog, OkTakesEveryControlAndCancelNone) {
  SetA.Apply();
  Open();
  // Turn every control to the other set, then Cancel: nothing changes.
  auto turn = [&](const TOptionValues& v) {
    Form->cbEventLogging->setCurrentIndex(v.Logging);
    Form->chkWizardonStartup->setChecked(v.WizardDefault);
    Form->chkTips->setChecked(v.TipOnStartup);
    Form->cbLostFiles->setChecked(true);  // so the size controls can be used
    // By the enabling table in the next test, Skip is usable only with Determine checked and the
    // size box only with it unchecked, so Determine is turned on for Skip, off for the size, and
    // only then set to its target value.
    Form->cbDetermineFilesize->setChecked(true);
    Form->cbSkip->setChecked(v.SkipFilesize);
    Form->cbDetermineFilesize->setChecked(false);
    Form->seMaxFileSize->setValue(v.DefaultFileSize);
    Form->cbDetermineFilesize->setChecked(v.DetermineFilesize);
    // The deleted-type box is enabled only while deleted files are checked, so that box is checked
    // first and set to its own value last.
    Form->cbDeletedFiles->setChecked(true);
    Form->cbDeletedType->setChecked(v.FindDeletedType);
    Form->cbDeletedFiles->setChecked(v.DeletedFiles);
    Form->cbSearchLevel->setCurrentIndex(v.Level);
    Form->cbUnallocated->setChecked(!v.Unallocated);
    // Lost files is set only after its dependent controls have taken their values, since turning
    // it off disables them.
    Form->cbLostFiles->setChecked(v.LostFiles);
    Form->cbPromptforCluster->setChecked(v.PromptforStart);
    Form->cbShowProp->setChecked(v.ShowProp);
    Form->cbQuickStart->setChecked(v.QuickStart);
    Form->cbUseDirSaving->setChecked(v.SaveDirectories);
    Form->cbUseDT->setChecked(v.SaveDateTimes);
  };
  turn(SetB);
  Form->btCancel->click();
  EXPECT_EQ(Form->result(), QDialog::Rejected);
  EXPECT_TRUE(TOptionValues::Current() == SetA);

  // The same dialog is shown again after Cancel; turn sets every control anew, so nothing left
  // over from the cancelled round matters.
  Open();
  turn(SetB);
  Form->btOK->click();
  TOptionValues expected = SetB;
  expected.RenameExtension = SetA.RenameExtension;  // its box is hidden: the loaded value stays
  EXPECT_TRUE(TOptionValues::Current() == expected);
}

TEST_F(OptionsDialog, LostFileControlsAreEnabledByTheirBoxes) {
  struct TCase {
    bool Lost, Determine;
    bool DetermineEnabled, SizeEnabled, SkipEnabled;
  };
  // Read as {Lost, Determine, Determine enabled, size enabled, Skip enabled}; for example {true,
  // false} gives Determine and the size box enabled and Skip disabled, and with Lost off all three
  // are disabled.
  const TCase cases[] = {{true, true, true, false, true},
                         {true, false, true, true, false},
                         {false, true, false, false, false},
                         {false, false, false, false, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Lost << c.Determine);
    // Loaded from the settings...
    LostFiles = c.Lost;
    DetermineFilesize = c.Determine;
    Open();
    EXPECT_EQ(Form->cbDetermineFilesize->isEnabled(), c.DetermineEnabled);
    EXPECT_EQ(Form->seMaxFileSize->isEnabled(), c.SizeEnabled);
    EXPECT_EQ(Form->cbSkip->isEnabled(), c.SkipEnabled);
    // ... and by clicking, from the opposite states.
    Form->cbLostFiles->setChecked(!c.Lost);
    Form->cbDetermineFilesize->setChecked(!c.Determine);
    Form->cbDetermineFilesize->setChecked(c.Determine);
    Form->cbLostFiles->setChecked(c.Lost);
    EXPECT_EQ(Form->cbDetermineFilesize->isEnabled(), c.DetermineEnabled);
    EXPECT_EQ(Form->seMaxFileSize->isEnabled(), c.SizeEnabled);
    EXPECT_EQ(Form->cbSkip->isEnabled(), c.SkipEnabled);
    Form->btCancel->click();
  }
  for (bool deleted : {true, false}) {
    DeletedFiles = deleted;
    Open();
    EXPECT_EQ(Form->cbDeletedType->isEnabled(), deleted);
    // Flipping the deleted-files box moves the enabled state of the deleted-type box with it.
    Form->cbDeletedFiles->setChecked(!deleted);
    EXPECT_EQ(Form->cbDeletedType->isEnabled(), !deleted);
    Form->btCancel->click();
  }
}

TEST_F(OptionsDialog, TheSkipBoxIsLoadedEvenWhenSizesAreNotDetermined) {
  // An earlier showing left the box checked...
  DetermineFilesize = true;
  SkipFilesize = true;
  Open();
  ASSERT_TRUE(Form->cbSkip->isChecked());
  Form->btCancel->click();
  // ... now the setting is off and sizes are not determined: OK must not bring the old mark back.
  DetermineFilesize = false;
  SkipFilesize = false;
  Open();
  EXPECT_FALSE(Form->cbSkip->isChecked());
  Form->btOK->click();
  EXPECT_FALSE(SkipFilesize);
  // And the other way round.
  SkipFilesize = true;
  Open();
  EXPECT_TRUE(Form->cbSkip->isChecked());
  Form->btOK->click();
  EXPECT_TRUE(SkipFilesize);
}

TEST_F(OptionsDialog, RestoringDefaultsResetsTheSearchPageUntilOk) {
  SetA.Apply();  // lost files on, sizes not determined, sector level, allocated areas too
  Open();
  // Button1 is the button that restores the defaults; it changes the controls only, and the
  // settings themselves change on OK.
  Form->Button1->click();
  EXPECT_TRUE(Form->cbDetermineFilesize->isChecked());
  EXPECT_TRUE(Form->cbDeletedFiles->isChecked());
  EXPECT_FALSE(Form->cbSkip->isChecked());
  EXPECT_EQ(Form->seMaxFileSize->value(), 1);
  EXPECT_TRUE(Form->cbDeletedType->isChecked());
  EXPECT_EQ(Form->cbSearchLevel->currentIndex(), 0);
  EXPECT_FALSE(Form->cbUnallocated->isChecked());
  EXPECT_FALSE(Form->cbLostFiles->isChecked());
  EXPECT_FALSE(Form->cbPromptforCluster->isChecked());
  // The lost-file search is off now: its size controls are disabled.
  EXPECT_FALSE(Form->cbDetermineFilesize->isEnabled());
  EXPECT_FALSE(Form->seMaxFileSize->isEnabled());
  EXPECT_FALSE(Form->cbSkip->isEnabled());
  EXPECT_TRUE(Form->cbDeletedType->isEnabled());
  // Other pages are not touched.
  EXPECT_EQ(Form->cbEventLogging->currentIndex(), SetA.Logging);
  EXPECT_EQ(Form->cbQuickStart->isChecked(), SetA.QuickStart);

  Form->btCancel->click();
  EXPECT_TRUE(TOptionValues::Current() == SetA);

  Open();
  Form->Button1->click();
  Form->btOK->click();
  EXPECT_TRUE(DeletedFiles);
  EXPECT_FALSE(LostFiles);
  EXPECT_TRUE(DetermineFilesize);
  EXPECT_FALSE(SkipFilesize);
  EXPECT_EQ(DefaultFileSize, 1);
  EXPECT_EQ(Level, 0);
  // The defaults leave cbUnallocated unchecked, and that box is the inverse of the setting, so
  // Unallocated becomes true.
  EXPECT_TRUE(Unallocated);
  EXPECT_FALSE(PromptforStart);
}

TEST_F(OptionsDialog, HiddenBoxesKeepTheirValues) {
  RenameExtension = false;
  AllowPhysicalDrives = false;
  Open();
  // isVisibleTo checks the boxes are hidden within the dialog, whatever the window's own
  // visibility.
  EXPECT_FALSE(Form->cbRenameExt->isVisibleTo(Form.get()));
  EXPECT_FALSE(Form->cbPhysicalDrive->isVisibleTo(Form.get()));
  Form->btOK->click();
  EXPECT_FALSE(RenameExtension);
  EXPECT_FALSE(AllowPhysicalDrives);
}

TEST_F(OptionsDialog, TheSpinEditTakesOneToFiveThousandMegabytes) {
  Open();
  // A QSpinBox clamps setValue to its range, so 0 becomes 1 and 9000 becomes 5000, and OK stores
  // the clamped 5000.
  Form->seMaxFileSize->setValue(0);
  EXPECT_EQ(Form->seMaxFileSize->value(), 1);
  Form->seMaxFileSize->setValue(9000);
  EXPECT_EQ(Form->seMaxFileSize->value(), 5000);
  Form->btOK->click();
  EXPECT_EQ(DefaultFileSize, 5000);
}

TEST_F(OptionsDialog, HelpOpensContext6010OnEveryPage) {
  // The Help button, and F1 wherever the focus is on the page (the hosted file-type tree too).
  Open();
  // Entry N is a widget on page N, where the focus sits while help is asked for; page 0 holds the
  // hosted file-type tree.
  QWidget* const focus[] = {FileTypes->vstFileDrivers, Form->chkTips, Form->cbDeletedFiles};
  for (const char* way : {"button", "F1"})
    for (int page = 0; page < 3; ++page) {
      Form->PageControl1->setCurrentIndex(page);
      Fx.Calls.clear();
      AskForHelp(way, Form->btHelp, focus[page]);
      EXPECT_EQ(Fx.Calls, QStringList({"help?:Salvadex-Help.chm", "help:Salvadex-Help.chm:6010"}))
          << way << " on page " << page;
    }
  // Without the help file the calls are the presence check and then the box naming the missing
  // file, and the box must belong to the dialog.
  Fx.HelpPresent = false;
  for (const char* way : {"button", "F1"}) {
    Fx.Calls.clear();
    AskForHelp(way, Form->btHelp, Form->chkTips);
    ASSERT_EQ(Fx.Calls.size(), 2) << way;
    EXPECT_TRUE(Fx.Calls[1].startsWith("box:ヘルプファイルが見つかりません。")) << Fx.Calls[1].toStdString();
    EXPECT_EQ(Fx.Parents.back(), Form.get()) << way;
  }
}

TEST_F(OptionsDialog, HostsTheFileTypeTreeAndCopiesItIntoTheDriversOnOk) {
  Open();
  EXPECT_EQ(FileTypes->parentWidget(), Form->gbFileDriverList);
  EXPECT_TRUE(FileTypes->isVisible());

  // Uncheck every type, then check one plain driver and one sub-type.
  for (int r = 0; r < FileTypes->vstFileDrivers->topLevelItemCount(); ++r)
    FileTypes->vstFileDrivers->topLevelItem(r)->setCheckState(0, Qt::Unchecked);
  int32_t plain = 0, withSubs = 0;
  // Driver indices run from 1 to Count.
  for (int32_t i = 1; i <= Drivers->Count(); ++i) {
    TFileDriver* d = Drivers->Driver(i);
    // plain is the first graphics driver with no sub-types; withSubs is the first driver with at
    // least two sub-types, so sub-type 2 exists.
    if (!plain && d->SubDriverCount() == 0 && d->Category == dcGraphics) plain = i;
    if (!withSubs && d->SubDriverCount() >= 2) withSubs = i;
  }
  ASSERT_TRUE(plain && withSubs);
  auto subFlags = [&] {
    std::vector<bool> flags;
    for (int32_t j = 1; j <= Drivers->Driver(withSubs)->SubDriverCount(); ++j)
      flags.push_back(Drivers->Driver(withSubs)->SubDriver(j)->Info.Selected);
    return flags;
  };
  const std::vector<bool> subsBefore = subFlags();
  FileTypes->NodeById(plain)->setCheckState(0, Qt::Checked);
  // Sub-type nodes are found by driver index times 100 plus sub-type index; for example, driver
  // 5's second sub-type is node 502.
  FileTypes->NodeById(withSubs * 100 + 2)->setCheckState(0, Qt::Checked);

  // Cancel leaves the drivers alone.
  Form->btCancel->click();
  EXPECT_EQ(subFlags(), subsBefore);

  // The tree keeps its check marks across Cancel and a new showing, so OK copies the marks made
  // before Cancel into the drivers.
  Open();
  Form->btOK->click();
  for (int32_t i = 1; i <= Drivers->Count(); ++i) {
    TFileDriver* d = Drivers->Driver(i);
    SCOPED_TRACE(d->Info.Name);
    if (!d->Listed) continue;  // structure drivers have no node and keep their flag (below)
    if (d->SubDriverCount() == 0) {
      EXPECT_EQ(d->Info.Selected, i == plain);
    } else {
      for (int32_t j = 1; j <= d->SubDriverCount(); ++j)
        EXPECT_EQ(d->SubDriver(j)->Info.Selected, i == withSubs && j == 2);
      // A driver with sub-types counts as selected when one of its sub-types is selected.
      EXPECT_EQ(d->IsSelected(), i == withSubs);
    }
  }
}

TEST_F(OptionsDialog, SaveFileTypesLeavesTheFileSystemDriversAlone) {
  // A registry with a file-system structure driver: it has no node and keeps its flag.
  class TSystemDriver : public TFileDriver {
  public:
    TSystemDriver() { Category = dcSystem; Listed = false; Info.Selected = true; }
  };
  auto own = std::make_unique<TFileDrivers>();
  // Registered before the built-in drivers, so the structure driver is index 1.
  own->Register(std::make_unique<TSystemDriver>());
  RegisterBuiltInDrivers(*own);
  auto* tree = new TFormFileDrivers(own.get(), &Images);
  // The dialog is never shown, so the tree is not hosted on its page and the test deletes it
  // itself at the end.
  TFormOptions dialog(tree);
  for (int r = 0; r < tree->vstFileDrivers->topLevelItemCount(); ++r)
    tree->vstFileDrivers->topLevelItem(r)->setCheckState(0, Qt::Unchecked);
  // SaveFileTypes is called directly with every node unchecked; only the listed drivers, which
  // have nodes, lose their flags.
  dialog.SaveFileTypes();
  EXPECT_TRUE(own->Driver(1)->Info.Selected);
  for (int32_t i = 2; i <= own->Count(); ++i) {
    TFileDriver* d = own->Driver(i);
    // The built-in structure drivers keep their own flags as well (the MFT-record driver's is on).
    EXPECT_EQ(d->IsSelected(), !d->Listed && d->Info.Name == "NTFS File Driver") << d->Info.Name;
  }
  delete tree;
}

}  // namespace
