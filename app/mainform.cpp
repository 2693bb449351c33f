#include "app/mainform.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSplitter>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <chrono>

#include "app/effects.h"
#include "app/helpfile.h"
#include "app/showntext.h"
#include "app/files_lv.h"
#include "app/listoutput.h"
#include "volume/logical.h"
#include "volume/utils.h"
#include "app/flows/search/foldersearch.h"
#include "app/flows/decoding/picturedecoder.h"
#include "app/flows/files/readfile.h"
#include "app/formfilessink.h"
#include "app/flows/results/filter.h"
#include "app/flows/results/filterpass.h"
#include "app/filterform.h"
#include "app/guard.h"
#include "app/preview.h"
#include "app/progress.h"
#include "app/save.h"
#include "app/search.h"
#include "app/drive_lv.h"
#include "app/flows/settings.h"
#include "platform/codepage.h"
#include "recognition/builtin.h"
#include "recognition/filedrivers.h"
#include "recognition/scriptdriver.h"
#include "recognition/system/ntfile.h"
#include "volume/generic.h"
#include "volume/sgrep.h"
#include "volume/stream.h"

TFileDrivers* FileDrivers = nullptr;
bool SearchStarted = false;
bool TipsShown = false;
QString TempFolder, RecycleFolder, DocumentsFolder;

const char* const TFormMain::HelpFileName = "Salvadex-Help.chm";
const char* const TFormMain::HomePage = "https://quorvane.example/salvadex/";

namespace {

int64_t SteadyMilliseconds() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Busy guard

TFormMain::TBusy::TBusy(TFormMain& Owner) : Form(Owner) { ++Form.BusyDepth; }

TFormMain::TBusy::~TBusy() { Form.LeaveBusy(); }

void TFormMain::LeaveBusy() {
  if (--BusyDepth > 0) return;
  // The outermost handler has returned: what waited for it may go on now.
  RunGuarded("SetupButtons", [&] { SetupButtons(); }, this);
  if (FCloseDeferred) QTimer::singleShot(0, this, [this] { close(); });
}

void TFormMain::RunHandler(const char* Where, const std::function<void()>& Body) {
  TBusy busy(*this);
  RunGuarded(Where, Body, this);
}

void TFormMain::BindAction(QAction* Action, const char* Where, std::function<void()> Body) {
  connect(Action, &QAction::triggered, this,
          [this, Where, Body = std::move(Body)] { RunHandler(Where, Body); });
}

// ---------------------------------------------------------------------------------------------
// Construction

TFormMain::TFormMain(QWidget* Parent) : QMainWindow(Parent) {
  setObjectName(QStringLiteral("TFormMain"));
  TickCount = SteadyMilliseconds;
  setWindowTitle(QStringLiteral("Salvadex"));
  resize(704, 498);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect r = screen->availableGeometry();
    move(r.center() - QPoint(704 / 2, 498 / 2));
  }

