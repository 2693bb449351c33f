// The program from start to end: formats, settings and the core-dump guard, the start-up
// picture during the pause, the windows in their order with their captions, the driver
// registry, and on closing the stored settings, the freed registry and the restored limit.
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <csignal>
#include <sys/resource.h>

#include "app/files_lv.h"
#include "app/mainform.h"
#include "app/progress.h"
#include "app/search.h"
#include "app/flows/settings.h"
#include "app/splash.h"
#include "app/startup.h"
#include "apptest.h"
#include "recognition/builtin.h"
#include "recognition/filedrivers.h"

namespace {

TEST(Program, StartsInOrderAndEndsStoringItsSettings) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("user"));
  const QString store = dir.filePath("user/Quorvane/Salvadex.conf");
  {
    QSettings s(store, QSettings::IniFormat);
    s.setValue("Configuration/Logging", "2");
    s.setValue("Configuration/WizardDefault", "0");
    s.setValue("Configuration/TipOnStartup", "0");
    s.setValue("Search/NumSearchDir", "1");
    s.setValue("Search/SearchDir1", "/srv/photos/");
  }
  ResetSettings();
  TFakeEffects fx;

  struct rlimit before {};
  getrlimit(RLIMIT_CORE, &before);
  struct rlimit on = before;
  on.rlim_cur = on.rlim_max;
  setrlimit(RLIMIT_CORE, &on);

  TProgram program;
  QStringList seen, forms;
  program.Pause = [&](int Ms) {
    seen << QString("pause %1").arg(Ms);
    if (program.Splash && program.Splash->isVisible()) seen << "splash showing";
    for (QWidget* w : program.Forms) forms << w->metaObject()->className();
  };
  program.Start();

  // The windows that exist, created before the pause in the program's fixed order.
  EXPECT_EQ(seen, (QStringList{"pause 700", "splash showing"}));
  const QStringList order = {"TFormMain", "TFormDrives", "TAboutBox", "TFormFileDrivers",
                             "TFormOptions", "TFormWizard", "TFormProgress", "TFormSave",
                             "TFormStartPosition", "TFormPreview", "TFormFiles", "TFormFilter",
                             "TFormFilterProgress", "TFormAnalysis"};
  ASSERT_FALSE(forms.isEmpty());
  EXPECT_EQ(forms.first(), "TFormMain");
  EXPECT_TRUE(forms.contains("TFormProgress"));
  EXPECT_TRUE(forms.contains("TFormFiles"));
  for (int i = 1; i < forms.size(); ++i)
    EXPECT_LT(order.indexOf(forms[i - 1]), order.indexOf(forms[i])) << forms.join(' ').toStdString();
  EXPECT_EQ(program.Splash, nullptr);
  EXPECT_EQ(ShortDateFormat, "dd/mm/yyyy");
  EXPECT_EQ(ShortTimeFormat, "hh:nn");
  EXPECT_EQ(DateSeparator, '/');
  EXPECT_EQ(TimeSeparator, ':');
  EXPECT_TRUE(SettingsInRegistry);
  EXPECT_EQ(Logging, 2);
  EXPECT_TRUE(Disclaimer);
  EXPECT_EQ(SearchFolders, QStringList{"/srv/photos/"});
  struct rlimit running {};
  getrlimit(RLIMIT_CORE, &running);
  EXPECT_EQ(running.rlim_cur, 0u);
  // A file-size limit makes a write fail instead of ending the program.
  struct sigaction xfsz {};
  sigaction(SIGXFSZ, nullptr, &xfsz);
  EXPECT_EQ(xfsz.sa_handler, SIG_IGN);

  EXPECT_EQ(program.FormMain->windowTitle(), "Salvadex");
  EXPECT_EQ(program.FormProgress->windowTitle(), "Salvadex- 検索の進行状況");
  EXPECT_EQ(program.FormMain->FormProgress, program.FormProgress);
  EXPECT_EQ(program.FormMain->FormFiles, program.FormFiles);

  // Every built-in driver of this build, registered and sorted into the trial order.
  ASSERT_NE(FileDrivers, nullptr);
  int32_t makers = 0;
  for (const TBuiltInDriver& d : BuiltInDriverList()) makers += d.Create != nullptr;
  EXPECT_EQ(FileDrivers->Count(), makers);
  for (int32_t i = 2; i <= FileDrivers->Count(); ++i)
    EXPECT_LE(FileDrivers->Driver(i - 1)->Priority, FileDrivers->Driver(i)->Priority);
  // The search holds the text driver, which it switches off in sector scans.
  ASSERT_NE(program.FormMain->Search->TEXTDriver, nullptr);
  EXPECT_EQ(program.FormMain->Search->TEXTDriver->Info.Name, "TEXT Driver");

  // The first show docks the result views into the main window.
  bool docked = false;
  QTimer::singleShot(0, [&] {
    docked = program.FormFiles->parentWidget() == program.FormMain->PanelFiles &&
             program.FormFiles->isVisible();
    program.FormMain->Log(1, QStringLiteral("closing"));
    program.FormMain->close();
  });
  int code = program.Run();
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(docked);

  // Closed: settings stored, the registry freed, core dumps as they were.
  EXPECT_EQ(program.FormMain, nullptr);
  EXPECT_EQ(FileDrivers, nullptr);
  QSettings stored(store, QSettings::IniFormat);
  EXPECT_EQ(stored.value("Configuration/Disclaimer").toString(), "1");
  EXPECT_EQ(stored.value("Configuration/Logging").toString(), "2");
  EXPECT_EQ(stored.value("Configuration/CurrentTip").toString(), "1");
  struct rlimit after {};
  getrlimit(RLIMIT_CORE, &after);
  EXPECT_EQ(after.rlim_cur, on.rlim_cur);
  EXPECT_TRUE(fx.Calls.isEmpty());  // no question without a search

  setrlimit(RLIMIT_CORE, &before);
  ResetSettings();
}

// Qt's own buttons and dialogs speak Japanese once the program has started.
TEST(Program, QtsOwnDialogsSpeakJapanese) {
  InstallQtTranslations();
  QMessageBox box;
  box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QStringLiteral("キャンセル"));
  EXPECT_NE(box.button(QMessageBox::Yes)->text(), QStringLiteral("&Yes"));
}

}  // namespace
