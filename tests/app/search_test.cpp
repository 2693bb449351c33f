// The search orchestration: readers by file-system code, device and group nodes, the folder
// nodes, the clear-results question (Yes, No and the close box), the wizard's Cancel, the driver
// switches and the Unallocated restore of sector-scan mode, stop, and the closing log lines.
#include <QAction>
#include <QTreeWidget>
#include <QPushButton>
#include <QLabel>
#include "app/startposition.h"
#include <stdexcept>
#include <QApplication>
#include <QTimer>
#include <functional>

#include "recognition/filedriver.h"
#include "searchharness.h"
#include "volume/fat32.h"
#include "volume/ntfs.h"

namespace {

class Search : public SearchWindows {
protected:
  void SetUp() override {
    SearchWindows::SetUp();
    Main->TickCount = [this] { return Now; };
  }
  int64_t Now = 0;
  // Device and group labels of the type tree, in order.
  QStringList TypeTreeLabels() const {
    QStringList out;
    std::function<void(const TTypeNode&, int)> walk = [&](const TTypeNode& n, int depth) {
      for (const auto& c : n.Children) {
        if (c->Entry.NodeKind != nkTypeGroup)
          out << QString(depth, ' ') + QString::fromStdU16String(c->Entry.Name);
        walk(*c, depth + 1);
      }
    };
    walk(Files->TypeRoot(), 0);
    return out;
  }
};

TEST(MakeReader, OneReaderPerFileSystemCode) {
  struct TCase { uint8_t Code; const char* Kind; };
  const TCase cases[] = {{0, "none"}, {1, "fat"}, {2, "fat"}, {3, "fat"}, {4, "ntfs"},
                         {5, "raw"}, {6, "none"}, {10, "raw"}, {11, "none"}};
  for (const TCase& c : cases) {
    std::unique_ptr<TGenericFileSystem> r = MakeReader(c.Code);
    const char* kind = !r ? "none" : dynamic_cast<TFAT32*>(r.get()) ? "fat"
                                   : dynamic_cast<TNTFS*>(r.get()) ? "ntfs" : "raw";
    EXPECT_STREQ(kind, c.Kind) << int(c.Code);
  }
}

TEST_F(Search, NothingCheckedLogsOnlyTheClosingLines) {
  Main->Search->SearchFolders = [this](const std::vector<std::string>&) { Now = 30000; };
  Now = 0;
  Main->FormDrives->ScanDrives();
  // What an earlier save said is gone once a new search starts.
  Main->SetStatus(QStringLiteral("ファイルの保存が正常に行われました"));
  Main->actSelect->trigger();
  EXPECT_TRUE(Main->StatusPanels[2]->text().isEmpty()) << Main->StatusPanels[2]->text().toStdString();
  EXPECT_EQ(LogLines(), (QStringList{"All searches completed.", "A total of 0 file(s) were located.",
                                     "Time Elapsed: 0 min 0.0 s"}));
  EXPECT_TRUE(Main->DeviceList.empty());
  EXPECT_FALSE(Searching);
  EXPECT_FALSE(SearchAborted);
  EXPECT_TRUE(Main->actSelect->isEnabled());
}

TEST_F(Search, ElapsedTimeInMinutesAndSeconds) {
  Main->FormDrives->ScanDrives();
  Main->Search->DriveNodes = [this] {
    Now = 74000;  // 1.2333... minutes after the start
    return Main->FormDrives->Nodes();
  };
  Main->actSelect->trigger();
  EXPECT_TRUE(LogLines().contains("Time Elapsed: 1 min 14.0 s"));
}

TEST_F(Search, ReadersRootsGroupsAndFoldersOfTheCheckedNodes) {
  Map("C", "fat16.img");
  Map("D", "ntfs.img");
  Map("E", "fat12.img");
  Map("0", "mbr-disk.img");
  SectorScanMode = false;
  AllowPhysicalDrives = true;
  Main->FormDrives->AddFolder("/nowhere/a", 8);
  CheckDrives({"C", "D"});
  Main->FormDrives->AddFolder("/nowhere/b", 8);
  ASSERT_TRUE(Main->FormDrives->CheckEntry("/nowhere/b/"));
  ASSERT_TRUE(Main->FormDrives->CheckEntry("0"));
  std::vector<std::string> searchedFolders;
  Main->Search->SearchFolders = [&](const std::vector<std::string>& F) { searchedFolders = F; };
  DeletedFiles = true;
  LostFiles = false;
  Main->actSelect->trigger();

  ASSERT_EQ(Main->DeviceList.size(), 3u);
  EXPECT_TRUE(dynamic_cast<TFAT32*>(Main->DeviceList[0].get()));
  EXPECT_TRUE(dynamic_cast<TNTFS*>(Main->DeviceList[1].get()));
  EXPECT_TRUE(dynamic_cast<TCDFS*>(Main->DeviceList[2].get()));  // the physical drive
  EXPECT_EQ(Main->DeviceList[2]->Disk->Drive, "0");
  EXPECT_EQ(searchedFolders, std::vector<std::string>{"/nowhere/b/"});
  EXPECT_TRUE(LogLines().contains("Adding folder /nowhere/b/ to search list."));
  const QStringList labels = TypeTreeLabels();
  EXPECT_TRUE(labels.contains(" /nowhere/b/"));
  EXPECT_TRUE(labels.contains("User Folders"));
  EXPECT_EQ(labels.filter("検索結果").size(), 3);
  // Files were found on C: and D:; those drives are the forbidden targets.
  EXPECT_GT(Main->FilesFound, 0);
  EXPECT_EQ(Main->ForbiddenDrives, (QStringList{"C:", "D:"}));
}

TEST_F(Search, WithoutDeletedAndLostFilesDrivesGetNoResultGroup) {
  Map("C", "fat12.img");
  CheckDrives({"C"});
  DeletedFiles = false;
  LostFiles = false;
  Main->actSelect->trigger();
  const QStringList labels = TypeTreeLabels();
  ASSERT_EQ(labels.size(), 1);
  EXPECT_TRUE(labels[0].startsWith("C: "));
}

TEST_F(Search, TheClearResultsQuestion) {
  Map("C", "fat12.img");
  CheckDrives({"C"});
  DeletedFiles = true;
  LostFiles = false;
  Main->actSelect->trigger();
  const int32_t found = Main->FilesFound;
  ASSERT_GT(found, 0);
  const int32_t rows = Files->RowCount();
  int cleared = 0;
  Main->Search->ClearPreview = [&] { ++cleared; };

  // No, and the close box, keep the results and start nothing.
  for (int answer : {IDNO, IDCANCEL}) {
    SCOPED_TRACE(answer);
    Fx.Calls.clear();
    Fx.Answers = {answer};
    Main->EventLog->clear();
    Main->actSelect->trigger();
    EXPECT_TRUE(Fx.Calls.contains(QStringLiteral("box:検索を開始すると現在の検索結果が消えます。続けますか？")));
    EXPECT_EQ(LogLines(), QStringList{"Search aborted by user."});
    EXPECT_EQ(Main->FilesFound, found);
    EXPECT_EQ(Files->RowCount(), rows);
    EXPECT_EQ(cleared, 0);
    EXPECT_FALSE(SearchAborted);
    EXPECT_FALSE(Searching);
  }
  // Yes clears them and searches again.
  Fx.Answers = {IDYES};
  Main->actSelect->trigger();
  EXPECT_EQ(cleared, 1);
  EXPECT_EQ(Main->FilesFound, found);
  EXPECT_EQ(Files->RowCount(), rows);
}

TEST_F(Search, CancelInTheWizardSearchesNothing) {
  Map("C", "fat12.img");
  CheckDrives({"C"});
  WizardResult = 2;
  Main->actSelect->trigger();
  EXPECT_TRUE(Main->DeviceList.empty());
  EXPECT_TRUE(LogLines().isEmpty());
  EXPECT_TRUE(SearchStarted);
  EXPECT_FALSE(Searching);
}

TEST_F(Search, StopBeforeTheDrivesKeepsTheClosingTotals) {
  Map("C", "fat12.img");
  CheckDrives({"C"});
  Main->FormDrives->AddFolder("/nowhere", 8);
  ASSERT_TRUE(Main->FormDrives->CheckEntry("/nowhere/"));
  Main->Search->SearchFolders = [](const std::vector<std::string>&) { SearchAborted = true; };
  Main->actSelect->trigger();
  const QStringList log = LogLines();
  EXPECT_FALSE(log.contains("All searches completed."));
  EXPECT_TRUE(log.contains("A total of 0 file(s) were located."));
  EXPECT_TRUE(log.filter("Time Elapsed:").size() == 1);
  EXPECT_EQ(Main->FilesFound, 0);
}

// What the pump serves while the sweep of a real search is on the stack: a second search, a
// sort of the result list and closing the window. Nothing the sweep uses may go: the second
// search is refused, the window closes only once the search's handler has returned.
TEST_F(Search, WhatThePumpServesDuringASearchFreesNothingItUses) {
  Map("C", "fat12.img");
  CheckDrives({"C"});
  DeletedFiles = true;
  LostFiles = true;
  Main->show();
  int wizards = 0, tries = 0;
  bool fired = false, openDuringSearch = false;
  Main->Search->ShowWizard = [&] { ++wizards; return 1; };
  std::function<void()> poke = [&] {
    // Wait for the sweep: the deleted files are listed and the lost-file pass has begun.
    if (++tries < 100000 && !LogLines().filter("Starting search of Lost Files").size()) {
      QTimer::singleShot(0, Main.get(), poke);
      return;
    }
    fired = true;
    Main->actSelect->trigger();
    Main->actSearch->trigger();
    Files->vstFilesHeaderClick(colName);
    Fx.Answers = {IDOK};
    Main->close();
    openDuringSearch = Main->isVisible();
  };
  QTimer::singleShot(0, Main.get(), poke);
  Main->actSelect->trigger();
  ASSERT_TRUE(fired);
  EXPECT_EQ(wizards, 1);
  EXPECT_TRUE(openDuringSearch);
  EXPECT_EQ(LogLines().filter("Time Elapsed:").size(), 1);
  ASSERT_EQ(Main->DeviceList.size(), 1u);
  ASSERT_GT(Files->RowCount(), 0);
  for (int32_t i = 0; i < Files->RowCount(); ++i)
    EXPECT_EQ(Files->Row(i).Entry->FileSystem, Main->DeviceList[0].get());
  EXPECT_TRUE(Main->isVisible());
  QCoreApplication::processEvents();
  EXPECT_FALSE(Main->isVisible());
}

class TSwitchDriver : public TFileDriver {
public:
  TSwitchDriver() {
    Info.Name = "Switch Driver";
    Info.Selected = true;
    auto sub = std::make_unique<TSubDriver>();
    sub->Info.Selected = true;
    AddSubDriver(std::move(sub));
  }
};

TEST_F(Search, SectorScanSwitchesDriversAndRestoresUnallocatedPerDrive) {
  Map("0", "mbr-disk.img");
  Map("C", "fat12.img");
  SectorScanMode = true;
  CheckDrives({"C"});
  ASSERT_TRUE(Main->FormDrives->CheckEntry("0"));
  TSwitchDriver text, ole, mft;
  Main->Search->TEXTDriver = &text;
  Main->Search->OLEDriver = &ole;
  Main->Search->NTFileDriver = &mft;
  DeletedFiles = false;
  LostFiles = true;
  Unallocated = true;
  std::vector<std::pair<std::string, bool>> seen;
  Main->Search->AnalyseFormat = [&](TGenericFileSystem* FS) { seen.push_back({FS->Disk->Drive, Unallocated}); };
  Main->actSelect->trigger();
  EXPECT_FALSE(text.Info.Selected);
  EXPECT_FALSE(ole.SubDriver(1)->Info.Selected);
  EXPECT_TRUE(ole.Info.Selected);
  // The sweep of the physical drive looks at every sector; the next drive starts afresh.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], (std::pair<std::string, bool>{"C:", true}));
  EXPECT_EQ(seen[1], (std::pair<std::string, bool>{"0", false}));
  EXPECT_TRUE(Unallocated);
  EXPECT_EQ(Level, 1);

  // Outside sector-scan mode the MFT-record driver is switched off.
  SectorScanMode = false;
  mft.Info.Selected = true;
  LostFiles = false;
  Fx.Answers = {IDYES};
  Main->actSelect->trigger();
  EXPECT_FALSE(mft.Info.Selected);
}

// The start-range question of the sweep comes from the search itself when PromptforStart is
// on: the range chosen there is the range swept.
TEST_F(Search, PromptforStartAsksTheRangeOfEachSweep) {
  Map("C", "fat16.img");
  CheckDrives({"C"});
  DeletedFiles = false;
  LostFiles = true;
  PromptforStart = true;
  int asked = 0;
  QString range;
  std::function<void()> answer = [&] {
    auto* d = qobject_cast<TFormStartPosition*>(QApplication::activeModalWidget());
    if (!d) {
      QTimer::singleShot(10, answer);
      return;
    }
    ++asked;
    range = d->lblRange->text();
    d->seStartCluster->setValue(100);
    d->seEndCluster->setValue(120);
    d->Button1->click();
  };
  QTimer::singleShot(0, answer);
  Main->actSelect->trigger();
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(range.isEmpty());
  // Nothing found outside the range chosen.
  for (int32_t i = 0; i < Files->RowCount(); ++i) {
    const TFileEntry& e = *Files->Row(i).Entry;
    EXPECT_GE(e.StartPosition, 100);
    EXPECT_LT(e.StartPosition, 120);
  }
  PromptforStart = false;
}

// The progress window shows the sweep's texts as the user should read them.
TEST_F(Search, TheSweepsStatusTextReadsAsWritten) {
  Map("C", "fat12.img");
  CheckDrives({"C"});
  DeletedFiles = false;
  LostFiles = true;
  Main->actSelect->trigger();
  const QString shown = Main->FormProgress->lblSearchStr->text();
  EXPECT_TRUE(shown.startsWith(QStringLiteral("検索中 C:  ")) ||
              shown.startsWith(QStringLiteral("ドライブから失われたファイルを検索中 C:")))
      << shown.toStdString();
}

// What the deleted-file search says of a drive whose file system it cannot read (exFAT) stays in
// the status bar once the search is over: the quick search found nothing there, the complete one
// what its sweep found. A FAT drive searched beside it adds nothing to it.
TEST_F(Search, ADriveTheDeletedFileSearchCannotReadIsNamedInTheStatusBar) {
  Map("C", "fat12.img");
  Map("X", "fattypes/exfat.img");
  const QString note = QStringLiteral(
      "ドライブ X:\\ のファイルシステム (exFAT) は削除ファイルの検索では読み取れません。完全スキャンではファイルの内容から検索できます。");
  const QString line = QStringLiteral(
      "The deleted-file search cannot read the file system of drive X:\\ (exFAT); the complete scan can still find "
      "its files by their content.");
  for (const bool complete : {false, true}) {
    SCOPED_TRACE(complete ? "complete search" : "quick search");
    CheckDrives({"C", "X"});
    DeletedFiles = true;
    LostFiles = complete;
    Main->EventLog->clear();
    Fx.Answers = {IDYES};  // the results of the search before go
    Main->actSelect->trigger();
    EXPECT_EQ(Main->StatusPanels[2]->text(), note);
    EXPECT_TRUE(LogLines().contains(line)) << LogLines().join('|').toStdString();
    EXPECT_FALSE(LogLines().join('|').contains(QStringLiteral("drive C:\\ (")));
    int32_t onX = 0;
    for (int32_t i = 0; i < Files->RowCount(); ++i)
      onX += Files->Row(i).Entry->FileSystem && Files->Row(i).Entry->FileSystem->Disk->Drive == "X:";
    EXPECT_EQ(onX > 0, complete);  // the picture in its free space, found by the sweep
  }
  // A search of the FAT drive alone says nothing of it.
  CheckDrives({"C"});
  LostFiles = false;
  Fx.Answers = {IDYES};
  Main->actSelect->trigger();
  EXPECT_TRUE(Main->StatusPanels[2]->text().isEmpty()) << Main->StatusPanels[2]->text().toStdString();
}

// An exception out of any step still ends the search: flags, buttons, cursor, progress window
// and drive tree come back, and the error is shown.
TEST_F(Search, AnExceptionInAStepEndsTheSearchCleanly) {
  Map("C", "fat12.img");
  SectorScanMode = true;
  CheckDrives({"C"});
  DeletedFiles = false;
  LostFiles = false;
  Main->Search->AnalyseFormat = [](TGenericFileSystem*) { throw std::runtime_error("bad sector map"); };
  Main->actSelect->trigger();
  EXPECT_TRUE(Fx.Calls.contains(QStringLiteral("box:bad sector map")));
  EXPECT_FALSE(Searching);
  EXPECT_FALSE(SearchAborted);
  EXPECT_TRUE(Main->actSelect->isEnabled());
  EXPECT_TRUE(Main->actSave->isEnabled());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_FALSE(Main->FormProgress->isVisible());
  EXPECT_TRUE(Main->FormDrives->vstDrives->isEnabled());
}

// Drives whose file system no reader takes each keep a root of their own, the folders keep
// theirs, and the user is told which drives could not be searched.
TEST_F(Search, UnreadableDrivesKeepTheirOwnRootsAndAreReported) {
  std::vector<TDriveNode> nodes(5);
  for (TDriveNode& n : nodes) {
    n.Data.IsItem = true;
    n.Check = dcChecked;
  }
  nodes[0].Data = {};  // the drives root
  nodes[0].Data.Kind = dkDrive;
  nodes[1].Data.Kind = dkDrive;
  nodes[1].Data.Text = "P: (unknown)";
  nodes[2].Data.Kind = dkDrive;
  nodes[2].Data.Text = "Q: (unknown)";
  nodes[3].Data.Kind = dkFolder;
  nodes[3].Data.Text = "/nowhere/a/";
  nodes[4].Data.Kind = dkFolder;
  nodes[4].Data.Text = "/nowhere/b/";
  for (TDriveNode& n : nodes) n.Data.FileSystemType = n.Data.Kind == dkFolder ? FolderFileSystemType : 0;
  Main->Search->DriveNodes = [&] { return nodes; };
  Main->Search->SearchFolders = [](const std::vector<std::string>&) {};
  DeletedFiles = true;
  Main->actSelect->trigger();
  const QStringList labels = TypeTreeLabels();
  EXPECT_TRUE(labels.contains("P: (unknown)")) << labels.join("|").toStdString();
  EXPECT_TRUE(labels.contains("Q: (unknown)"));
  EXPECT_TRUE(labels.contains("User Folders"));
  EXPECT_TRUE(labels.contains(" /nowhere/a/"));
  EXPECT_TRUE(labels.contains(" /nowhere/b/"));
  EXPECT_TRUE(LogLines().contains("Drive P: (unknown) cannot be searched: its file system is not known."));
  EXPECT_TRUE(Fx.Calls.contains(
      QStringLiteral("box:次のドライブは読み取れないため検索できませんでした: P: (unknown), Q: (unknown)")));
}

}  // namespace