  actHelp = MakeAction("actHelp", QStringLiteral("ヘルプ"), QStringLiteral("ヘルプ(&H)"),
                       QStringLiteral("ヘルプを表示します"));
  actHelp->setShortcut(QKeySequence(Qt::Key_F1));
  actSearch = MakeAction("actSearch", QStringLiteral("復活する"), QStringLiteral("検索の開始"),
                         QStringLiteral("削除ファイルや消失ファイルの検索を開始します"));
  actAbort = MakeAction("actAbort", QStringLiteral("復活する"), QStringLiteral("中止"),
                        QStringLiteral("検索の中止"));
  actSave = MakeAction("actSave", QStringLiteral("復活する"), QStringLiteral("ファイルの復活"),
                       QStringLiteral("選択したファイルを保存します"));
  actAbout = MakeAction("actAbout", QStringLiteral("ヘルプ"), QStringLiteral("バージョン情報(&A)"),
                        QStringLiteral("Salvadex について"));
  actOptions = MakeAction("actOptions", QStringLiteral("復活する"), QStringLiteral("オプション(&O)"),
                          QStringLiteral("ファイル復活の詳細な設定を行います"));
  actExit = MakeAction("actExit", QStringLiteral("ファイル(&F)"), QStringLiteral("終了(&X)"),
                       QStringLiteral("Salvadex を終了する"));
  actScanDrives = MakeAction("actScanDrives", QStringLiteral("復活する"),
                             QStringLiteral("再スキャンドライブ"),
                             QStringLiteral("コンピューターに接続されたドライブをスキャンします。"));
  actSelectAll = MakeAction("actSelectAll", QString(), QStringLiteral("すべて選択"),
                            QStringLiteral("すべてのファイルを選択"));
  actSaveAs = MakeAction("actSaveAs", QStringLiteral("復活する"), QStringLiteral("名前をつけて復活"),
                         QStringLiteral("選択したファイルを名前を付けて保存します"));
  actWizard = MakeAction("actWizard", QStringLiteral("ヘルプ"), QStringLiteral("ウィザード"),
                         QStringLiteral("ウィザード"));
  actFilter = MakeAction("actFilter", QString(), QStringLiteral("F&ilter"),
                         QStringLiteral("復活したファイルの一覧をフィルタします"));
  actPrint = MakeAction("actPrint", QStringLiteral("ファイル(&F)"),
                        QStringLiteral("検索結果の印刷(&P)"),
                        QStringLiteral("復活したファイルの一覧を印刷する"));
  actPrintSetup = MakeAction("actPrintSetup", QStringLiteral("ファイル(&F)"),
                             QStringLiteral("プリンタの設定(&R)..."), QStringLiteral("プリンタの設定"));
  actSelect = MakeAction("actSelect", QStringLiteral("復活する"), QStringLiteral("検索の開始 (&S)"),
                         QStringLiteral("削除ファイルや消失ファイルの検索を開始します"));
  actExportList = MakeAction(
      "actExportList", QStringLiteral("ファイル(&F)"),
      QStringLiteral("検索結果をCSVファイルにして保存(&L)..."),
      QStringLiteral("復活したファイルのリストをカンマ区切りのファイルへエクスポートします、Excelで見ることができます"));
  actUpdate = MakeAction("actUpdate", QStringLiteral("ヘルプ"), QStringLiteral("アップデートする"),
                         QStringLiteral("インターネットで Salvadex のアップデートを確認する"));
  actHints = MakeAction("actHints", QStringLiteral("ヘルプ"),
                        QStringLiteral("ポップアップヒントを表示する"), QString());
  actHints->setCheckable(true);
  actHints->setChecked(true);
  actAbortFilter = MakeAction("actAbortFilter", QStringLiteral("復活する"),
                              QStringLiteral("actAbortFilter"), QString());
  actHomePage = MakeAction("actHomePage", QString(), QStringLiteral("actHomePage"), QString());

  QStyle* st = style();
  actSearch->setIcon(st->standardIcon(QStyle::SP_FileDialogContentsView));
  actSelect->setIcon(actSearch->icon());
  actSave->setIcon(st->standardIcon(QStyle::SP_DialogSaveButton));
  actSaveAs->setIcon(actSave->icon());
  actFilter->setIcon(st->standardIcon(QStyle::SP_FileDialogDetailedView));
  actOptions->setIcon(st->standardIcon(QStyle::SP_FileDialogInfoView));
  actHelp->setIcon(st->standardIcon(QStyle::SP_DialogHelpButton));
  actAbort->setIcon(st->standardIcon(QStyle::SP_BrowserStop));

