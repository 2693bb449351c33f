#include "app/search.h"

#include <algorithm>
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QProgressBar>
#include <QString>
#include <QStringList>
#include <cctype>
#include <cstdio>

#include "app/flows/search/carving.h"
#include "app/flows/search/deletedsearch.h"
#include "app/flows/search/drivesearch.h"
#include "app/flows/search/foldersearch.h"
#include "app/drive_lv.h"
#include "app/files_lv.h"
#include "app/flows/results/filter.h"
#include "app/formfilessink.h"
#include "app/guard.h"
#include "app/mainform.h"
#include "app/progress.h"
#include "app/flows/settings.h"
#include "app/startposition.h"
#include "platform/codepage.h"
#include "recognition/filedriver.h"
#include "recognition/filedrivers.h"
#include "volume/generic.h"
#include "volume/host.h"

namespace {

const char16_t* const ResultGroup = u"検索結果";
constexpr int32_t ResultGroupImage = 78;
constexpr int32_t UserFoldersImage = 10;

std::u16string Wide(const std::string& Utf8) {
  return QString::fromStdString(Utf8).toStdU16String();
}

bool TakesPart(const TDriveNode& Node, uint8_t Kind) {
  return Node.Data.IsItem && Node.Data.Kind == Kind && Node.Check == dcChecked;
}

// The drive letter or digit of a drive entry (the first character of its caption, upper-cased);
// 0 when it is neither.
char EntryLetter(const TDriveNode& Node) {
  if (Node.Data.Text.empty()) return 0;
  char c = Node.Data.Text[0];
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return c;
  return 0;
}

// A span of milliseconds as a person reads it: "1 min 14.0 s".
std::string ElapsedText(int64_t Milliseconds) {
  const int64_t ms = std::max<int64_t>(Milliseconds, 0);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%lld min %.1f s", static_cast<long long>(ms / 60000),
                static_cast<double>(ms % 60000) / 1000.0);
  return buffer;
}

// Stands for a checked drive whose file system no reader can take: the drive keeps a result
// root of its own (keyed by this object, so two such drives and the user folders never share
// one), and the search tells the user it could not be searched.
class TUnsearchableDrive : public TGenericFileSystem {
public:
  explicit TUnsearchableDrive(const std::string& Text) { Disk->Drive = Text; }
  bool ReadCluster(void*, int64_t) override { return false; }
  bool ReadSector(void*, int64_t) override { return false; }
  std::string GetFolderPath(int64_t) override { return Disk->Drive + "\\"; }
  bool IsClusterUsed(int64_t) override { return true; }
  bool IsClusterFree(int64_t) override { return false; }
  bool IsSectorFree(int64_t) override { return false; }
  bool Initialise() override { return false; }
};

}  // namespace

TSearch::TSearch(TFormMain& MainForm) : Main(MainForm) {
  Sink = std::make_unique<TFormFilesSink>(nullptr);
  Drive = std::make_unique<TDriveSearch>(Context);
  Drive->SwitchDrivers = [this] { SwitchDrivers(); };
  Drive->AnalyseFormat = [this](TGenericFileSystem* FS) {
    if (AnalyseFormat) AnalyseFormat(FS);
  };
  FolderSearch = std::make_unique<TFolderSearch>(Context);
  SearchFolders = [this](const std::vector<std::string>& Folders) { FolderSearch->SearchFolders(Folders); };
  DriveNodes = [this] {
    return Main.FormDrives ? Main.FormDrives->Nodes() : std::vector<TDriveNode>{};
  };
  // The sweep asks its range here when PromptforStart is on.
  Context.AskRange = [this](int64_t& First, int64_t& End) {
    return AskStartPosition(Main.BoxParent(), First, End);
  };
}

TSearch::~TSearch() {
  if (CursorSet) QApplication::restoreOverrideCursor();
}

void TSearch::SetBusyCursor(bool Busy) {
  if (Busy && !CursorSet) {
    QApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
    CursorSet = true;
  } else if (!Busy && CursorSet) {
    QApplication::restoreOverrideCursor();
    CursorSet = false;
  }
}

