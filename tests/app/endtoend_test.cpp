// One whole search and save as the user does it: the demo image and the FAT and NTFS fixtures
// mapped as drives, checked in the drive tree, searched through the search action (once through
// the real wizard's pages, otherwise with a wizard that answers OK), every found file ticked and
// saved (with and without rebuilt folders and times), and the saved bytes compared with the
// manifests. A crafted image whose names try to leave the target folder is saved too.
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTimeZone>
#include <algorithm>
#include <cstring>
#include <set>
#include <sys/stat.h>

#include <QPushButton>

#include "app/filedrivers_lv.h"
#include "app/info.h"
#include "app/wizard.h"
#include "platform/codepage.h"
#include "searchharness.h"
#include "support/md5.h"

namespace {

// Seconds since 1970 of a manifest time "2024-03-05 09:02:00" (UTC).
int64_t ManifestSeconds(const std::string& Time) {
  QDateTime t = QDateTime::fromString(QString::fromStdString(Time), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  t.setTimeZone(QTimeZone::utc());
  return t.toSecsSinceEpoch();
}

std::string BaseName(const std::string& Path) { return Path.substr(Path.rfind('/') + 1); }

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

// The name a deleted FAT entry is listed under: a name that fits 8.3 with each part in one case
// (and so has no long name, only the case flags) is its short name with the first character lost.
std::string ListedName(const std::string& Image, const std::string& Name) {
  if (Image.find("ntfs") != std::string::npos) return Name;
  const size_t dot = Name.find('.');
  bool shortOnly = dot != std::string::npos && dot <= 8 && Name.size() - dot - 1 <= 3 &&
                   Name.find('.', dot + 1) == std::string::npos;
  for (unsigned char c : Name)
    if (c >= 0x80 || c == ' ') shortOnly = false;
  for (const std::string& part : {Name.substr(0, dot), Name.substr(dot + 1)}) {
    const bool lower = std::any_of(part.begin(), part.end(), [](unsigned char c) { return std::islower(c); });
    const bool upper = std::any_of(part.begin(), part.end(), [](unsigned char c) { return std::isupper(c); });
    if (lower && upper) shortOnly = false;
  }
  return shortOnly ? "_" + Name.substr(1) : Name;
}

// Deleted files whose bytes read back whole through their entry: the FAT chain of a deleted
// fragmented file is gone, and reused clusters hold another file.
bool ReadsBack(const std::string& Image, const TManifestLine& M) {
  if (M.State != "deleted" || M.Kind != "file") return false;
  if (M.Note.find("reused") != std::string::npos) return false;
  if (Image.find("ntfs") == std::string::npos && M.Note.find("fragmented") != std::string::npos) return false;
  return true;
}

class EndToEnd : public SearchWindows {
protected:
  void SearchAll() {
    Map("D", "demo.img");
    Map("E", "fat16.img");
    Map("F", "ntfs.img");
    CheckDrives({"D", "E", "F"});
    DeletedFiles = true;
    LostFiles = true;
    Main->actSelect->trigger();
  }
  void SaveTo(const QString& Target) {
    TickAll();
    Main->Saver->ChooseFolder = [Target](const QString&) { return Target; };
    Main->actSave->trigger();
  }
  const std::vector<std::string> Images = {"demo", "fat16", "ntfs"};
};

TEST_F(EndToEnd, SearchFindsEveryDeletedFileAndSavedBytesMatchTheManifests) {
  SearchAll();
  const QStringList log = LogLines();
  EXPECT_TRUE(log.contains("All searches completed."));
  EXPECT_TRUE(log.contains(QStringLiteral("A total of %1 file(s) were located.").arg(Main->FilesFound)));
  EXPECT_EQ(Main->DeviceList.size(), 3u);
  EXPECT_GT(Main->FilesFound, 0);
  EXPECT_FALSE(Searching);

  // Every deleted file is listed by name.
  for (const std::string& image : Images)
    for (const TManifestLine& m : ReadManifest(image + ".manifest.txt")) {
      if (m.State != "deleted" || m.Kind != "file") continue;
      EXPECT_FALSE(RowsNamed(ListedName(image, BaseName(m.Path))).empty()) << image << " " << m.Path;
    }
  // Lost pictures of the demo stick are carved under a type name.
  int carved = 0;
  for (int32_t i = 0; i < Files->RowCount(); ++i)
    if (Files->Row(i).Entry->Kind == fkLostCluster) ++carved;
  EXPECT_GT(carved, 0);

  // Saved flat, then with the rebuilt folders and the times.
  for (bool folders : {false, true}) {
    SCOPED_TRACE(folders);
    SaveDirectories = folders;
    SaveDateTimes = folders;
    Main->Saver->Bias = [](int64_t) { return 0; };
    QTemporaryDir target;
    ASSERT_TRUE(target.isValid());
    const int logged = LogLines().size();
    SaveTo(target.path());
    // Files whose first clusters other files took again are saved too, but not as whole files;
    // the rows saved whole lose their ticks.
    const int32_t overwritten = OverwrittenRows();
    EXPECT_GT(overwritten, 0);
    const QStringList report = LogLines().mid(logged);
    EXPECT_FALSE(report.contains(QStringLiteral("ファイルの保存が正常に行われました")));
    EXPECT_TRUE(report.contains(QStringLiteral("%1 file(s) could not be saved whole.").arg(overwritten)));
    for (int32_t i = 0; i < Files->RowCount(); ++i)
      EXPECT_EQ(Files->Row(i).Checked, Overwritten(i)) << WideToUtf8(Files->Row(i).Entry->Name);

    const std::map<std::string, std::string> saved = SavedFiles(target.path());
    EXPECT_EQ(static_cast<int32_t>(saved.size()), Files->RowCount());
    std::set<std::string> md5s;
    for (const auto& [path, md5] : saved) md5s.insert(md5);
    for (const std::string& image : Images)
      for (const TManifestLine& m : ReadManifest(image + ".manifest.txt")) {
        if (!ReadsBack(image, m)) continue;
        EXPECT_TRUE(md5s.count(m.Md5)) << image << " " << m.Path;
      }
    if (folders) {
      // Former folders below the target (without the drive), and the times of the volume.
      ASSERT_TRUE(saved.count("DOCS/_LD.DOC"));
      ASSERT_TRUE(saved.count("Documents/_etter.txt"));
      ASSERT_TRUE(saved.count("Documents/deleted.txt"));
      EXPECT_EQ(saved.at("Documents/deleted.txt"), "34a45f756facd4cb7d646781d3099b15");
      struct stat st{};
      ASSERT_EQ(::stat((target.path() + "/DOCS/_LD.DOC").toUtf8().constData(), &st), 0);
      EXPECT_EQ(st.st_mtime, ManifestSeconds("2024-03-05 09:22:00"));
      ASSERT_EQ(::stat((target.path() + "/Documents/deleted.txt").toUtf8().constData(), &st), 0);
      EXPECT_EQ(st.st_mtime, ManifestSeconds("2024-03-05 11:12:00"));
    }
  }
}

// Whole-disk images as the user copies a card or a disk with `dd`, one mapped to a letter and one
// to a number: the drive page lists their partitions, the search of the checked partitions finds
// every deleted file of each, and the save writes each byte for byte under its name and folder.
// The images are never written.
TEST_F(EndToEnd, ThePartitionsOfWholeDiskImagesAreSearchedAndSavedAsDrives) {
  Map("E", "whole-mbr.img");
  Map("0", "whole-gpt.img");
  const std::string mbr = FixturePath("whole-mbr.img"), gpt = FixturePath("whole-gpt.img");
  const std::string mbrBefore = Md5Hex(ReadWhole(mbr)), gptBefore = Md5Hex(ReadWhole(gpt));
  // The GPT disk's partitions take C: and D:, the MBR disk's E: and F:.
  CheckDrives({"C", "D", "E", "F"});
  DeletedFiles = true;
  LostFiles = false;
  Main->actSelect->trigger();
  EXPECT_TRUE(LogLines().contains("All searches completed."));
  EXPECT_EQ(Main->DeviceList.size(), 4u);
  std::map<std::string, std::string> want;
  for (const auto& r : ReadManifestRows(FixturePath("whole-disks.manifest.txt")))
    if (r[2] == "deleted") want[r[4].substr(1)] = r[6];  // listed as, MD5
  EXPECT_EQ(Files->RowCount(), static_cast<int32_t>(want.size()));
  SaveDirectories = true;
  QTemporaryDir target;
  ASSERT_TRUE(target.isValid());
  SaveTo(target.path());
  EXPECT_EQ(SavedFiles(target.path()), want);
  EXPECT_EQ(Md5Hex(ReadWhole(mbr)), mbrBefore);
  EXPECT_EQ(Md5Hex(ReadWhole(gpt)), gptBefore);
}

TEST_F(EndToEnd, TheTimeZoneBiasMovesLocalFatTimesButNotNtfsTimes) {
  Map("E", "fat16.img");
  Map("F", "ntfs.img");
  CheckDrives({"E", "F"});
  DeletedFiles = true;
  LostFiles = false;
  Main->actSelect->trigger();
  SaveDirectories = true;
  SaveDateTimes = true;
  Main->Saver->Bias = [](int64_t) { return -540; };  // Japan: UTC = local time - 9 hours
  QTemporaryDir target;
  SaveTo(target.path());
  struct stat st{};
  ASSERT_EQ(::stat((target.path() + "/DOCS/_LD.DOC").toUtf8().constData(), &st), 0);
  EXPECT_EQ(st.st_mtime, ManifestSeconds("2024-03-05 09:22:00") - 9 * 3600);
  ASSERT_EQ(::stat((target.path() + "/Documents/deleted.txt").toUtf8().constData(), &st), 0);
  EXPECT_EQ(st.st_mtime, ManifestSeconds("2024-03-05 11:12:00"));
}

// A FAT entry holds the writer's local time: each saved file's times are moved to UTC by the
// offset in force at its own date, whatever the date of the save. A winter and a summer file
// written at 14:30 were written at 13:30 and 12:30 UTC in Berlin, at 19:30 and 18:30 UTC in New
// York, and both at 05:30 UTC in Tokyo, which keeps one offset all year. The zones are given by
// their rules, so that no time-zone database is needed.
TEST_F(EndToEnd, FatTimesMoveByTheOffsetInForceAtTheirOwnDate) {
  Map("S", "seasons/seasons.img");
  CheckDrives({"S"});
  DeletedFiles = true;
  LostFiles = false;
  Main->actSelect->trigger();
  ASSERT_EQ(Files->RowCount(), 2);
  SaveDirectories = false;
  SaveDateTimes = true;
  struct TZone {
    const char* Name;
    const char* Rule;
    int WinterHours, SummerHours;  // ahead of UTC
  };
  const TZone zones[] = {
      {"Europe/Berlin", "CET-1CEST,M3.5.0,M10.5.0/3", 1, 2},
      {"America/New_York", "EST5EDT,M3.2.0,M11.1.0", -5, -4},
      {"Asia/Tokyo", "JST-9", 9, 9},
  };
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  for (const TZone& z : zones) {
    SCOPED_TRACE(z.Name);
    setenv("TZ", z.Rule, 1);
    tzset();
    QTemporaryDir target;
    ASSERT_TRUE(target.isValid());
    SaveTo(target.path());
    int checked = 0;
    for (const auto& m : ReadManifestRows(FixturePath("seasons/seasons.manifest.txt"))) {
      if (m[0] != "deleted") continue;
      SCOPED_TRACE(m[1]);
      const bool summer = m[4].substr(5, 2) == "07";
      const int64_t shift = int64_t{summer ? z.SummerHours : z.WinterHours} * 3600;
      struct stat st{};
      ASSERT_EQ(::stat((target.path() + "/_" + QString::fromStdString(m[1].substr(1))).toUtf8().constData(), &st), 0);
      EXPECT_EQ(st.st_mtime, ManifestSeconds(m[4]) - shift);
      // The entry keeps the last access as a date: that day's midnight, local time.
      EXPECT_EQ(st.st_atime, ManifestSeconds(m[4].substr(0, 10) + " 00:00:00") - shift);
      ++checked;
    }
    EXPECT_EQ(checked, 2);
  }
  if (old) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

TEST_F(EndToEnd, TheWizardStartsTheSearchAsTheUserWalksIt) {
  Map("D", "demo.img");
  TipOnStartup = false;
  auto* types = new TFormFileDrivers(FileDrivers, &Main->DiskandFileImages, Main.get());
  types->hide();
  auto* options = new TFormOptions(types, Main.get());
  auto* wizard = new TFormWizard(Main.get());
  wizard->Main = Main.get();
  wizard->Options = options;
  wizard->SetDrives(Main->FormDrives);
  wizard->SetFileTypes(types);
  // Shown as exec() shows it; then the user: "完全スキャン", Next, ticks D: in the drive tree,
  // Next, "開始".
  Main->Search->ShowWizard = [&] {
    wizard->setModal(true);
    wizard->show();
    wizard->ChooseScanKind(skComplete);
    wizard->btNext->click();
    EXPECT_TRUE(Main->FormDrives->CheckEntry("D:"));
    wizard->btNext->click();
    wizard->btNext->click();
    EXPECT_FALSE(wizard->isVisible());
    return wizard->result();
  };
  Main->actSelect->trigger();
  EXPECT_TRUE(LostFiles);
  EXPECT_TRUE(LogLines().contains("All searches completed."));
  // The demo stick's six deleted files, and the five pictures among them carved again.
  EXPECT_EQ(Main->FilesFound, 11);
  QTemporaryDir target;
  SaveTo(target.path());
  std::set<std::string> md5s;
  for (const auto& [path, md5] : SavedFiles(target.path())) md5s.insert(md5);
  for (const TManifestLine& m : ReadManifest("demo.manifest.txt"))
    if (m.State == "deleted") EXPECT_TRUE(md5s.count(m.Md5)) << m.Path;
}

// Patches the FAT16 fixture: a deleted long name becomes "../../d Long Name Photo.jpg", and a
// long name inside a deleted folder gets backslashes and a control character.
std::vector<uint8_t> CraftedImage() {
  std::vector<uint8_t> img = FixtureBytes("fat16.img");
  auto setChars = [&](size_t Slot, const std::u16string& Chars) {
    static const int offsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    for (size_t i = 0; i < Chars.size() && i < 13; ++i) {
      img[Slot + offsets[i]] = static_cast<uint8_t>(Chars[i] & 0xFF);
      img[Slot + offsets[i] + 1] = static_cast<uint8_t>(Chars[i] >> 8);
    }
  };
  auto find = [&](const std::string& Bytes) {
    auto it = std::search(img.begin(), img.end(), Bytes.begin(), Bytes.end());
    return it == img.end() ? std::string::npos : static_cast<size_t>(it - img.begin());
  };
  const std::u16string del = u"Delet";
  size_t p = find(std::string(reinterpret_cast<const char*>(del.data()), del.size() * 2));
  if (p != std::string::npos) setChars(p - 1, u"../../");
  const std::u16string inner = u"Inner";
  p = find(std::string(reinterpret_cast<const char*>(inner.data()), inner.size() * 2));
  if (p != std::string::npos) setChars(p - 1, u"..\\..\\\x01");
  return img;
}

TEST_F(EndToEnd, HostileNamesFromACraftedImageStayInsideTheTarget) {
  MapDriveMemory("G", CraftedImage(), DRIVE_FIXED);
  CheckDrives({"G"});
  DeletedFiles = true;
  LostFiles = false;
  Main->actSelect->trigger();
  ASSERT_FALSE(RowsNamed("../../d Long Name Photo.jpg").empty());

  QTemporaryDir outer;
  const QString target = outer.path() + "/target";
  ASSERT_TRUE(QDir().mkpath(target));
  for (bool folders : {false, true}) {
    SaveDirectories = folders;
    SaveTo(target);
  }
  // Nothing but the target itself beside it; every name inside is one cleaned component.
  EXPECT_EQ(QDir(outer.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList{"target"});
  const std::map<std::string, std::string> saved = SavedFiles(target);
  EXPECT_TRUE(saved.count(".._.._d Long Name Photo.jpg"));
  EXPECT_TRUE(saved.count(".._..__ong Name.dat"));
  EXPECT_TRUE(saved.count("_LDDIR/.._..__ong Name.dat"));
  for (const auto& [path, md5] : saved)
    for (const QString& part : QString::fromStdString(path).split('/')) {
      EXPECT_NE(part, "..") << path;
      EXPECT_FALSE(part.contains('\\')) << path;
      for (QChar c : part) EXPECT_GE(c.unicode(), 0x20) << path;
    }
  // The saved bytes are still the file's.
  EXPECT_EQ(saved.at(".._.._d Long Name Photo.jpg"), "343f06103bdc18751fc5216f9f84e1ee");
}

}  // namespace