  // Handlers of this window; the search, save, filter, export and print flows bind theirs.
  BindAction(actAbort, "actAbortExecute", [this] { actAbortExecute(); });
  BindAction(actHelp, "actHelpExecute", [this] { actHelpExecute(); });
  BindAction(actAbout, "actAboutExecute", [this] { actAboutExecute(); });
  BindAction(actOptions, "actOptionsExecute", [this] { actOptionsExecute(); });
  BindAction(actExit, "actExitExecute", [this] { actExitExecute(); });
  BindAction(actHints, "actHintsExecute", [this] { actHintsExecute(); });
  BindAction(actHomePage, "actHomePageExecute", [this] { actHomePageExecute(); });
  BindAction(actFilter, "actFilterExecute", [this] { actFilterExecute(); });
  BindAction(actAbortFilter, "actAbortFilterExecute", [this] { actAbortFilterExecute(); });
  Search = std::make_unique<TSearch>(*this);
  Saver = std::make_unique<TSaver>(*this);
  Output = std::make_unique<TListOutput>(*this);
  BindAction(actExportList, "actExportListExecute", [this] { Output->actExportListExecute(); });
  BindAction(actPrint, "actPrintExecute", [this] { Output->actPrintExecute(); });
  BindAction(actPrintSetup, "actPrintSetupExecute", [this] { Output->actPrintSetupExecute(); });
  BindAction(actSelect, "actSelectExecute", [this] { actSelectExecute(); });
  BindAction(actSearch, "actSelectExecute", [this] { actSelectExecute(); });
  BindAction(actSave, "actSaveExecute", [this] { actSaveExecute(); });
  BindAction(actSaveAs, "actSaveAsExecute", [this] { actSaveAsExecute(); });

  BuildMenusAndToolBar();

  // Layout: the files panel, a splitter, the preview and event-log pages, the status bar.
  Splitter1 = new QSplitter(Qt::Vertical, this);
  Splitter1->setObjectName(QStringLiteral("Splitter1"));
  PanelFiles = new QWidget(Splitter1);
  PanelFiles->setObjectName(QStringLiteral("PanelFiles"));
  auto* filesLayout = new QVBoxLayout(PanelFiles);
  filesLayout->setContentsMargins(0, 0, 0, 0);
  pcPreview = new QTabWidget(Splitter1);
  pcPreview->setObjectName(QStringLiteral("pcPreview"));
  pcPreview->setDocumentMode(true);
  pcPreview->setMinimumHeight(60);
  tabPreview = new QWidget;
  auto* previewLayout = new QVBoxLayout(tabPreview);
  previewLayout->setContentsMargins(0, 0, 0, 0);
  tabEventLog = new QWidget;
  EventLog = new QPlainTextEdit(tabEventLog);
  EventLog->setObjectName(QStringLiteral("EventLog"));
  EventLog->setReadOnly(true);
  EventLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  EventLog->setToolTip(QStringLiteral(
      "イベントログが表示されます。[オプション]設定、[一般]タブの[イベントログ]で、なし・普通・詳細に表示するかの設定ができます"));
  auto* logLayout = new QVBoxLayout(tabEventLog);
  logLayout->setContentsMargins(0, 0, 0, 0);
  logLayout->addWidget(EventLog);
  pcPreview->addTab(tabPreview, QStringLiteral("プレビュー"));
  pcPreview->addTab(tabEventLog, QStringLiteral("イベントログ"));
  pcPreview->setCurrentWidget(tabPreview);
  Splitter1->addWidget(PanelFiles);
  Splitter1->addWidget(pcPreview);
  Splitter1->setCollapsible(1, false);
  Splitter1->setStretchFactor(0, 1);
  Splitter1->setStretchFactor(1, 0);
  Splitter1->setSizes({498 - 168, 168});
  setCentralWidget(Splitter1);

  const int widths[3] = {75, 100, 50};
  for (int i = 0; i < 3; ++i) {
    StatusPanels[i] = new QLabel(this);
    StatusPanels[i]->setMinimumWidth(widths[i]);
    statusBar()->addWidget(StatusPanels[i], i == 2 ? 1 : 0);
  }

  Timer1 = new QTimer(this);
  Timer1->setInterval(200);
  connect(Timer1, &QTimer::timeout, this,
          [this] { RunGuarded("Timer1Timer", [&] { Timer1Timer(); }, this); });

  SetHost(this);
  RunGuarded("FormCreate", [&] { FormCreate(); }, this);
}

TFormMain::~TFormMain() {
  ++NoPumpDepth;  // no events reach a window that is going
  if (!Destroyed) RunGuarded("FormDestroy", [&] { FormDestroy(); }, nullptr);
  SetHost(nullptr);
}

