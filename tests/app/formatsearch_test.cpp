// A sector-scan search through the main window after a format: the formatted disk as a physical
// drive and a FAT drive searched in the same run; the old files come back under "Recovered
// Partition 0" in their old folders and save byte for byte, the FAT drive keeps its results, the
// analysis window shows and hides; old records named to climb out of the target stay inside it.
#include <QDirIterator>
#include <QLabel>
#include <QProgressBar>
#include <set>

#include "app/flows/search/analysis.h"
#include "app/analysisform.h"
#include "recognition/filedrivers.h"
#include "searchharness.h"
#include "support/md5.h"
#include "support/ntfsimage.h"
#include "platform/codepage.h"
#include "volume/generic.h"

namespace {

using namespace ntfstest;

// Every saved file below Root: relative path -> MD5.
std::map<std::string, std::string> SavedFiles(const QString& Root) {
  std::map<std::string, std::string> out;
  QDirIterator it(Root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    out[QDir(Root).relativeFilePath(path).toStdString()] = Md5Hex(ReadWhole(path.toStdString()));
  }
  return out;
}

class FormatSearch : public SearchWindows {
protected:
  void SetUp() override {
    SearchWindows::SetUp();
    ASSERT_NE(Main->NTFileDriver, nullptr);
    View = new TFormAnalysis(Main.get());
    Analysis = std::make_unique<TFormatAnalysis>(Main->Search->Context);
    Analysis->View = View;
    Main->Search->AnalyseFormat = [this](TGenericFileSystem* Reader) {
      Analysis->AnalyseFormat(Reader);
      Messages << View->lbProgressMessage->text();
      Shown = Shown || View->pbAnalysis->value() > 0;
    };
    for (int32_t i = 1; i <= FileDrivers->Count(); ++i)
      if (FileDrivers->Driver(i)->Listed) FileDrivers->Driver(i)->Info.Selected = true;
    SectorScanMode = true;
    AllowPhysicalDrives = true;
    DeletedFiles = true;
    LostFiles = true;
  }
  void SaveAll(const QString& Target) {
    TickAll();
    SaveDirectories = true;
    Main->Saver->ChooseFolder = [Target](const QString&) { return Target; };
    Main->actSave->trigger();
  }
  // Rows of the reader of drive Letter: folder + name.
  std::vector<std::u16string> RowsOn(char Letter) const {
    std::vector<std::u16string> out;
    for (int32_t i = 0; i < Files->RowCount(); ++i) {
      const TFileEntry& e = *Files->Row(i).Entry;
      if (e.FileSystem && e.FileSystem->Disk->Drive[0] == Letter) out.push_back(e.Folder + e.Name);
    }
    return out;
  }

  // The labels of the type tree's device and result-group nodes.
  QStringList GroupLabels() const {
    QStringList out;
    std::function<void(const TTypeNode&)> walk = [&](const TTypeNode& n) {
      for (const auto& c : n.Children) {
        if (c->Entry.NodeKind != nkTypeGroup) out << QString::fromStdU16String(c->Entry.Name);
        walk(*c);
      }
    };
    walk(Files->TypeRoot());
    return out;
  }

