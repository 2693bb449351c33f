#include "app/startup.h"

#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>
#include <QThread>
#include <exception>

#include "app/about.h"
#include "app/flows/search/analysis.h"
#include "app/analysisform.h"
#include "app/drive_lv.h"
#include "app/effects.h"
#include "app/filedrivers_lv.h"
#include "app/files_lv.h"
#include "app/filterform.h"
#include "app/guard.h"
#include "app/info.h"
#include "app/mainform.h"
#include "app/preview.h"
#include "app/progress.h"
#include "app/search.h"
#include "app/flows/settings.h"
#include "app/splash.h"
#include "app/tips.h"
#include "app/wizard.h"
#include "platform/drives.h"

QString ShortDateFormat;
QString ShortTimeFormat;
QChar DateSeparator;
QChar TimeSeparator;

TApplication::TApplication(int& Argc, char** Argv) : QApplication(Argc, Argv) {}

bool TApplication::notify(QObject* Receiver, QEvent* Event) {
  if (Event->type() == QEvent::ToolTip && !HintsON) return true;
  bool result = false;
  RunGuarded("event handler", [&] { result = QApplication::notify(Receiver, Event); });
  return result;
}

TProgram::TProgram() {
  Pause = [](int Milliseconds) { QThread::msleep(static_cast<unsigned long>(Milliseconds)); };
}

TProgram::~TProgram() { Finish(); }

void InstallQtTranslations() {
  // Qt's own dialogs and buttons (file and folder dialogs, Yes/No/OK/Cancel) speak Japanese
  // like the rest of the program.
  static bool installed = false;
  if (installed || !QCoreApplication::instance()) return;
  installed = true;
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  for (const char* name : {"qtbase_ja", "qtmultimedia_ja"}) {
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(QString::fromLatin1(name), folder))
      QCoreApplication::installTranslator(translator);
    else
      delete translator;
  }
}

void TProgram::Start() {
  // The program's name and Qt's Japanese texts.
  QApplication::setApplicationName(QStringLiteral("Salvadex"));
  InstallQtTranslations();
  // The date and time formats.
  ShortDateFormat = QStringLiteral("dd/mm/yyyy");
  ShortTimeFormat = QStringLiteral("hh:nn");
  DateSeparator = QLatin1Char('/');
  TimeSeparator = QLatin1Char(':');
  // Settings beside the program when it runs from an optical disc.
  SearchFolders.clear();
  SettingsInRegistry = !IsOnOpticalDisc(ProgramFolder());
  SetDriveMapFile(QDir(SettingsFolder()).filePath(QStringLiteral("drives.map")).toStdString());
  // The settings.
  LoadSettings();
  // No core dumps; a file-size limit (ulimit -f) must not kill the program in the middle of a
  // save: the write then fails with EFBIG, the half-written file is removed and the next file
  // is tried.
  SetUpProcess();
  // The start-up picture.
  Splash = new TFormSplash;
  Disclaimer = true;
  Splash->show();
  QCoreApplication::processEvents();
  Splash->repaint();
  // The windows, in their fixed order; the main window's FormCreate builds the driver
  // registry. The drive tree, about box, file-type tree, options and wizard come between the
  // main window and the progress window; the save window, start-position dialog and preview
  // between it and the result views; the filter, its progress and the analysis after them.
  FormMain = new TFormMain;
  FormMain->Tips1 = CreateMainTips(FormMain);
  Forms.push_back(FormMain);
  // The drive tree lives hidden in the main window until the wizard hosts it.
  FormMain->FormDrives = new TFormDrives(&FormMain->DiskandFileImages, FormMain);
  FormMain->FormDrives->hide();
  FormMain->FormDrives->MainSetupButtons = [Main = FormMain] { Main->SetupButtons(); };
  Forms.push_back(FormMain->FormDrives);
  FormMain->AboutBox = new TAboutBox(FormMain);
  Forms.push_back(FormMain->AboutBox);
  // The file-type tree, the options dialog and the wizard that host it.
  FormFileDrivers = new TFormFileDrivers(FileDrivers, &FormMain->DiskandFileImages, FormMain);
  FormFileDrivers->hide();
  QObject::connect(FormFileDrivers, &TFormFileDrivers::CheckChanged, FormMain,
                   [Main = FormMain] { Main->SetupButtons(); });
  Forms.push_back(FormFileDrivers);
  FormOptions = new TFormOptions(FormFileDrivers, FormMain);
  FormMain->FormOptions = FormOptions;
  Forms.push_back(FormOptions);
  FormWizard = new TFormWizard(FormMain);
  FormWizard->Main = FormMain;
  FormWizard->Options = FormOptions;
  FormWizard->SetDrives(FormMain->FormDrives);
  FormWizard->SetFileTypes(FormFileDrivers);
  FormMain->Search->ShowWizard = [Wizard = FormWizard] { return Wizard->exec(); };
  Forms.push_back(FormWizard);
  FormProgress = new TFormProgress(FormMain);
  Forms.push_back(FormProgress);
  // The preview lives hidden until the main window docks it into its preview page.
  FormMain->FormPreview = new TFormPreview(FormMain);
  FormMain->FormPreview->hide();
  Forms.push_back(FormMain->FormPreview);
  FormFiles = new TFormFiles(FileDrivers, &FormMain->DiskandFileImages, &FormMain->FilesFound);
  Forms.push_back(FormFiles);
  FormMain->FormProgress = FormProgress;
  FormMain->FormFiles = FormFiles;
  FormMain->ConnectPreview();
  FormMain->FormFilter = new TFormFilter(FormMain);
  Forms.push_back(FormMain->FormFilter);
  FormMain->FormFilterProgress = new TFormFilterProgress(FormMain);
  Forms.push_back(FormMain->FormFilterProgress);
  // The partition analysis of a sector scan and its window.
  auto* formAnalysis = new TFormAnalysis(FormMain);
  auto analysis = std::make_shared<TFormatAnalysis>(FormMain->Search->Context);
  analysis->View = formAnalysis;
  FormMain->Search->AnalyseFormat = [analysis](TGenericFileSystem* Reader) { analysis->AnalyseFormat(Reader); };
  // The start-up picture stays a moment, then goes.
  Pause(700);
  delete Splash;
  Splash = nullptr;
  // The captions.
  FormMain->setWindowTitle(QStringLiteral("Salvadex"));
  FormProgress->setWindowTitle(QStringLiteral("Salvadex") + QStringLiteral("- 検索の進行状況"));
  FormWizard->setWindowTitle(QStringLiteral("Salvadex") + QStringLiteral("- ウィザード"));
  FormMain->AboutBox->setWindowTitle(QStringLiteral("About ") + QStringLiteral("Salvadex"));
}

int TProgram::Run() {
  FormMain->show();
  FormMain->activateWindow();  // the program starts in front, as with any window manager
  int code = QApplication::exec();
  Finish();
  return code;
}

void TProgram::Finish() {
  ReleaseSoundPlayer();
  delete Splash;
  Splash = nullptr;
  if (!FormMain) return;
  // The result views live docked inside the main window once it was shown; otherwise free
  // them here, before the registry their rows name goes.
  if (FormFiles && FormFiles->parent() == nullptr) delete FormFiles;
  delete FormMain;  // FormDestroy; the progress window is its child
  FormMain = nullptr;
  FormProgress = nullptr;
  FormFiles = nullptr;
  FormFileDrivers = nullptr;
  FormOptions = nullptr;
  FormWizard = nullptr;
  Forms.clear();
}