QAction* TFormMain::MakeAction(const char* Name, const QString& Category, const QString& Caption,
                               const QString& Hint) {
  auto* a = new QAction(Caption, this);
  a->setObjectName(QString::fromLatin1(Name));
  a->setProperty("category", Category);
  if (!Hint.isEmpty()) {
    a->setToolTip(Hint);
    a->setStatusTip(Hint);
  }
  return a;
}

// A menu item with its own caption that runs Source and follows its state.
QAction* TFormMain::MenuItem(QAction* Source, const QString& Caption) {
  auto* item = new QAction(Caption, this);
  item->setIcon(Source->icon());
  item->setToolTip(Source->toolTip());
  item->setStatusTip(Source->statusTip());
  if (!Source->shortcut().isEmpty()) {
    item->setShortcut(Source->shortcut());
    Source->setShortcut(QKeySequence());
  }
  item->setEnabled(Source->isEnabled());
  connect(item, &QAction::triggered, Source, &QAction::trigger);
  connect(Source, &QAction::changed, item, [item, Source] { item->setEnabled(Source->isEnabled()); });
  return item;
}

void TFormMain::BuildMenusAndToolBar() {
  QMenu* file = menuBar()->addMenu(QStringLiteral("ファイル(&F)"));
  file->setToolTip(QStringLiteral("ファイルメニューを開きます"));
  file->menuAction()->setStatusTip(QStringLiteral("ファイルメニューを開きます"));
  file->addAction(actExportList);
  file->addSeparator();
  file->addAction(actPrint);
  file->addAction(actPrintSetup);
  file->addSeparator();
  file->addAction(actExit);

  QMenu* recover = menuBar()->addMenu(QStringLiteral("復活(&R)"));
  recover->addAction(MenuItem(actSelect, QStringLiteral("検索の開始...")));
  TBItem4 = new QAction(QStringLiteral("検索の中止"), this);
  TBItem4->setObjectName(QStringLiteral("TBItem4"));
  TBItem4->setStatusTip(QStringLiteral("検索を中断します。"));
  TBItem4->setToolTip(QStringLiteral("検索を中断します。"));
  connect(TBItem4, &QAction::triggered, this,
          [this] { RunGuarded("TBItem4Click", [&] { TBItem4Click(); }, this); });
  recover->addAction(TBItem4);
  recover->addSeparator();
  recover->addAction(MenuItem(actSave, QStringLiteral("ファイルの復活")));
  recover->addSeparator();
  recover->addAction(MenuItem(actOptions, QStringLiteral("オプション(&O)...")));

  QMenu* help = menuBar()->addMenu(QStringLiteral("ヘルプ(&H)"));
  help->addAction(actHelp);
  help->addSeparator();
  help->addAction(actHints);
  help->addSeparator();
  help->addAction(MenuItem(actAbout, QStringLiteral("バージョン情報(&A)...")));

  QToolBar* bar = addToolBar(QStringLiteral("Salvadex"));
  bar->setObjectName(QStringLiteral("ToolBar"));
  bar->setIconSize(QSize(24, 24));
  bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  bar->setMovable(false);
  bar->addAction(actSearch);
  bar->addAction(actSave);
  if (auto* saveButton = qobject_cast<QToolButton*>(bar->widgetForAction(actSave))) {
    auto* drop = new QMenu(saveButton);
    drop->addAction(actSaveAs);
    saveButton->setMenu(drop);
    saveButton->setPopupMode(QToolButton::MenuButtonPopup);
  }
  bar->addSeparator();
  TBFilter = MenuItem(actFilter, actFilter->text());
  TBFilter->setObjectName(QStringLiteral("TBFilter"));
  bar->addAction(TBFilter);
  bar->addAction(actOptions);
  bar->addSeparator();
  bar->addAction(actHelp);
}

// ---------------------------------------------------------------------------------------------
// Creation, showing, activation, closing

