// The deleted-file search of an NTFS volume that ntfs-3g wrote with a compressed folder, and with
// files written only up to their initialised size, through the program's windows: every file is
// listed with its size, typed from the bytes NTFS reads for it, previewed as its text and saved
// byte for byte; an encrypted file is saved as the disk holds it and the save says that it stays
// encrypted; a compressed unit that no longer decompresses makes the save call the file damaged.
#include <QDir>
#include <QPlainTextEdit>
#include <QTreeView>
#include <sys/wait.h>

#include <cstdlib>

#include "app/files_lv.h"
#include "app/flows/files/readfile.h"
#include "app/preview.h"
#include "recognition/filedrivers.h"
#include "searchharness.h"
#include "support/md5.h"
#include "volume/ntfs.h"
#include "volume/stream.h"

namespace {

constexpr char Image[] = "compressed/ntfs-compressed.img";
constexpr char Manifest[] = "compressed/ntfs-compressed.manifest.txt";

// One file of the volume's manifest.
struct TVolumeFile {
  std::string State, Path, Md5, Note, Runs;
  int64_t Size, Record;
  std::string Name() const { return Path.substr(Path.rfind('/') + 1); }
};

std::vector<TVolumeFile> VolumeFiles(const std::string& ManifestPath = FixturePath(Manifest)) {
  std::vector<TVolumeFile> out;
  for (const auto& f : ReadManifestRows(ManifestPath))
    out.push_back({f[0], f[1], f[3], f[6], f[7], std::stoll(f[2]), std::stoll(f[4])});
  return out;
}

class CompressedVolume : public SearchWindows {
protected:
  void SetUp() override {
    SearchWindows::SetUp();
    for (int32_t i = 1; i <= FileDrivers->Count(); ++i)
      if (FileDrivers->Driver(i)->Listed) FileDrivers->Driver(i)->Info.Selected = true;
    Main->FormPreview = new TFormPreview(Main.get());
    Main->ConnectPreview();
    DeletedFiles = true;
    LostFiles = false;
    SaveDirectories = true;
    RenameExtension = false;  // every file under its own name
    ASSERT_TRUE(Target.isValid());
    Main->Saver->ChooseFolder = [this](const QString&) { return Target.path(); };
    Main->Saver->Bias = [](int64_t) { return 0; };
  }
  void Search(const std::string& Path) {
    MapDrive("D", Path, DRIVE_FIXED);
    CheckDrives({"D"});
    Main->actSelect->trigger();
  }
  int32_t Row(const std::string& Name) {
    const auto rows = RowsNamed(Name);
    EXPECT_EQ(rows.size(), 1u) << Name;
    return rows.empty() ? -1 : rows[0];
  }
  void Focus(int32_t Row) {
    Files->ShowAllFiles();
    auto* model = static_cast<TFileListModel*>(Files->vstFiles->model());
    Files->vstFiles->setCurrentIndex(model->IndexOfRow(Row));
    ASSERT_EQ(Files->FocusedRow(), Row);
  }
  std::string Saved(const std::string& Path) const {
    return Md5Hex(ReadWhole(Target.path().toStdString() + Path));
  }
  QStringList Boxes() const { return Fx.Calls.filter(QStringLiteral("box:")); }
  // Searches the volume image at ImagePath and checks every deleted file its manifest lists:
  // listed with its size, typed from its bytes as NTFS reads them, previewed as its text, saved
  // byte for byte (the encrypted one as the disk holds it, said to stay encrypted, its tick kept).
  void CheckDeletedFiles(const std::string& ImagePath, const std::string& ManifestPath) {
    Search(ImagePath);
    int deleted = 0;
    for (const TVolumeFile& f : VolumeFiles(ManifestPath)) {
      if (f.State != "deleted") continue;
      SCOPED_TRACE(f.Path);
      ++deleted;
      const int32_t row = Row(f.Name());
      ASSERT_GE(row, 0);
      const TFileEntry& e = *Files->Row(row).Entry;
      // The listed size is the file's, whatever its clusters hold.
      EXPECT_EQ(e.Size, f.Size);
      // Typed from its decompressed bytes: a text is a text (the file of zeros is no type).
      TDriverInformation info;
      if (f.Name() != "zeroinit.bin") {
        ASSERT_GT(e.DriverIndex, 0);
        FileDrivers->GetInfo(e.DriverIndex, e.SubDriverIndex, info);
        EXPECT_EQ(info.Extension, "txt");
      } else {
        EXPECT_EQ(e.DriverIndex, 0);
      }
      Files->RowChecked(row, true);
    }
    EXPECT_EQ(deleted, 9);
    EXPECT_EQ(Files->RowCount(), deleted);

    // The preview shows each text as it was written.
    const std::pair<const char*, const char*> texts[] = {
        {"report.txt", "report, part 000: "},
        {"big.txt", "big, unit 000, block 00\r\n"},
        {"note.txt", "note, part 000: "},
        {"holes.txt", "holes head, unit 000, block 00\r\n"},
        {"partial.txt", "partial, unit 000, block 00\r\n"},
        {"mixed.bin", "mixed 0, unit 000, block 00\r\n"},
    };
    for (const auto& [name, start] : texts) {
      SCOPED_TRACE(name);
      Focus(Row(name));
      const QString shown = Main->FormPreview->MemoTextView->toPlainText();
      EXPECT_TRUE(shown.startsWith(QString::fromLatin1(start).remove('\r'))) << shown.left(80).toStdString();
      EXPECT_EQ(Main->PreviewStream->Size(), Files->Row(Row(name)).Entry->Size);
    }

    // Saved byte for byte; the encrypted file as the disk holds it, and the save says it stays
    // encrypted and keeps its tick.
    Main->actSave->trigger();
    for (const TVolumeFile& f : VolumeFiles(ManifestPath)) {
      if (f.State != "deleted") continue;
      SCOPED_TRACE(f.Path);
      EXPECT_EQ(Saved(f.Path), f.Md5);
      EXPECT_EQ(Files->Row(Row(f.Name())).Checked, f.Name() == "secret.txt");
    }
    EXPECT_TRUE(LogLines().contains(
        QStringLiteral("File %1/secret.txt stays encrypted: its data was saved as the disk holds it, readable only "
                       "with its owner's key")
            .arg(Target.path())))
        << LogLines().join('\n').toStdString();
    EXPECT_EQ(LogLines().filter("Damaged file").size(), 0);
    ASSERT_EQ(Boxes().size(), 1) << Fx.Calls.join('\n').toStdString();
    EXPECT_TRUE(Boxes()[0].contains(QString::fromUtf8("1 個のファイルを完全には保存できませんでした")));
  }
  QTemporaryDir Target;
};

TEST_F(CompressedVolume, DeletedFilesComeBackAsNtfsReadsThem) {
  CheckDeletedFiles(FixturePath(Image), FixturePath(Manifest));
}

// The volume made afresh by its script through an ntfs-3g mount (root and FUSE; skipped where
// no such mount can be made) reads as its new manifest says, as the committed one does.
TEST_F(CompressedVolume, MadeAfreshItReadsAsItsManifestSays) {
  const std::string made = Dir.filePath("made").toStdString();
  const int rc = std::system(("bash '" + FixturePath("compressed/make-compressed.sh") + "' '" + made +
                              "' > '" + made + ".log' 2>&1").c_str());
  if (WIFEXITED(rc) && WEXITSTATUS(rc) == 77) GTEST_SKIP() << "no FUSE mount can be made here";
  const std::vector<uint8_t> log = ReadWhole(made + ".log");
  ASSERT_EQ(rc, 0) << std::string(log.begin(), log.end());
  ASSERT_EQ(std::system(("gzip -dc '" + made + "/ntfs-compressed.img.gz' > '" + made + "/ntfs-compressed.img'").c_str()), 0);
  CheckDeletedFiles(made + "/ntfs-compressed.img", made + "/ntfs-compressed.manifest.txt");
}

// A compressed unit whose chunks were overwritten: the units before and after it decompress,
// the file keeps its size, and the save calls it damaged (a failed save's box) and keeps its tick.
TEST_F(CompressedVolume, AUnitThatNoLongerDecompressesIsSavedAsFarAsItGoesAndCalledDamaged) {
  std::vector<unsigned char> bytes = FixtureBytes(Image);
  ASSERT_FALSE(bytes.empty());
  TVolumeFile report;
  for (const TVolumeFile& f : VolumeFiles())
    if (f.Path == "/Comp/report.txt") report = f;
  // The cluster that starts the second unit: the third run (after the first unit's hole).
  std::string runs = report.Runs;
  for (int i = 0; i < 2; ++i) runs = runs.substr(runs.find(';') + 1);
  const int64_t cluster = std::stoll(runs.substr(0, runs.find('+')));
  // Its first chunk now starts with a reference to nothing.
  const unsigned char damage[] = {0x02, 0xB0, 0x01, 0x00, 0x00};
  std::copy(std::begin(damage), std::end(damage), bytes.begin() + cluster * 4096);
  const std::string path = Dir.filePath("damaged.img").toStdString();
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // The file as the volume held it before, read as the search reads it.
  std::vector<uint8_t> intact;
  {
    MapDrive("E", FixturePath(Image), DRIVE_FIXED);
    TNTFS volume;
    volume.Disk->Open("E");
    ASSERT_TRUE(volume.Initialise());
    TFileEntry e;
    ASSERT_TRUE(volume.ReadMFTEntry(e, report.Record));
    e.FileSystem = &volume;
    TMemoryStream m;
    ASSERT_TRUE(ReadGenericFile(e, m));
    intact = m.Bytes();
    ASSERT_EQ(Md5Hex(intact), report.Md5);
  }
  Search(path);
  const int32_t row = Row("report.txt");
  ASSERT_GE(row, 0);
  Files->RowChecked(row, true);
  Main->actSave->trigger();
  const std::vector<uint8_t> saved = ReadWhole(Target.path().toStdString() + "/Comp/report.txt");
  ASSERT_EQ(static_cast<int64_t>(saved.size()), report.Size);
  // The units before and after as they were written; the damaged one holds zeros where its
  // first chunk was.
  const auto unit = [](const std::vector<uint8_t>& B, size_t From, size_t To) {
    return std::vector<uint8_t>(B.begin() + From, B.begin() + std::min(To, B.size()));
  };
  EXPECT_EQ(unit(saved, 0, 65536), unit(intact, 0, 65536));
  EXPECT_EQ(unit(saved, 65536, 65536 + 4096), std::vector<uint8_t>(4096, 0));
  EXPECT_EQ(unit(saved, 2 * 65536, saved.size()), unit(intact, 2 * 65536, intact.size()));
  EXPECT_TRUE(LogLines().contains(
      QStringLiteral("Damaged file %1/Comp/report.txt: part of its compressed data does not decompress; what "
                     "decompressed was saved")
          .arg(Target.path())))
      << LogLines().join('\n').toStdString();
  EXPECT_TRUE(Files->Row(row).Checked);
  ASSERT_EQ(Boxes().size(), 1);
  EXPECT_TRUE(Boxes()[0].contains(QString::fromUtf8("1 個のファイルを完全には保存できませんでした")));
}

}  // namespace
