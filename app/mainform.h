// The main window: menus, tool bar and actions, the docked result views, the event log, the
// status bar, the progress sink that the disk and recognition layers report through, and the
// program's start (FormCreate: the driver registry) and end (close question, settings, cleanup).
//
// One thread: long loops run inside the handler that started them and pump the event queue.
// Such a handler holds a TBusy guard for as long as it runs; while any is held, no action that
// would free what the loop uses can start, and closing the window waits until the outermost
// handler has returned.
#pragma once

#include <QMainWindow>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/flows/files/bwfilefinder.h"
#include "app/flows/files/shellpaths.h"
#include "app/images.h"
#include "recognition/script/engine.h"
#include "volume/host.h"

class QAction;
class QLabel;
class QPlainTextEdit;
class QSplitter;
class QTabWidget;
class QTimer;
class QToolButton;
class QDialog;
class TFileDriver;
class TFileDrivers;
class TFormDrives;
class TFormFiles;
class TFormFilter;
class TFormFilterProgress;
class TFormPreview;
class TFormProgress;
class TFileEntry;
class TGenericFileSystem;
class TMemoryStream;
class TSGrepStr;
class TListOutput;
class TSaver;
class TSearch;
class TDecoderRun;
struct TPageLayout;
struct TRasterPicture;
class TWorkbookSheet;
enum class TDecodeResult : uint8_t;

// The driver registry: created by FormCreate, owns every driver, freed by FormDestroy.
extern TFileDrivers* FileDrivers;
// Cleared by FormCreate; set when a search has started / the tips have been shown this run.
extern bool SearchStarted;
extern bool TipsShown;
// A preview is being built: a second one asked for meanwhile does not start; the running one is
// made again for the row in focus once it has returned. (A picture that the decoder program
// decodes is not waited for: that goes on after the preview has returned.)
extern bool PreviewBusy;
// The row a preview is being made for was left while it was made: another one is wanted.
bool PreviewLeft();
// Folders offered as default search folders (empty when there is none).
extern QString TempFolder, RecycleFolder, DocumentsFolder;

// The tip-of-the-day dialog as the first activation drives it.
class TTipsDialog {
public:
  virtual ~TTipsDialog() = default;
  virtual void Execute() = 0;
  int CurrentTip = 1;
  bool ShowOnStartup = true;
};

class TFormMain : public QMainWindow, public THostSink {
  Q_OBJECT
public:
  explicit TFormMain(QWidget* Parent = nullptr);
  ~TFormMain() override;

  // --- The progress and log sink ---
  void Log(uint8_t Level, const std::string& Msg) override;
  bool Logs(uint8_t Level) const override;
  void Log(uint8_t Level, const QString& Msg);
  void Log(uint8_t Level, const char* Msg) { Log(Level, std::string(Msg)); }
  void UpdateProgressForm() override;
  void ProcessMessages() override;
  int MessageBox(const std::string& Text, const std::string& Caption, unsigned Flags) override;
  // While a search, a save, the filter or a preview reads a disk, a read that keeps the program
  // waiting is made on a thread of its own and the window goes on; it is given up once its
  // search, save or filter was stopped, or the row its preview is for was left. (The drive tree
  // reads what it shows of each drive where it is asked for.)
  bool WaitsForReads() const override { return StoppableLoops > 0 || Filtering > 0 || PreviewBusy; }
  bool ReadsWanted() const override;
  // Searches and saves running (the loops the stop request ends), and filter passes.
  int StoppableLoops = 0;
  int Filtering = 0;
  // Runs Body now, or once no read of a disk is waited for (ReadsWaiting): a handler of the
  // window that would read a disk itself, or use the drivers, does not run inside a loop's read.
  void WhenNoReadWaits(const char* Where, std::function<void()> Body);
  void SetStatus(const QString& Text);
  void SetNumFiles(int32_t Count);
  void SetupButtons();
  void SetPropertyBox();
  // The window a question belongs above: the progress or save window while one shows (they
  // stand above the main window), else the main window.
  QWidget* BoxParent();
  // The main window takes the keyboard: it becomes the active window, with the file list in
  // focus (a search's progress window has gone).
  void TakeKeyboard();

  int32_t FilesFound = 0;
  int32_t PhaseCount = 0;
  int32_t Phase = 0;
  int64_t StartTick = 0;
  // Milliseconds of a monotonic clock (GetTickCount); tests put their own clock here.
  std::function<int64_t()> TickCount;

  // --- Re-entrancy ---
  class TBusy {
  public:
    explicit TBusy(TFormMain& Owner);
    ~TBusy();
    TBusy(const TBusy&) = delete;
    TBusy& operator=(const TBusy&) = delete;
  private:
    TFormMain& Form;
  };
  bool Busy() const { return BusyDepth > 0; }
  // Runs an action's handler: exceptions stop here (logged and shown), and the handler holds a
  // busy guard while it runs.
  void RunHandler(const char* Where, const std::function<void()>& Body);
  // Binds an action to its handler through RunHandler.
  void BindAction(QAction* Action, const char* Where, std::function<void()> Body);
  bool CloseDeferred() const { return FCloseDeferred; }
  // A search or a save asked for while a loop runs below its handler (a preview being made, which
  // the window is served during): Action is triggered again a little later, and the answer is
  // true; false when nothing runs below.
  bool AfterLoopBelow(QAction* Action);