void TFormMain::FormCreate() {
  QApplication::setApplicationName(QStringLiteral("Salvadex"));
  SearchStarted = false;
  TipsShown = false;
  FilesFound = 0;
  Saving = false;
  Searching = false;

  ForbiddenDrives.clear();
  DeviceList.clear();
  PreviewStream = std::make_unique<TMemoryStream>();
  GetTempFolders();

  // Every built-in driver, in the fixed order; then the trial order by priority.
  delete FileDrivers;
  FileDrivers = new TFileDrivers;
  RegisterBuiltInDrivers(*FileDrivers);
  // The user's script driver, when one is found beside the program, registers here, behind
  // the built-in ones.
  LoadScriptDriver();
  FileDrivers->SortByPriority();
  // The search switches the text driver off in sector scans.
  int32_t textIndex = 0, textSub = 0;
  FileDrivers->FindByName("TEXT Driver", textIndex, textSub);
  Search->TEXTDriver = FileDrivers->Driver(textIndex);
  NTFileDriver = nullptr;
  for (int32_t i = 1; i <= FileDrivers->Count(); ++i)
    if (auto* nt = dynamic_cast<TNTFileDriver*>(FileDrivers->Driver(i))) {
      NTFileDriver = nt;
      if (Search) {
        Search->NTFileDriver = nt;
        Search->Context.NTFileEntry = &nt->Entry;
      }
      if (Saver) Saver->NTFileDriverName = nt->Info.Name;
    }

  FileNameMatcher = std::make_unique<TSGrepStr>();
}

void TFormMain::LoadScriptDriver() {
  BWFileFinder1.FileAttr = {ffaAnyFile};
  BWFileFinder1.InSubFolders = true;
  BWFileFinder1.FileMask = "*.pp";
  BWFileFinder1.SetPath(QFile::encodeName(ProgramFolder()).toStdString());
  const std::vector<std::string>& found = BWFileFinder1.Find();
  if (found.empty()) return;
  // Only the first script found is tried.
  const std::string& file = found.front();
  auto driver = std::make_unique<TScriptDriver>();
  driver->Scripter = &PaxScripter1;
  driver->Language = &PaxPascal1;
  try {
    TScriptDriver* loaded = driver.get();
    if (driver->Load(file, 1) && RegisterScriptDriver(*FileDrivers, driver)) {
      // x.pp brings its picture as x.ico.
      const QString icon = QFile::decodeName(QByteArray::fromStdString(file.substr(0, file.size() - 2) + "ico"));
      if (QFileInfo(icon).isFile()) {
        const QIcon picture(icon);
        if (!picture.isNull() && !picture.availableSizes().isEmpty())
          loaded->Info.ImageIndex = DiskandFileImages.Add(picture);
      }
    }
  } catch (...) {
    // A broken script leaves the program without a script driver, without a message.
  }
  // A driver that was not registered is gone: the engine keeps nothing that points at it.
  if (driver) {
    driver.reset();
    PaxScripter1.Reset();
  }
}

void TFormMain::GetTempFolders() {
  // This system has no separate temporary folder to offer; the recycle folder is the desktop's
  // trash and the documents folder the user's own.
  TempFolder.clear();
  QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  RecycleFolder = data.isEmpty() ? QString() : QDir(data).filePath(QStringLiteral("Trash/files"));
  // A documents folder without any location is not offered (GetFolder says so by an error).
  try {
    DocumentsFolder = QString::fromStdString(SpecialFolders1.Personal());
  } catch (const std::exception&) {
    DocumentsFolder.clear();
  }
}

void TFormMain::showEvent(QShowEvent* Event) {
  QMainWindow::showEvent(Event);
  if (Shown) return;
  Shown = true;
  // Showing and closing run to their end before anything queued behind them.
  ++NoPumpDepth;
  RunGuarded("FormShow", [&] { FormShow(); }, this);
  --NoPumpDepth;
}

