// A folder searched together with a drive through the search action, and every found file of
// both saved: folder files are copied byte for byte; a folder file changed or removed between
// the search and the save is reported and leaves no copy behind.
#include <QDir>
#include <QFile>
#include <sys/stat.h>
#include <unistd.h>

#include "app/flows/search/foldersearch.h"
#include "recognition/filedrivers.h"
#include "searchharness.h"
#include "support/md5.h"

namespace {

class FolderWindows : public SearchWindows {
protected:
  void SetUp() override {
    SearchWindows::SetUp();
    ASSERT_TRUE(Source.isValid());
    ASSERT_TRUE(QDir(Source.path()).mkpath("sub"));
    // Every type is looked for (the picture drivers are not all on by default).
    for (int32_t i = 1; i <= FileDrivers->Count(); ++i) FileDrivers->Driver(i)->Info.Selected = true;
  }
  void Put(const std::string& Fixture, const QString& Rel) {
    const std::vector<unsigned char> bytes = FixtureBytes(Fixture);
    ASSERT_FALSE(bytes.empty()) << Fixture;
    QFile f(Source.path() + "/" + Rel);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
  }
  // The folder checked in the drive tree (with drives, when given) and searched.
  void SearchFolder(const std::vector<std::string>& Drives) {
    Main->FormDrives->ScanDrives();
    for (const std::string& l : Drives) ASSERT_TRUE(Main->FormDrives->CheckEntry(QString::fromStdString(l + ":")));
    Main->FormDrives->AddFolder(Source.path(), 8);
    ASSERT_TRUE(Main->FormDrives->CheckEntry(Source.path() + "/"));
    Main->actSelect->trigger();
  }
  void SaveTo(const QString& Target) {
    TickAll();
    Main->Saver->ChooseFolder = [Target](const QString&) { return Target; };
    Main->actSave->trigger();
  }
  std::string Md5(const QString& Path) { return Md5Hex(ReadWhole(Path.toStdString())); }