  TFormAnalysis* View = nullptr;
  std::unique_ptr<TFormatAnalysis> Analysis;
  QStringList Messages;
  bool Shown = false;
};

TEST_F(FormatSearch, OldFilesComeBackAndTheOtherDriveKeepsItsResults) {
  Map("0", "formatted.img");
  Map("C", "fat16.img");
  CheckDrives({"C"});
  ASSERT_TRUE(Main->FormDrives->CheckEntry("0"));
  Main->actSelect->trigger();

  const QStringList labels = GroupLabels();
  EXPECT_EQ(labels.filter("Recovered Partition 0").size(), 1);
  EXPECT_TRUE(LogLines().contains("Found partition at 2048"));
  EXPECT_TRUE(Shown);
  EXPECT_FALSE(View->isVisible());
  // The analysis window's last line after each analysis, in Japanese.
  EXPECT_TRUE(Messages.contains(QStringLiteral("パーティション 0 を作成しています"))) << Messages.join(" | ").toStdString();
  // The FAT drive was searched first; its deleted files are all still listed.
  const std::vector<std::u16string> onC = RowsOn('C');
  int deletedOnC = 0;
  for (const TManifestLine& m : ReadManifest("fat16.manifest.txt"))
    if (m.State == "deleted" && m.Kind == "file") ++deletedOnC;
  EXPECT_GE(static_cast<int>(onC.size()), deletedOnC);
  // The rebuilt files, in their old folders.
  const std::vector<std::u16string> on0 = RowsOn('0');
  auto listed = [&](const std::u16string& Path) { return std::count(on0.begin(), on0.end(), Path) > 0; };
  EXPECT_TRUE(listed(u"0\\Photos\\Holiday 2024\\beach.jpg"));
  EXPECT_TRUE(listed(u"0\\写真\\花.jpg"));
  EXPECT_TRUE(listed(u"0\\Documents\\Letters\\Old\\letter 1999.txt"));
  EXPECT_EQ(Main->FilesFound, [&] {
    int32_t n = 0;
    for (int32_t i = 0; i < Files->RowCount(); ++i) n += !Files->Row(i).Entry->FilteredOut;
    return n;
  }());
  // The state column: the files whose places the new FAT32's tables took show as overwritten,
  // the intact ones do not.
  std::map<std::string, int32_t> rowOf;
  for (int32_t i = 0; i < Files->RowCount(); ++i) {
    const TFileEntry& e = *Files->Row(i).Entry;
    if (e.FileSystem && e.FileSystem->Disk->Drive == "0" && !e.FilteredOut)
      rowOf[WideToUtf8(e.Folder + e.Name)] = i;
  }
  int overwritten = 0;
  for (const auto& f : ReadManifestRows(FixturePath("formatted.manifest.txt"))) {
    std::string path = "0" + f[0];
    std::replace(path.begin(), path.end(), '/', '\\');
    ASSERT_EQ(rowOf.count(path), 1u) << path;
    const QString state = TFormFiles::RecoverableString(Files->Row(rowOf[path]).Entry->Recoverability);
    EXPECT_EQ(state == QStringLiteral("上書き"), f[5] == "no") << path << " " << state.toStdString();
    EXPECT_NE(state, QStringLiteral("未知")) << path;
    overwritten += f[5] == "no";
  }
  EXPECT_EQ(overwritten, 3);

  // Saved with their folders: every intact file byte for byte; the MFT records never.
  QTemporaryDir target;
  SaveAll(target.path());
  const std::map<std::string, std::string> saved = SavedFiles(target.path());
  std::set<std::string> md5s;
  for (const auto& [path, md5] : saved) md5s.insert(md5);
  // Each under its old name in its old folder (no folder for the drive); the file system's own
  // files are none of the user's and are neither listed nor saved.
  int intact = 0;
  for (const auto& f : ReadManifestRows(FixturePath("formatted.manifest.txt")))
    if (f[5] == "yes" || f[5] == "resident") {
      EXPECT_TRUE(md5s.count(f[2])) << f[0];
      const std::string path = f[0].substr(1);
      ASSERT_TRUE(saved.count(path)) << path;
      EXPECT_EQ(saved.at(path), f[2]) << path;
      ++intact;
    }
  EXPECT_GE(intact, 8);
  // The overwritten files were written as the disk holds them, each said to be damaged; the
  // save claims no success and counts them (the FAT drive's reused deleted files among them).
  for (const char* path : {"/Documents/first draft.txt", "/Photos/lost cover.jpg", "/Documents/old budget.txt"}) {
    EXPECT_TRUE(saved.count(std::string(path).substr(1))) << path;
    EXPECT_EQ(LogLines().filter("Damaged file " + target.path() + path + ": it was overwritten").size(), 1) << path;
  }
  EXPECT_FALSE(LogLines().contains(QStringLiteral("ファイルの保存が正常に行われました")));
  EXPECT_TRUE(LogLines().contains(QStringLiteral("%1 file(s) could not be saved whole.").arg(OverwrittenRows())));
  for (const auto& [path, md5] : saved) {
    EXPECT_EQ(path.find("Recovered_NTFS"), std::string::npos) << path;
    EXPECT_EQ(path.find(':'), std::string::npos) << path;
    EXPECT_EQ(path.find('$'), std::string::npos) << path;
  }
  for (int32_t i = 0; i < Files->RowCount(); ++i) {
    const TFileEntry& e = *Files->Row(i).Entry;
    if (!e.FilteredOut) EXPECT_NE(e.Name.rfind(u"$", 0), 0u) << WideToUtf8(e.Name);
  }

  // Only the overwritten files keep their ticks, as files not saved whole do. Without them
  // everything was saved: the type tree's boxes follow the rows, and a second Save has nothing
  // to save, says so, and claims no success.
  for (int32_t i = 0; i < Files->RowCount(); ++i) {
    EXPECT_EQ(Files->Row(i).Checked, Overwritten(i)) << WideToUtf8(Files->Row(i).Entry->Name);
    Files->RowChecked(i, false);
  }
  std::function<void(const TTypeNode&)> boxes = [&](const TTypeNode& n) {
    for (const auto& c : n.Children) {
      EXPECT_NE(c->Check, csMixed) << WideToUtf8(c->Entry.Name);
      boxes(*c);
    }
  };
  boxes(Files->TypeRoot());
  const int successes = LogLines().filter(QStringLiteral("ファイルの保存が正常に行われました")).size();
  bool asked = false;
  Main->Saver->ChooseFolder = [&](const QString&) {
    asked = true;
    return target.path();
  };
  Fx.Calls.clear();
  Main->actSave->trigger();
  EXPECT_FALSE(asked);
  EXPECT_TRUE(Fx.Calls.contains(QStringLiteral(
      "box:保存するファイルが何も選択されていません。復活したいファイルのチェックボックスにチェックをつけてください。")));
  EXPECT_EQ(LogLines().filter(QStringLiteral("ファイルの保存が正常に行われました")).size(), successes);
  EXPECT_EQ(SavedFiles(target.path()), saved);
}

// A raw disk whose old partition (sector 64, 4096-byte clusters) held a folder and a file both
// named "..\..\x" (the file's data a JPEG at cluster 10), and a picture cover.jpg at cluster 12
// whose record votes for the partition (a name without an extension does not vote).
std::vector<uint8_t> ClimbingDisk() {
  std::vector<uint8_t> disk(4096 * 512, 0);
  const std::vector<unsigned char> jpg = FixtureBytes("pictures/jfif-cjpeg.jpg");
  const int64_t start = 64;
  disk[start * 512 + 510] = 0x55;
  disk[start * 512 + 511] = 0xAA;
  RecordBuilder folder(1024, 3, 40);
  folder.StandardInformation(1, 2, 3, 4);
  folder.FileName(5, u"..\\..\\x", 1, 0, 0);
  RecordBuilder file(1024, 1, 41);
  file.StandardInformation(1, 2, 3, 4);
  file.FileName(40, u"..\\..\\x", 1, 4096, static_cast<int64_t>(jpg.size()));
  file.NonResident(0x80, {{10, 1}}, 0, 4096, static_cast<int64_t>(jpg.size()));
  const std::vector<unsigned char> cover = FixtureBytes("pictures/jfif-im-grey.jpg");
  RecordBuilder voter(1024, 1, 42);
  voter.StandardInformation(1, 2, 3, 4);
  voter.FileName(5, u"cover.jpg", 1, 4096, static_cast<int64_t>(cover.size()));
  voter.NonResident(0x80, {{12, 1}}, 0, 4096, static_cast<int64_t>(cover.size()));
  const std::vector<uint8_t> a = folder.Finish(), b = file.Finish(), c = voter.Finish();
  std::copy(a.begin(), a.end(), disk.begin() + (start + 40) * 512);
  std::copy(b.begin(), b.end(), disk.begin() + (start + 42) * 512);
  std::copy(c.begin(), c.end(), disk.begin() + (start + 44) * 512);
  std::copy(jpg.begin(), jpg.end(), disk.begin() + (start + 80) * 512);
  std::copy(cover.begin(), cover.end(), disk.begin() + (start + 96) * 512);
  return disk;
}

TEST_F(FormatSearch, OldNamesThatClimbStayInsideTheTarget) {
  MapDriveMemory("0", ClimbingDisk(), DRIVE_FIXED);
  Main->FormDrives->ScanDrives();
  ASSERT_TRUE(Main->FormDrives->CheckEntry("0"));
  Main->actSelect->trigger();
  ASSERT_TRUE(LogLines().contains("Found partition at 64")) << LogLines().join("\n").toStdString();
  const std::vector<std::u16string> on0 = RowsOn('0');
  ASSERT_TRUE(std::count(on0.begin(), on0.end(), u"0\\..\\..\\x\\..\\..\\x") == 1);

  QTemporaryDir outer;
  const QString target = outer.path() + "/target";
  ASSERT_TRUE(QDir().mkpath(target));
  SaveAll(target);
  EXPECT_EQ(QDir(outer.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList{"target"});
  const std::map<std::string, std::string> saved = SavedFiles(target);
  ASSERT_EQ(saved.size(), 2u);
  for (const auto& [path, md5] : saved)
    for (const QString& part : QString::fromStdString(path).split('/')) {
      EXPECT_NE(part, "..") << path;
      EXPECT_FALSE(part.contains('\\')) << path;
    }
  std::set<std::string> md5s;
  for (const auto& [path, md5] : saved) md5s.insert(md5);
  EXPECT_TRUE(md5s.count(Md5Hex(FixtureBytes("pictures/jfif-cjpeg.jpg"))));
}

}  // namespace