void TFormMain::FormShow() {
  actHints->setChecked(HintsON);
  SetStatus(QString());
  SetupButtons();
  if (FormFiles) {
    FormFiles->setParent(PanelFiles, Qt::Widget);
    PanelFiles->layout()->addWidget(FormFiles);
    FormFiles->show();
  }
  if (FormPreview) {
    FormPreview->setParent(tabPreview, Qt::Widget);
    tabPreview->layout()->addWidget(FormPreview);
    FormPreview->show();
  }
  SetPropertyBox();
  if (TBFilter) TBFilter->setVisible(false);
}

void TFormMain::changeEvent(QEvent* Event) {
  QMainWindow::changeEvent(Event);
  if (Event->type() == QEvent::ActivationChange && isActiveWindow())
    RunGuarded("FormActivate", [&] { FormActivate(); }, this);
}

void TFormMain::FormActivate() {
  if (!SearchStarted && WizardDefault && !Activating) {
    Activating = true;
    actSelect->trigger();
    Activating = false;
  }
  if (!TipsShown && TipOnStartup && !Activating && Tips1) {
    Activating = true;
    TipsShown = true;
    Tips1->CurrentTip = CurrentTip;
    Tips1->Execute();
    TipOnStartup = Tips1->ShowOnStartup;
    Activating = false;
  }
}

bool TFormMain::FormCloseQuery() {
  if (!Searching) return true;
  return Effects().MessageBox(BoxParent(), QStringLiteral("検索を中止して閉じますか？"),
                              QStringLiteral("Salvadex"), MB_OKCANCEL | MB_ICONQUESTION) == IDOK;
}

void TFormMain::closeEvent(QCloseEvent* Event) {
  bool accept = false;
  RunGuarded("FormCloseQuery", [&] {
    if (!FormCloseQuery()) return;
    if (Busy()) {
      // A loop is still on the stack: stop it, and close once its handler has returned.
      FCloseDeferred = true;
      actAbortExecute();
      return;
    }
    accept = true;
  }, this);
  if (!accept) {
    Event->ignore();
    return;
  }
  FCloseDeferred = false;
  ++NoPumpDepth;
  RunGuarded("FormClose", [&] { FormClose(); }, this);
  --NoPumpDepth;
  Event->accept();
}

void TFormMain::FormClose() {
  actAbortExecute();
  // The folders the user added to the drive tree. A tree that never listed them (not built yet,
  // or built for a sector scan, which lists no folders) leaves the stored ones as they are.
  if (FormDrives && FormDrives->FoldersListed()) SearchFolders = FormDrives->UserFolders();
  SaveSettings();
}

void TFormMain::FormDestroy() {
  Destroyed = true;
  Timer1->stop();
  FileNameMatcher.reset();
  actAbortExecute();
  delete FileDrivers;
  FileDrivers = nullptr;
  ClearDeviceList();
  ForbiddenDrives.clear();
  SearchFolders.clear();
  if (FormPreview) FormPreview->HexModel->SetStream(nullptr);
  PreviewStream.reset();
  RestoreCrashDumps();
}

void TFormMain::ClearDeviceList() { DeviceList.clear(); }

// ---------------------------------------------------------------------------------------------
// Progress, status and log

void TFormMain::Log(uint8_t Level, const std::string& Msg) {
  if (Level <= Logging) EventLog->appendPlainText(QString::fromStdString(AnsiToUtf8(Msg)));
  PumpMessages();
}

bool TFormMain::Logs(uint8_t Level) const { return Level <= Logging; }

void TFormMain::Log(uint8_t Level, const QString& Msg) {
  if (Level <= Logging) EventLog->appendPlainText(Msg);
  PumpMessages();
}

void TFormMain::ProcessMessages() {
  if (NoPumpDepth == 0) QCoreApplication::processEvents();
}

QWidget* TFormMain::BoxParent() {
  if (FormProgress && FormProgress->isVisible()) return FormProgress;
  if (Saver && Saver->FormSave && Saver->FormSave->isVisible()) return Saver->FormSave;
  return this;
}