  // --- Events of the window ---
  void FormCreate();
  void FormShow();
  void FormActivate();
  bool FormCloseQuery();
  void FormClose();
  void FormDestroy();
  void GetTempFolders();

  // --- Actions ---
  void actAbortExecute();
  void TBItem4Click();
  void actHelpExecute();
  void actAboutExecute();
  void actOptionsExecute();
  void actExitExecute();
  void actHintsExecute();
  void actHomePageExecute();
  // The filter: the dialog, then the pass over the list (or, during a search, the conditions
  // armed for the files still to come).
  void actFilterExecute();
  void FilterFiles();
  void actAbortFilterExecute();
  // The tip of the day's events: the tip shown after Next, the start-up box at Close.
  void Tips1NextTip();
  void Tips1CloseDialog();
  // The search (search.h) and saving (save.h) flows.
  void actSelectExecute();
  // Examines one file of a searched folder and lists it in the group GroupName when it is
  // recognised (the folder search's own, foldersearch.h).
  void SearchFile(const std::u16string& GroupName, const std::string& FileName);
  void actSaveExecute();
  void actSaveAsExecute();
  std::unique_ptr<TSearch> Search;
  // The user's special folders; GetTempFolders reads Personal.
  TSpecialFolders SpecialFolders1;
  std::unique_ptr<TSaver> Saver;
  // The CSV export, the printed list and the printer setup (listoutput.h).
  std::unique_ptr<TListOutput> Output;
  void Timer1Timer();

  QAction *actHelp, *actSearch, *actAbort, *actSave, *actAbout, *actOptions, *actExit,
      *actScanDrives, *actSelectAll, *actSaveAs, *actWizard, *actFilter, *actPrint,
      *actPrintSetup, *actSelect, *actExportList, *actUpdate, *actHints, *actAbortFilter,
      *actHomePage;
  QAction* TBItem4;
  QAction* TBFilter = nullptr;  // the tool bar's item of actFilter
  QWidget* PanelFiles;
  QSplitter* Splitter1;
  QTabWidget* pcPreview;
  QWidget* tabPreview;
  QWidget* tabEventLog;
  QPlainTextEdit* EventLog;
  QLabel* StatusPanels[3];
  QTimer* Timer1;
  TImageList DiskandFileImages;
  bool Activating = false;
  // The user's script: the finder that looks for it beside the program, the script engine and
  // its language (the script driver uses them; they live as long as the window).
  TBWFileFinder BWFileFinder1;
  script::TScriptEngine PaxScripter1;
  script::TScriptLanguage PaxPascal1;
  void LoadScriptDriver();

  // --- What FormCreate makes ---
  QStringList ForbiddenDrives;
  std::vector<std::unique_ptr<TGenericFileSystem>> DeviceList;
  std::unique_ptr<TMemoryStream> PreviewStream;
  std::unique_ptr<TSGrepStr> FileNameMatcher;
  // The registry's MFT-record driver (owned by FileDrivers); its Name marks the MFT-record rows.
  TFileDriver* NTFileDriver = nullptr;
  void ClearDeviceList();

  // --- The other forms (set by the program block as it creates them; null until they exist) ---
  TFormFiles* FormFiles = nullptr;
  TFormDrives* FormDrives = nullptr;
  TFormProgress* FormProgress = nullptr;
  TFormFilter* FormFilter = nullptr;
  TFormFilterProgress* FormFilterProgress = nullptr;
  QWidget* AboutBox = nullptr;
  QDialog* FormOptions = nullptr;
  TTipsDialog* Tips1 = nullptr;
  // Shows or hides the preview's property list (the preview form installs it).
  std::function<void(bool)> ShowPropertyBox;