void TSearch::actSelectExecute() {
  // Searching: the actions that must wait are off.
  Searching = true;
  Main.SetupButtons();
  SearchStarted = true;
  // Whatever escapes a step below, the closing steps run: no cursor, no progress window and no
  // disabled actions outlive the search.
  TOnExit closing([this] {
    SetBusyCursor(false);
    if (Main.FormProgress) Main.FormProgress->hide();
    // The search is over: stop flag off, the actions back.
    SearchAborted = false;
    Main.actSelect->setEnabled(true);
    Searching = false;
    Main.SetupButtons();
  });
  // The wizard chooses what to search for.
  const int result = ShowWizard ? ShowWizard() : 1;
  if (result == 1) {
    // A fresh status, stop flag and progress.
    Main.StatusText.clear();
    SearchAborted = false;
    SetBusyCursor(true);
    Main.ProgressPos = 0;
    // The results of the last search go only when the user says so. Only Yes clears; No, Esc and the close box keep the results and start nothing.
    if (Main.FilesFound > 0) {
      const int answer = Main.MessageBox(
          Utf8ToAnsi("検索を開始すると現在の検索結果が消えます。続けますか？"), "Salvadex",
          MB_YESNO | MB_ICONWARNING);
      if (answer == IDYES) {
        if (Main.FormFiles) Main.FormFiles->ClearLists();
        Main.FilesFound = 0;
        if (ClearPreview) ClearPreview();
      } else {
        Main.actAbortExecute();
      }
    } else if (Main.FormFiles &&
               (Main.FormFiles->RowCount() > 0 || Main.FormFiles->TypeNodeCount() > 0)) {
      Main.FormFiles->ClearLists();
    }
    // The progress window, then the search.
    if (Main.FormProgress) Main.FormProgress->show();
    if (!SearchAborted) {
      // A slow disk is waited for while the window goes on; a stop request ends the search's
      // reads too, even the one under way.
      ++Main.StoppableLoops;
      TOnExit stoppable([this] { --Main.StoppableLoops; });
      SearchDrives();
    }
    // The main window back in front. The progress window goes without being activated first:
    // the window system may serve an activation after the window has gone, and the hidden
    // window would then hold the keyboard. Hiding it gives the keys to the file list.
    SetBusyCursor(false);
    if (Main.isMinimized()) Main.showNormal();
    if (Main.FormProgress) Main.FormProgress->hide();
  }
}

void TSearch::SwitchDrivers() {
  // The OLE driver of the registry, when none was handed over.
  if (!OLEDriver && FileDrivers) {
    int32_t driver = 0, sub = 0;
    FileDrivers->FindByName("OLE Driver", driver, sub);
    OLEDriver = FileDrivers->Driver(driver);
  }
  if (SectorScanMode) {
    if (TEXTDriver) TEXTDriver->Info.Selected = false;
    if (OLEDriver && OLEDriver->SubDriver(1)) OLEDriver->SubDriver(1)->Info.Selected = false;
  } else if (NTFileDriver) {
    NTFileDriver->Info.Selected = false;
  }
}