void TFormMain::TakeKeyboard() {
  if (Destroyed || !isVisible()) return;
  // The list's focus first: the window hands it on as it becomes active.
  if (FormFiles && FormFiles->vstFiles && FormFiles->isVisible())
    FormFiles->vstFiles->setFocus(Qt::ActiveWindowFocusReason);
  activateWindow();
}

bool TFormMain::ReadsWanted() const {
  const bool stopped = (SearchAborted && StoppableLoops > 0) || (FilterAborted && Filtering > 0);
  // A preview's reads go on while its row keeps the focus (and no stop was asked for).
  if (PreviewBusy) return !PreviewLeft() && !stopped;
  return !stopped;
}

void TFormMain::WhenNoReadWaits(const char* Where, std::function<void()> Body) {
  if (ReadsWaiting() == 0) return Body();
  // Asked again in a while, from the event loop: by then the read has come in.
  QTimer::singleShot(TLogicalDisk::WaitSliceMs, this, [this, Where, Body = std::move(Body)]() mutable {
    RunGuarded(Where, [&] { WhenNoReadWaits(Where, std::move(Body)); }, this);
  });
}

int TFormMain::MessageBox(const std::string& Text, const std::string& Caption, unsigned Flags) {
  return Effects().MessageBox(BoxParent(), ShownText(Text), ShownText(Caption), Flags);
}

void TFormMain::UpdateProgressForm() {
  int64_t elapsed = TickCount() - StartTick;
  PumpMessages();
  if (FormProgress && FormProgress->isVisible() && !SearchAborted) {
    FormProgress->lbedTimeElapsed->setText(FormatElapsed(elapsed));
    FormProgress->lbedFilesFound->setText(QStringLiteral(" ") + QString::number(FilesFound));
    SetNumFiles(FilesFound);
    FormProgress->lblSearchStr->setText(ShownText(StatusText));
    FormProgress->pbOverall->setValue(OverallPosition(FormProgress->pbOverall->maximum(),
                                                      PhaseCount, Phase, ProgressLow,
                                                      ProgressHigh, ProgressPos));
  }
  PumpMessages();
}

void TFormMain::Timer1Timer() { UpdateProgressForm(); }

void TFormMain::SetStatus(const QString& Text) {
  StatusPanels[0]->clear();
  StatusPanels[2]->setText(Text);
}

void TFormMain::SetNumFiles(int32_t Count) {
  StatusPanels[1]->setText(QStringLiteral("ファイル数 %1").arg(Count));
}

void TFormMain::SetupButtons() {
  // Nothing that would free what a running loop uses starts before its handler has returned.
  // Each action is set once, to its state: one set off and on again would have its toolbar
  // button laid out and painted anew after every handler.
  const bool idle = !Searching && !Saving && !Busy();
  actPrint->setEnabled(true);
  actSelect->setEnabled(idle);
  actSearch->setEnabled(idle);
  actSave->setEnabled(idle);
  actSaveAs->setEnabled(idle);
  actFilter->setEnabled(true);
  actAbort->setEnabled(true);
  PumpMessages();
}

void TFormMain::SetPropertyBox() {
  if (ShowPropertyBox) ShowPropertyBox(ShowProp);
}

void TFormMain::actAbortExecute() {
  // A picture or sheet the preview has the decoder program decode is given up too.
  StopPreviewDecode();
  Log(1, "Search aborted by user.");
  SearchAborted = true;
  Saving = false;
  Searching = false;
}

void TFormMain::TBItem4Click() {
  actAbort->trigger();
  SetupButtons();
}

// ---------------------------------------------------------------------------------------------
// Small actions

void TFormMain::actHelpExecute() {
  ShowHelpContext(this, HelpContext);
}

void TFormMain::actAboutExecute() {
  if (!AboutBox) return;
  AboutBox->show();
  AboutBox->raise();
  AboutBox->activateWindow();
}

void TFormMain::Tips1NextTip() {
  if (Tips1) CurrentTip = Tips1->CurrentTip;
}

void TFormMain::Tips1CloseDialog() {
  if (Tips1) TipOnStartup = Tips1->ShowOnStartup;
}