  // --- The preview of the focused found file (previewdispatch.cpp) ---
  TFormPreview* FormPreview = nullptr;
  // Hooks the preview form, the file list's focus changes and the page changes up.
  void ConnectPreview();
  void UpdatePagePreview(bool Force);
  // One preview of the focused row (UpdatePagePreview's work).
  void PreviewFocusedFile();
  void pcPreviewChange();
  bool readlvFilesNode(const TFileEntry& Entry, TMemoryStream& Stream);
  // Decodes a picture from Stream's position by Extension; TypeExtension (the driver's) is
  // tried when Extension names no decoder.
  void UpdateGraphic(const std::string& Extension, TMemoryStream& Stream, const QString& FileName,
                     const std::string& TypeExtension = {});
  void ShowTooLargePreview();
  void ShowNoPreview();
  void ShowNoTypePreview();
  // A decoder program is decoding the focused row's picture or workbook sheet, or laying out its
  // page (also at a wider width, for the page shown), or the page read waits to be shown; it
  // shows once it is in.
  bool PreviewDecoding() const { return PreviewDecode != nullptr || PageWidthCheck != nullptr || PageShowPending; }
  // ... and nothing of the preview shows yet (a large sheet's first rows show before the rest is
  // in).
  bool PreviewAwaited() const { return PreviewDecode != nullptr && !PreviewDecodeShown; }
  // Gives up the picture or sheet being decoded: the decoder program is killed, the panel stays
  // as it is.
  void StopPreviewDecode();
  // A preview started a sound that may still play.
  bool SoundPlaying = false;
  // Stops the sound a preview started, if one may still play.
  void StopPreviewSound();
  // Empties the viewers, and stops the last preview's sound with them.
  void ClearPreview();

  static const char* const HelpFileName;
  static const char* const HomePage;
  static constexpr int HelpContext = 2000;

protected:
  void showEvent(QShowEvent* Event) override;
  void changeEvent(QEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;

private:
  QAction* MakeAction(const char* Name, const QString& Category, const QString& Caption,
                      const QString& Hint);
  QAction* MenuItem(QAction* Source, const QString& Caption);
  void BuildMenusAndToolBar();
  void LeaveBusy();

  // Starts decoding Size bytes at Data with the decoder program's Decoder for the focused row;
  // PictureDecoded shows the answer, and logs Cut, what was left out of the picture, if any.
  void StartPictureDecode(const std::string& Decoder, const uint8_t* Data, int64_t Size,
                          const QString& FileName, const std::string& Cut = {});
  void PictureDecoded(int32_t Row, const QString& FileName, const std::string& Cut,
                      TDecodeResult Result, TRasterPicture& Raster, const std::string& Why);
  // Starts reading the sheet Sheet (1-based) of the workbook in Workbook with the decoder program
  // for the focused row; SheetDecoded shows the answer.
  void StartSheetDecode(std::span<const uint8_t> Workbook, int Sheet);
  void SheetDecoded(int32_t Row, TWorkbookSheet& Sheet, TDecodeResult Result,
                    const std::string& Why);
  // A large sheet's first rows, which show while the rest is read.
  void FirstRowsDecoded(int32_t Row, TWorkbookSheet&& Rows);
  // The text preview's text into its view, its long lines broken (which the log then says).
  void ShowPreviewText(QString Text, const QString& Name);
  // The HTML page in Stream, read and bounded, laid out first by the page layout program for the
  // focused row (htmlpreview.cpp) at the viewer's width and the narrowest: PageLaidOut reads and
  // shows it, or its text when it cannot be laid out within the limits; a large page's first
  // screen shows before (PageFirstScreen).
  void PreviewHTML(const TMemoryStream& Stream, const QString& Name);
  void PageFirstScreen(int32_t Row, uint64_t Run, TRasterPicture& Picture);
  void PageLaidOut(int32_t Row, const QString& Html, int32_t Width, const TPageLayout& Layout,
                   const std::string& Why, const QString& Name, TDecodeResult Result,
                   const std::string& Reason);
  // The viewer has grown wider than the page shown was laid out at: the page layout program lays
  // it out at the viewer's width (one width at a time), and PageWidthChecked lets the viewer lay
  // it out so wide, or logs why it stays as it is.
  void CheckPageWidth();
  void PageWidthChecked(uint64_t Run, int Width, TDecodeResult Result, const std::string& Reason);
  // Is the row Row still the focused one, with the preview page and Panel in front?
  bool PreviewStillShows(int32_t Row, const QWidget* Panel) const;
  // Is what a page's layout run brings still wanted: the row Row still the focused one with the
  // HTML panel in front, and, when Run is given, run Run still the latest page run? (A run's own
  // end needs no Run: a run given up calls no one back.)
  bool PageStillCurrent(int32_t Row, std::optional<uint64_t> Run) const;
  // The busy cursor while PreviewDecode runs, set once no preview is being made.
  void ShowDecodeCursor();

  std::unique_ptr<TDecoderRun> PreviewDecode;
  // HTML pages laid out so far: tells a page's run from the next one's.
  uint64_t PageRuns = 0;
  // The page shown: its name and row, and the run that lays it out at a wider width, if any.
  QString PageName;
  int32_t PageRow = -1;
  std::unique_ptr<TDecoderRun> PageWidthCheck;
  // The page read is shown once the window has served its events.
  bool PageShowPending = false;
  bool PreviewDecodeShown = false;
  bool PreviewDecodeCursor = false;
  // A preview asked for while a loop waits for a disk read is made once it has come out of it.
  bool PreviewDeferred = false;
  int BusyDepth = 0;
  int NoPumpDepth = 0;
  bool FCloseDeferred = false;
  bool Shown = false;
  bool Destroyed = false;
};
