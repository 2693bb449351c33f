// The window over a failing disk. A file that cannot be read whole is saved with what could be
// read, said to be damaged (how many of its bytes could not be read), keeps its tick, and the
// save tells that not every file was saved whole. A search and a preview over an area that
// answers only once the test lets it (a dying card's slow area, however long it takes): the
// window is served while the read waits, Stop ends the search without waiting for the read, the
// stopped search lists what it had found, and the preview of a row left while its bytes are read
// gives way to the row in focus without waiting for them either. No verdict depends on how fast
// anything is: the held read is let go only once the test has seen what it looks for.
#include <QFile>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <fstream>
#include <iterator>

#include "app/preview.h"
#include "searchharness.h"
#include "support/failingdevice.h"
#include "volume/fat32.h"
#include "volume/stream.h"

namespace {

class FailingDiskWindow : public SearchWindows {
protected:
  void SetUp() override {
    SearchWindows::SetUp();
    ASSERT_TRUE(Target.isValid());
    Main->Saver->ChooseFolder = [this](const QString&) { return Target.path(); };
    Main->Saver->Bias = [](int64_t) { return 0; };
  }
  void TearDown() override {
    Gate.Release();
    SearchWindows::TearDown();
  }
  // Maps drive C to the fixture Image as a failing disk.
  void MapFailing(const std::string& Image) {
    std::ifstream in(FixturePath(Image), std::ios::binary);
    Medium = TFailingDisk::Of(std::make_shared<const std::vector<uint8_t>>(std::istreambuf_iterator<char>(in),
                                                                          std::istreambuf_iterator<char>()));
    ASSERT_GT(Medium->Bytes->size(), 1u << 20);
    Medium->Hold = [this](uint64_t, uint64_t) { Gate.Wait(); };
    auto medium = Medium;
    MapDriveDevice("C", [medium] { return std::make_unique<TFailingDevice>(medium); }, DRIVE_FIXED);
    CheckDrives({"C"});
  }
  void Search(bool Complete) {
    DeletedFiles = true;
    LostFiles = Complete;
    Main->actSelect->trigger();
  }
  // While the window waits for a held read, a timer that counts how often it is served there and
  // then does What (once).
  void WhileHeld(std::function<void()> What) {
    Served = 0;
    auto* timer = new QTimer(Main.get());
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, Main.get(), [this, timer, What] {
      if (!Gate.Held() || ReadsWaiting() == 0) return;
      if (++Served < 3) return;
      timer->stop();
      timer->deleteLater();
      What();
    });
    timer->start();
  }
  std::set<std::string> Names() const {
    std::set<std::string> out;
    for (int32_t i = 0; i < Files->RowCount(); ++i)
      out.insert(QString::fromStdU16String(Files->Row(i).Entry->Name).toStdString());
    return out;
  }

  QTemporaryDir Target;
  std::shared_ptr<TFailingDisk> Medium;
  TReadGate Gate;
  int Served = 0;
};

// A sector of a deleted file that cannot be read: the file is saved with zeros there only, said
// to be damaged with how many of its bytes could not be read, and keeps its tick; the others are
// saved whole, and the save says that one file was not.
TEST_F(FailingDiskWindow, AFileWithAnUnreadableSectorIsNotSavedWhole) {
  MapFailing("fat16-4k.img");
  TFAT32 probe;
  probe.Disk->Open("C");
  const uint64_t bad = static_cast<uint64_t>(probe.ClusterSector(21) + 3);  // in /DOCS/OLD.DOC
  Medium->Bad = {bad};
  Search(false);
  ASSERT_EQ(RowsNamed("_LD.DOC").size(), 1u);
  TickWhole();
  const int ticked = [&] {
    int n = 0;
    for (int32_t i = 0; i < Files->RowCount(); ++i) n += Files->Row(i).Checked;
    return n;
  }();
  ASSERT_GT(ticked, 2);
  Main->actSave->trigger();
  const QString saved = Target.path() + "/_LD.DOC";
  EXPECT_EQ(LogLines().filter(QStringLiteral("Damaged file %1: 512 of its 8192 bytes could not be read; "
                                             "what was read was saved").arg(saved)).size(), 1)
      << LogLines().join('\n').toStdString();
  EXPECT_TRUE(LogLines().contains(QStringLiteral("1 file(s) could not be saved whole.")));
  EXPECT_TRUE(Fx.Calls.contains(
      QStringLiteral("box:1 個のファイルを完全には保存できませんでした。詳しくはイベントログをご覧ください。")));
  EXPECT_FALSE(LogLines().contains(QStringLiteral("ファイルの保存が正常に行われました")));
  EXPECT_TRUE(Files->Row(RowsNamed("_LD.DOC")[0]).Checked);
  int still = 0;
  for (int32_t i = 0; i < Files->RowCount(); ++i) still += Files->Row(i).Checked;
  EXPECT_EQ(still, 1);
  // Zeros where the sector was, the rest as the image holds it.
  QFile file(saved);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  ASSERT_EQ(bytes.size(), 8192);
  const uint64_t first = static_cast<uint64_t>(probe.ClusterSector(21));
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    const uint64_t at = first * 512 + static_cast<uint64_t>(i);
    const uint8_t expected = at / 512 == bad ? 0 : (*Medium->Bytes)[at];
    if (static_cast<uint8_t>(bytes[i]) != expected) {
      ADD_FAILURE() << "byte " << i;
      break;
    }
  }
  EXPECT_LE(Medium->MostTouches(), 2);
}