void TFormMain::actOptionsExecute() {
  // A search or save reads the settings as it goes and restores some per drive: a change made
  // now would be undone and stored undone. The options wait until the loop has ended.
  if (Searching || Saving) {
    Effects().MessageBox(BoxParent(), QStringLiteral("検索中や保存中はオプションを変更できません。終了してから変更してください。"),
                         QStringLiteral("Salvadex"), MB_OK | MB_ICONINFORMATION);
    return;
  }
  if (FormOptions && FormOptions->exec() == 1) SetPropertyBox();
}

void TFormMain::actExitExecute() { close(); }

void TFormMain::actHintsExecute() {
  // The action has already flipped its check mark.
  HintsON = actHints->isChecked();
}

void TFormMain::actHomePageExecute() {
  QString question = QStringLiteral(
      "\"起動したアプリケーションによって、復活可能なファイルが上書きされてしまう可能性があります。他のパソコンでWebページを開くことをお勧めします。");
  if (Effects().MessageBox(this, question, QStringLiteral("Salvadex"),
                           MB_OKCANCEL | MB_ICONQUESTION) == IDOK)
    Effects().ShellOpen(QString::fromLatin1(HomePage));
}

// ---------------------------------------------------------------------------------------------
// Search and saving

bool TFormMain::AfterLoopBelow(QAction* Action) {
  // The handler itself holds one busy guard; another is a loop below it (a preview reading a
  // file while the window is served).
  if (BusyDepth <= 1) return false;
  QTimer::singleShot(TLogicalDisk::WaitSliceMs, this, [Action] { Action->trigger(); });
  return true;
}

void TFormMain::actSelectExecute() {
  // A new search frees the readers a preview may be reading through: it starts once that has
  // returned.
  if (AfterLoopBelow(actSelect)) return;
  Search->actSelectExecute();
}

void TFormMain::SearchFile(const std::u16string& GroupName, const std::string& FileName) {
  Search->FolderSearch->SearchFile(GroupName, FileName);
}

void TFormMain::actSaveExecute() {
  if (AfterLoopBelow(actSave)) return;
  Saver->actSaveExecute(true);
}

void TFormMain::actSaveAsExecute() {
  if (AfterLoopBelow(actSaveAs)) return;
  Saver->actSaveExecute(false);
}

// ---------------------------------------------------------------------------------------------
// Filter

void TFormMain::actFilterExecute() {
  if (!FormFilter) return;
  if (Searching) {
    // The running search applies the conditions to the files it finds from now on.
    if (FormFilter->exec() == QDialog::Accepted && FilterByKeyword) {
      if (FileDrivers) FileDrivers->SetSearchText(FilterKeyword);
      if (FileNameMatcher) FileNameMatcher->SetPattern(Trim(FilterFilename));
    }
    return;
  }
  const int result = FormFilter->exec();
  SetStatus(QString());
  if (result != QDialog::Accepted) return;
  // The filter reads the files: not while a loop below waits for a disk read.
  WhenNoReadWaits("actFilterExecute", [this] {
    if (FilterByKeyword || FilterByFilename || FilterByDates || FilterBySize)
      FilterFiles();
    else if (FormFiles)
      FormFiles->ShowAllFiles();
    SetNumFiles(FilesFound);
  });
}

void TFormMain::FilterFiles() {
  if (!FormFiles || !FormFilterProgress) return;
  TFormFilesSink rows(FormFiles);
  TFilterPass pass;
  pass.Drivers = FileDrivers;
  pass.FileNameMatcher = FileNameMatcher.get();
  pass.ReadFile = [](const TFileEntry& Entry, TStream& Stream) { return ReadGenericFile(Entry, Stream); };
  pass.Log = [this](uint8_t Level, const std::string& Utf8) { Log(Level, QString::fromStdString(Utf8)); };
  ++Filtering;
  TOnExit filtered([this] { --Filtering; });
  pass.FilterFiles(rows, *FormFilterProgress);
}

void TFormMain::actAbortFilterExecute() {
  if (FileDrivers) FileDrivers->SetAbort(true);
  FilterAborted = true;
}