void TSearch::SearchDrives() {
  // The result rows name the readers: they go first, then the readers.
  Searching = true;
  Main.SetupButtons();
  if (Main.FormDrives) Main.FormDrives->SetTreeEnabled(false);
  if (Main.FormFiles) Main.FormFiles->ClearLists();
  Main.ClearDeviceList();
  // The outcome of an earlier save or search is no longer the news.
  Main.SetStatus(QString());
  Main.PhaseCount = 1;
  Main.Phase = 0;
  Main.StartTick = Main.TickCount();
  Main.StatusText = Utf8ToAnsi("お待ちください。");
  Main.ProgressLow = 0;
  Main.ProgressHigh = Main.FormProgress ? Main.FormProgress->pbOverall->maximum() : 1000;
  Main.ProgressPos = 0;
  Main.UpdateProgressForm();
  Main.ForbiddenDrives.clear();
  // An exception out of any step below still ends the search: flags, cursor, buttons and the
  // drive tree come back (the handler above logs and shows what escaped).
  TOnExit unwinding([this] {
    SetBusyCursor(false);
    Searching = false;
    Main.SetupButtons();
    if (Main.FormDrives) Main.FormDrives->SetTreeEnabled(true);
  });

  Sink->Files = Main.FormFiles;
  Context.Drivers = FileDrivers;
  Context.Results = Main.FormFiles ? Sink.get() : nullptr;
  Context.FilesFound = &Main.FilesFound;
  Context.ForbiddenDrives = &Main.ForbiddenDrives;
  Context.FileNameMatcher = Main.FileNameMatcher.get();
  Context.NTFileDriver = NTFileDriver;
  Context.SetupButtons = [this] { Main.SetupButtons(); };

  // An armed content filter is told its keyword.
  if (FilterByKeyword && FileDrivers) FileDrivers->SetSearchText(FilterKeyword);

  // One reader per checked drive.
  const std::vector<TDriveNode> nodes = DriveNodes ? DriveNodes() : std::vector<TDriveNode>{};
  for (const TDriveNode& node : nodes) {
    if (!TakesPart(node, dkDrive)) continue;
    std::unique_ptr<TGenericFileSystem> reader = MakeReader(node.Data.FileSystemType);
    if (reader)
      reader->Disk->Open(std::string(1, node.Data.Text.empty() ? ' ' : node.Data.Text[0]));
    else
      reader = std::make_unique<TUnsearchableDrive>(std::string(1, EntryLetter(node)) + ":");
    TGenericFileSystem* fs = reader.get();
    Main.DeviceList.push_back(std::move(reader));
    if (Main.FormFiles) {
      Main.FormFiles->AddRootNode(fs, Wide(node.Data.Text), node.Data.ImageIndex);
      if (DeletedFiles || LostFiles) Main.FormFiles->AddSubNode(fs, ResultGroup, ResultGroupImage);
    }
  }

  // The checked folders share one root.
  std::vector<std::string> folders;
  for (size_t i = 0; i < nodes.size(); ++i) {
    const TDriveNode& node = nodes[i];
    if (!TakesPart(node, dkFolder)) continue;
    folders.push_back(node.Data.Text);
    Main.Log(1, QStringLiteral("Adding folder %1 to search list.").arg(QString::fromStdString(node.Data.Text)));
    if (Main.FormFiles) {
      Main.FormFiles->AddRootNode(nullptr, u"User Folders", UserFoldersImage);
      Main.FormFiles->AddSubNode(nullptr, Wide(node.Data.Text), node.Data.ImageIndex);
    }
  }

  // The folder search.
  FolderFileCount = 0;
  if (!folders.empty() && SearchFolders) SearchFolders(folders);

  // The drives. The deleted-file search tells of a drive whose file system it cannot read; what
  // it told stays in the status bar when the search is over.
  QStringList unsearchable, unreadNotes;
  for (const TDriveNode& node : nodes) {
    if (SearchAborted) break;
    if (!TakesPart(node, dkDrive)) continue;
    const char letter = EntryLetter(node);
    if (!letter) continue;
    TGenericFileSystem* fs = nullptr;
    for (const auto& reader : Main.DeviceList)
      if (reader && reader->Disk && !reader->Disk->Drive.empty() &&
          std::toupper(static_cast<unsigned char>(reader->Disk->Drive[0])) == letter) {
        fs = reader.get();
        break;
      }
    if (!fs) continue;
    if (dynamic_cast<TUnsearchableDrive*>(fs)) {
      Main.Log(1, QStringLiteral("Drive %1 cannot be searched: its file system is not known.")
                      .arg(QString::fromStdString(node.Data.Text)));
      unsearchable << QString::fromStdString(node.Data.Text);
      continue;
    }
    if (Drive->Search(fs, letter) && DeletedFiles && DeletedSearchCannotRead(fs))
      unreadNotes << QString::fromStdString(AnsiToUtf8(CannotReadStatus(*fs)));
  }

  // The closing lines of the log, the count and the time taken.
  if (!SearchAborted) Main.Log(1, "All searches completed.");
  Main.Log(1, "A total of " + std::to_string(Main.FilesFound) + " file(s) were located.");
  SetBusyCursor(false);
  Searching = false;
  Main.SetupButtons();
  Main.SetNumFiles(Main.FilesFound);
  if (!unreadNotes.isEmpty()) Main.SetStatus(unreadNotes.join(QLatin1Char(' ')));
  Main.Log(1, "Time Elapsed: " + ElapsedText(Main.TickCount() - Main.StartTick));
  if (Main.FormDrives) Main.FormDrives->SetTreeEnabled(true);
  unwinding.Dismiss();
  if (!unsearchable.isEmpty())
    Main.MessageBox(Utf8ToAnsi(QStringLiteral("次のドライブは読み取れないため検索できませんでした: %1")
                                   .arg(unsearchable.join(QStringLiteral(", ")))
                                   .toStdString()),
                    "Salvadex", MB_OK | MB_ICONWARNING);
}