// The deleted-file search meets a slow area while it reads the folders: the window is served
// while the read waits, Stop ends the search while the medium still holds the read, and the
// files of the folder read before are listed.
TEST_F(FailingDiskWindow, AStoppedSearchOverASlowAreaListsWhatItFound) {
  MapFailing("fat16-4k.img");
  // What the search lists of the root folder on the whole disk.
  Search(false);
  std::set<std::string> root;
  for (int32_t i = 0; i < Files->RowCount(); ++i)
    if (Files->Row(i).Entry->Folder == u"C:\\") root.insert(QString::fromStdU16String(Files->Row(i).Entry->Name).toStdString());
  ASSERT_GE(root.size(), 3u);
  ASSERT_GT(static_cast<size_t>(Files->RowCount()), root.size());
  // The folder REUSE (cluster 77), whose first sector the walk reads while it reads the root.
  TFAT32 probe;
  probe.Disk->Open("C");
  const uint64_t reuse = static_cast<uint64_t>(probe.ClusterSector(77));
  Medium->Held = {{reuse, reuse + 8}};
  Fx.Answers = {IDYES, IDYES};  // the new search clears the list; the stop question
  WhileHeld([this] { Main->FormProgress->btStop->click(); });
  Search(false);
  EXPECT_GE(Served, 3);
  EXPECT_TRUE(Gate.Held());  // the search has ended; the medium is still at the read
  EXPECT_TRUE(LogLines().contains(QStringLiteral("Search aborted by user.")));
  EXPECT_EQ(Names(), root);
  EXPECT_FALSE(Searching);
  EXPECT_FALSE(SearchAborted);
}

// The complete search meets a slow area in the free space: Stop ends it without waiting for the
// read, and what it had found (every deleted file) stays listed.
TEST_F(FailingDiskWindow, AStoppedSweepOverASlowAreaKeepsWhatItFound) {
  MapFailing("fat16-4k.img");
  Search(false);
  const std::set<std::string> deleted = Names();
  ASSERT_FALSE(deleted.empty());
  TFAT32 probe;
  probe.Disk->Open("C");
  const uint64_t area = static_cast<uint64_t>(probe.ClusterSector(4000));
  Medium->Held = {{area, area + 64}};
  Fx.Answers = {IDYES, IDYES};
  WhileHeld([this] { Main->FormProgress->btStop->click(); });
  Search(true);
  EXPECT_GE(Served, 3);
  EXPECT_TRUE(Gate.Held());
  const std::set<std::string> found = Names();
  EXPECT_TRUE(std::includes(found.begin(), found.end(), deleted.begin(), deleted.end()));
  EXPECT_FALSE(Searching);
}

// The preview of a file in a slow area: the window is served while its bytes are read, and when
// the focus moves on meanwhile the row in focus is previewed, while the medium still holds the
// read of the row left.
TEST_F(FailingDiskWindow, APreviewOverASlowAreaGivesWayToTheRowInFocus) {
  Main->FormPreview = new TFormPreview(Main.get());
  Main->ConnectPreview();
  MapFailing("demo.img");
  Search(false);
  const auto slow = RowsNamed("_amily.jpg");
  ASSERT_EQ(slow.size(), 1u);
  const TFileEntry& held = *Files->Row(slow[0]).Entry;
  const uint64_t first = static_cast<uint64_t>(held.FileSystem->ClusterSector(held.Runs.GetStart(0)));
  Medium->Held = {{first, first + 8}};
  // Another picture, far enough from the slow area that no read of it reaches there.
  std::vector<int32_t> other;
  for (const char* name : {"_each.jpg", "夕焼け.png", "_ogo.png"}) {
    const auto rows = RowsNamed(name);
    ASSERT_EQ(rows.size(), 1u) << name;
    const TFileEntry& e = *Files->Row(rows[0]).Entry;
    const int64_t at = e.FileSystem->ClusterSector(e.Runs.GetStart(0));
    const int64_t end = at + (e.Size + 511) / 512;
    if (end + 64 < static_cast<int64_t>(first) || at > static_cast<int64_t>(first) + 64) other = rows;
  }
  ASSERT_EQ(other.size(), 1u);
  Files->ShowAllFiles();
  auto* model = static_cast<TFileListModel*>(Files->vstFiles->model());
  WhileHeld([&] { Files->vstFiles->setCurrentIndex(model->IndexOfRow(other[0])); });
  Files->vstFiles->setCurrentIndex(model->IndexOfRow(slow[0]));
  EXPECT_GE(Served, 3);
  EXPECT_TRUE(Gate.Held());
  EXPECT_EQ(Files->FocusedRow(), other[0]);
  EXPECT_EQ(Main->PreviewStream->Size(), Files->Row(other[0]).Entry->Size);
  EXPECT_EQ(Main->FormPreview->FrontPanel()->objectName(), "PanelGraphic");
  EXPECT_FALSE(Main->FormPreview->Image1->Picture().isNull());
}

}  // namespace