  QTemporaryDir Source;
};

TEST_F(FolderWindows, AFolderAndADriveSearchedAndSavedTogether) {
  Put("pictures/png-im.png", "picture.png");
  Put("pictures/jfif-cjpeg.jpg", "photo*.jpg");
  Put("documents/pdf-gs.pdf", "sub/paper.pdf");
  ASSERT_EQ(::mkfifo((Source.path() + "/pipe.png").toUtf8().constData(), 0600), 0);
  ASSERT_EQ(::symlink(".", (Source.path() + "/sub/loop").toUtf8().constData()), 0);
  Map("E", "fat16.img");
  DeletedFiles = true;
  LostFiles = false;
  SearchFolder({"E"});

  const QStringList log = LogLines();
  EXPECT_TRUE(log.contains("All searches completed."));
  EXPECT_TRUE(log.contains(QStringLiteral("With Folder %1/ there are now 3 files to search.").arg(Source.path())));
  EXPECT_TRUE(log.contains(QStringLiteral("Passed over %1/pipe.png: not a regular file").arg(Source.path())));
  int folderFiles = 0, driveFiles = 0;
  for (int32_t i = 0; i < Files->RowCount(); ++i) {
    const TFileEntry& e = *Files->Row(i).Entry;
    if (e.Kind == fkInFolder) ++folderFiles;
    else if (e.Kind == fkDeleted) ++driveFiles;
  }
  EXPECT_EQ(folderFiles, 3);
  EXPECT_GT(driveFiles, 0);
  for (const char* name : {"picture.png", "photo*.jpg", "paper.pdf"}) {
    ASSERT_EQ(RowsNamed(name).size(), 1u) << name;
    EXPECT_EQ(Files->Row(RowsNamed(name)[0]).Entry->Kind, fkInFolder);
  }
  // The forbidden drives are the searched drive's only.
  EXPECT_EQ(Main->ForbiddenDrives, QStringList{"E:"});

  QTemporaryDir target;
  ASSERT_TRUE(target.isValid());
  SaveDirectories = false;
  SaveTo(target.path());
  // Every file is written; the drive's deleted files whose clusters other files took again are
  // no whole files.
  ASSERT_GT(OverwrittenRows(), 0);
  EXPECT_TRUE(LogLines().contains(QStringLiteral("%1 file(s) could not be saved whole.").arg(OverwrittenRows())));
  EXPECT_EQ(Md5(target.path() + "/picture.png"), Md5(Source.path() + "/picture.png"));
  EXPECT_EQ(Md5(target.path() + "/photo*.jpg"), Md5(Source.path() + "/photo*.jpg"));
  EXPECT_EQ(Md5(target.path() + "/paper.pdf"), Md5(Source.path() + "/sub/paper.pdf"));
  // The drive's deleted files are there too.
  int saved = 0;
  for (const TManifestLine& m : ReadManifest("fat16.manifest.txt"))
    if (m.State == "deleted" && m.Kind == "file" && m.Md5.size() == 32 && m.Note.empty()) {
      const std::string name = m.Path.substr(m.Path.rfind('/') + 1);
      for (const QString& f : QDir(target.path()).entryList(QDir::Files))
        if (f.toStdString() == name && Md5(target.path() + "/" + f) == m.Md5) ++saved;
    }
  EXPECT_GT(saved, 0);

  // The main window's SearchFile lists one more file in a group of the result.
  const int32_t before = Files->RowCount();
  Main->SearchFile((Source.path() + "/").toStdU16String(), (Source.path() + "/picture.png").toStdString());
  EXPECT_EQ(Files->RowCount(), before + 1);
  EXPECT_EQ(RowsNamed("picture.png").size(), 2u);
}

TEST_F(FolderWindows, AFileChangedOrRemovedSinceTheSearchIsReportedNotHalfCopied) {
  Put("pictures/png-im.png", "a-kept.png");
  Put("pictures/png-netpbm.png", "b-grown.png");
  Put("pictures/jfif-cjpeg.jpg", "c-gone.jpg");
  SearchFolder({});
  ASSERT_EQ(Files->RowCount() > 0, true);
  ASSERT_EQ(RowsNamed("a-kept.png").size(), 1u);
  ASSERT_EQ(RowsNamed("b-grown.png").size(), 1u);
  ASSERT_EQ(RowsNamed("c-gone.jpg").size(), 1u);
  {
    QFile f(Source.path() + "/b-grown.png");
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("more");
  }
  ASSERT_TRUE(QFile::remove(Source.path() + "/c-gone.jpg"));

  QTemporaryDir target;
  ASSERT_TRUE(target.isValid());
  SaveTo(target.path());
  const QStringList log = LogLines();
  EXPECT_TRUE(log.contains(QStringLiteral("File %1/b-grown.png has changed since the search").arg(Source.path())));
  EXPECT_TRUE(log.contains(QStringLiteral("Unable to open %1/c-gone.jpg").arg(Source.path())));
  EXPECT_EQ(QDir(target.path()).entryList(QDir::Files), QStringList{"a-kept.png"});
  EXPECT_EQ(Md5(target.path() + "/a-kept.png"), Md5(Source.path() + "/a-kept.png"));
  // The two that failed keep their ticks for another try.
  EXPECT_TRUE(Files->Row(RowsNamed("b-grown.png")[0]).Checked);
  EXPECT_TRUE(Files->Row(RowsNamed("c-gone.jpg")[0]).Checked);
  EXPECT_FALSE(Files->Row(RowsNamed("a-kept.png")[0]).Checked);
}

}  // namespace

namespace {

TEST_F(FolderWindows, StopDuringTheCountingPassSkipsTheSearchPassAndEveryDrive) {
  Put("pictures/png-im.png", "picture.png");
  Put("pictures/png-netpbm.png", "second.png");
  Map("E", "fat16.img");
  DeletedFiles = true;
  LostFiles = false;
  // Stop is pressed while the first file is counted.
  TFolderSearch& search = *Main->Search->FolderSearch;
  search.mFileScan1.OnFileFound = [&search](const std::string& FileName) {
    if (CountPass) SearchAborted = true;
    search.mFileScan1FileFound(FileName);
  };
  SearchFolder({"E"});
  EXPECT_EQ(Files->RowCount(), 0);
  EXPECT_EQ(search.FilesExamined, 0);
  EXPECT_EQ(FolderFileCount, 0);
  const QStringList log = LogLines();
  EXPECT_FALSE(log.contains("All searches completed."));
  EXPECT_TRUE(log.contains("A total of 0 file(s) were located."));
  EXPECT_FALSE(Searching);
}

}  // namespace
