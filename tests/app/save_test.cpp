// Saving: the name scheme and the cleaning of names read off a disk, the device test of the
// target (searched disks, their partitions, device-mapper layers and loop-mounted images), and the
// save flow: refusals before anything is made on the target, failed and stopped reads, names that
// exist or are links, MFT-record entries, the save dialog mode, and files found in folders
// (FIFOs never opened, never copied onto themselves, times moved by the bias).
#include <QLabel>
#include <QAction>
#include <QDir>
#include <QDirIterator>
#include <stdexcept>
#include <QFile>
#include <QTemporaryDir>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <map>
#include <set>

#include "app/flows/files/readfile.h"
#include "recognition/filedrivers.h"
#include "searchharness.h"
#include "support/md5.h"
#include "volume/stream.h"

namespace {

TFileEntry Entry(const std::u16string& Name, const std::u16string& Ext, uint8_t Kind, bool Matches) {
  TFileEntry e;
  e.Name = Name;
  e.Extension = Ext;
  e.Kind = Kind;
  e.ExtensionMatches = Matches;
  return e;
}

void WriteFile(const QString& Path, const QByteArray& Bytes) {
  QFile f(Path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  ASSERT_EQ(f.write(Bytes), Bytes.size());
}

TEST(SaveNames, CleanComponent) {
  struct TCase { std::u16string In; std::string Out; };
  const TCase cases[] = {
      {u"report.doc", "report.doc"}, {u"", "_"}, {u".", "_"}, {u"..", "__"}, {u"...", "..."},
      {u"./", "._"}, {u"a/b", "a_b"}, {u"a\\b", "a_b"}, {u"../../etc/passwd", ".._.._etc_passwd"},
      {std::u16string(u"x\0y", 3), "x_y"}, {u"tab\there", "tab_here"}, {u"del\x7f", "del_"},
      {u"写真.jpg", "写真.jpg"},
  };
  for (const TCase& c : cases) EXPECT_EQ(CleanComponent(c.In), c.Out);
  // At most 255 bytes, never a split character.
  const std::string longName = CleanComponent(std::u16string(200, u'写'));
  EXPECT_LE(longName.size(), 255u);
  EXPECT_EQ(longName.size() % 3, 0u);
  EXPECT_TRUE(QString::fromStdString(longName).toStdString() == longName);
}

// The cleaned names of a folder path's folders: the folders a file is saved below, before any
// of them meets a name taken on the target.
std::vector<std::string> Cleaned(const std::vector<std::u16string>& Names) {
  std::vector<std::string> out;
  for (const std::u16string& name : Names) out.push_back(CleanComponent(name));
  return out;
}

// A volume's folder path is split where its reader joined the names ("\\"): a "/" is part of a
// name. The path of a file found in a searched folder is this system's own, split at "/".
TEST(SaveNames, FolderComponentsWithoutTheDrive) {
  using V = std::vector<std::string>;
  struct TCase { std::u16string In; uint8_t Kind; V Out; };
  const TCase cases[] = {
      {u"C:\\", fkDeleted, {}}, {u"C:", fkDeleted, {}}, {u"", fkDeleted, {}},
      {u"C:\\Users\\Old", fkDeleted, {"Users", "Old"}}, {u"C:\\Users\\Old\\", fkDeleted, {"Users", "Old"}},
      {u"D:\\[DIR00001234]\\", fkLostCluster, {"[DIR00001234]"}},
      {u"C:\\..\\..\\etc", fkDeleted, {"__", "__", "etc"}}, {u"C:\\.\\x", fkDeleted, {"_", "x"}},
      {u"C:\\a/../b", fkDeleted, {"a_.._b"}}, {u"C:\\./\\e/f", fkDeleted, {"._", "e_f"}},
      {u"0:\\x", fkDeleted, {"x"}}, {std::u16string(u"C:\\a\x01\\b", 7), fkDeleted, {"a_", "b"}},
      {u"/home/user/Docs/", fkInFolder, {"home", "user", "Docs"}},
      {u"/home/a\\b/..x/", fkInFolder, {"home", "a_b", "..x"}},
  };
  for (const TCase& c : cases) {
    TFileEntry e;
    e.Folder = c.In;
    e.Kind = c.Kind;
    EXPECT_EQ(Cleaned(FolderNames(e)), c.Out) << QString::fromStdU16String(c.In).toStdString();
    if (c.Kind != fkInFolder) EXPECT_EQ(Cleaned(FolderNames(c.In)), c.Out);
  }
}

TEST(SaveNames, FirstAndNumberedNames) {
  struct TCase { TFileEntry E; bool Rename; std::string Out; };
  const TCase cases[] = {
      {Entry(u"report.txt", u"doc", fkDeleted, false), true, "report_txt.doc"},
      {Entry(u"report.txt", u"doc", fkDeleted, false), false, "report.txt"},
      {Entry(u"report.doc", u"doc", fkDeleted, true), true, "report.doc"},
      {Entry(u"page.htm", u"html", fkInFolder, false), true, "page_htm.html"},
      {Entry(u"00001234.jpg", u"jpg", fkLostCluster, true), false, "00001234_jpg.jpg"},
      {Entry(u"Recovered_JPEG_1", u"jpg", fkLostSector, true), true, "Recovered_JPEG_1.jpg"},
      {Entry(u"noext", u"", fkLostCluster, true), true, "noext"},
      {Entry(u"../x", u"jpg", fkLostCluster, true), true, "___x.jpg"},
      {Entry(u"a.b", u"j/pg", fkLostCluster, true), true, "a_b.j_pg"},
      // Names no file may have are named as lost files are, with the type's extension.
      {Entry(u"..", u"jpg", fkDeleted, true), false, "__.jpg"},
      {Entry(u"..", u"", fkDeleted, true), true, "__"},
      {Entry(u".", u"txt", fkInFolder, true), false, "_.txt"},
      {Entry(u"", u"txt", fkDeleted, true), false, "_.txt"},
      // Names a file may have stay as they are.
      {Entry(u"./", u"/", fkDeleted, true), false, "._"},
      {Entry(u"...", u"", fkDeleted, true), false, "..."},
      {Entry(u"a/b", u"", fkDeleted, true), false, "a_b"},
  };
  for (const TCase& c : cases) EXPECT_EQ(SaveName(c.E, c.Rename), c.Out);
  EXPECT_EQ(NumberedName(u"report.doc", u"doc", 1), "report_doc_1.doc");
  EXPECT_EQ(NumberedName(u"report.doc", u"doc", 2), "report_doc_2.doc");
  EXPECT_EQ(NumberedName(u"a/b", u"", 3), "a_b_3");
  // A long name keeps its number and extension.
  const std::string n = NumberedName(std::u16string(300, u'a'), u"jpg", 12);
  EXPECT_LE(n.size(), 255u);
  EXPECT_EQ(n.substr(n.size() - 7), "_12.jpg");
}

// The folders of one save below its target: each folder of the volume gets one, found again for
// its later files; a cleaned name that meets a file, a link, a FIFO or a folder made for another
// folder of the volume gets the next numbered name; a folder the target holds is joined. What
// Missing counts before is what the target lacks.
TEST(SaveFolders, EachFolderOfTheVolumeGetsOneOfItsOwn) {
  QTemporaryDir target, outside;
  ASSERT_TRUE(target.isValid() && outside.isValid());
  const QString t = target.path();
  WriteFile(t + "/Same", "mine");
  ASSERT_TRUE(QFile::link(outside.path(), t + "/Link"));
  ASSERT_TRUE(QDir().mkdir(t + "/Kept"));
  ASSERT_EQ(::mkfifo((t + "/Pipe").toUtf8().constData(), 0600), 0);
  const int fd = ::open(t.toUtf8().constData(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);

  struct TCase { std::vector<std::u16string> Names; std::string Made; int64_t Missing; };
  const TCase cases[] = {
      {{u"Users", u"Old"}, "Users/Old", 2},
      {{u".."}, "__", 1},
      {{u"__"}, "___1", 1},            // meets the folder made for ".."
      {{u".."}, "__", 0},              // found again
      {{u"."}, "_", 1},
      {{u"_"}, "__1", 1},
      {{u"Same"}, "Same_1", 1},        // a file of the target
      {{u"Link"}, "Link_1", 1},        // a link is never followed
      {{u"Pipe"}, "Pipe_1", 1},
      {{u"Kept", u"x.y"}, "Kept/x.y", 1},
      {{u"Users", u"..", u"."}, "Users/__/_", 2},
      {{u"a/b"}, "a_b", 1},
      {{u"a_b"}, "a_b_1", 1},
      {{u"a:b"}, "a_b_2", 1},
      {{u"Users", u"Old"}, "Users/Old", 0},
  };
  TSaveFolders counting(fd);
  for (const TCase& c : cases) EXPECT_EQ(counting.Missing(c.Names), c.Missing) << c.Made;
  TSaveFolders folders(fd);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Made);
    std::string made;
    const int dir = folders.Open(c.Names, made);
    ASSERT_GE(dir, 0);
    EXPECT_EQ(made, c.Made);
    struct stat opened{}, there{};
    ASSERT_EQ(::fstat(dir, &opened), 0);
    ASSERT_EQ(::lstat((t + "/" + QString::fromStdString(made)).toUtf8().constData(), &there), 0);
    EXPECT_TRUE(S_ISDIR(there.st_mode));
    EXPECT_EQ(opened.st_ino, there.st_ino);
    ::close(dir);
  }
  ::close(fd);
  EXPECT_TRUE(QDir(outside.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
  QFile kept(t + "/Same");
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), "mine");
  EXPECT_EQ(QDir(t).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name),
            (QStringList{"Kept", "Link", "Link_1", "Pipe", "Pipe_1", "Same", "Same_1", "Users", "_", "__",
                         "__1", "___1", "a_b", "a_b_1", "a_b_2"}));
}

// A /sys/dev/block of our own: a disk 8:0 with partitions 8:1 and 8:2, a device-mapper device
// 253:0 on 8:2, and a loop device 7:0 over an image file.
class DeviceTree : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(Dir.isValid());
    const QString root = Dir.path();
    Image = root + "/disk.img";
    QFile f(Image);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.close();
    MakeDevice("devices/sda", "8:0");
    MakeDevice("devices/sda/sda1", "8:1", true);
    MakeDevice("devices/sda/sda2", "8:2", true);
    MakeDevice("devices/dm-0", "253:0");
    QDir().mkpath(root + "/devices/dm-0/slaves");
    QFile::link("../../sda/sda2", root + "/devices/dm-0/slaves/sda2");
    MakeDevice("devices/loop0", "7:0");
    QDir().mkpath(root + "/devices/loop0/loop");
    Write("devices/loop0/loop/backing_file", Image + "\n");
    QDir().mkpath(root + "/dev/block");
    for (auto [key, target] : std::vector<std::pair<QString, QString>>{
             {"8:0", "sda"}, {"8:1", "sda/sda1"}, {"8:2", "sda/sda2"}, {"253:0", "dm-0"}, {"7:0", "loop0"}})
      QFile::link("../../devices/" + target, root + "/dev/block/" + key);
    SetSysDevBlockDir((root + "/dev/block").toStdString());
  }
  void TearDown() override {
    SetSysDevBlockDir("");
    SetMountInfoFile("");
  }

  void Write(const QString& Rel, const QString& Text) {
    QFile f(Dir.path() + "/" + Rel);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(Text.toUtf8());
  }
  void MakeDevice(const QString& Rel, const QString& Dev, bool Partition = false) {
    QDir().mkpath(Dir.path() + "/" + Rel);
    Write(Rel + "/dev", Dev + "\n");
    if (Partition) Write(Rel + "/partition", "1\n");
  }

  QTemporaryDir Dir;
  QString Image;
};

TEST_F(DeviceTree, ATargetOnASearchedSourceIsRecognised) {
  struct stat img{};
  ASSERT_EQ(::stat(Image.toUtf8().constData(), &img), 0);
  struct TCase { std::set<dev_t> Searched; bool SearchedImage; dev_t Target; bool Refused; };
  const TCase cases[] = {
      {{makedev(8, 0)}, false, makedev(8, 1), true},     // partition of a searched disk
      {{makedev(8, 0)}, false, makedev(8, 0), true},     // the searched disk itself
      {{makedev(8, 1)}, false, makedev(8, 2), false},    // another partition
      {{makedev(8, 1)}, false, makedev(8, 1), true},     // the searched partition
      {{makedev(8, 2)}, false, makedev(253, 0), true},   // a layer on the searched partition
      {{makedev(8, 0)}, false, makedev(253, 0), true},   // ... and so on the searched disk
      {{}, true, makedev(7, 0), true},                   // the loop device of a searched image
      {{}, true, makedev(8, 1), false},
      {{}, false, makedev(8, 1), false},                 // nothing searched on a device
      {{makedev(9, 9)}, false, makedev(1, 1), false},    // unknown devices
  };
  for (const TCase& c : cases) {
    TSourceIdentity s;
    s.Devices = c.Searched;
    if (c.SearchedImage) s.Files.insert({img.st_dev, img.st_ino});
    EXPECT_EQ(OnSearchedSource(c.Target, s), c.Refused) << major(c.Target) << ":" << minor(c.Target);
  }
}

// btrfs and FUSE file systems (ntfs-3g) give their files device numbers such as 0:45 that name
// no block device: the mount table says what they stand on.
TEST_F(DeviceTree, AMountWithoutABlockDeviceOfItsOwnIsTracedThroughTheMountTable) {
  const QString spaced = Dir.path() + "/my disk.img";
  QFile f(spaced);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("x");
  f.close();
  QString escaped = spaced;
  escaped.replace(" ", "\\040");
  Write("mountinfo", "36 25 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                     "61 36 0:45 / /media/win rw,relatime shared:30 - fuseblk " + escaped + " rw,user_id=0\n"
                     "62 36 0:46 / /mnt/other rw - fuseblk " + Image + " rw\n"
                     "63 36 0:47 / /tmp rw - tmpfs tmpfs rw\n");
  SetMountInfoFile((Dir.path() + "/mountinfo").toStdString());
  struct stat img{};
  ASSERT_EQ(::stat(spaced.toUtf8().constData(), &img), 0);
  TSourceIdentity s;
  s.Files.insert({img.st_dev, img.st_ino});
  EXPECT_TRUE(OnSearchedSource(makedev(0, 45), s));
  EXPECT_FALSE(OnSearchedSource(makedev(0, 46), s));
  EXPECT_FALSE(OnSearchedSource(makedev(0, 47), s));
  EXPECT_FALSE(OnSearchedSource(makedev(0, 48), s));
}

TEST_F(DeviceTree, SourcesOfMappedDrives) {
  UseMappedDrivesOnly();
  MapDrive("C", Image.toStdString(), DRIVE_FIXED);
  MapDriveMemory("D", std::vector<uint8_t>(512), DRIVE_FIXED);
  const TSourceIdentity s = SourceIdentities({"C:", "D:", "Q:"});
  EXPECT_TRUE(s.Devices.empty());
  struct stat img{};
  ASSERT_EQ(::stat(Image.toUtf8().constData(), &img), 0);
  EXPECT_EQ(s.Files, (std::set<std::pair<dev_t, ino_t>>{{img.st_dev, img.st_ino}}));
  ClearDriveMappings();
}

// The save flow over the FAT12 fixture's deleted files.
class Saving : public SearchWindows {
protected:
  void SetUp() override {
    SearchWindows::SetUp();
    SearchDeleted("fat12.img");
    ASSERT_GT(Files->RowCount(), 3);
  }
  // Lists the deleted files of Image, to be saved into Target.
  void SearchDeleted(const std::string& Image) {
    Map("C", Image);
    CheckDrives({"C"});
    DeletedFiles = true;
    LostFiles = false;
    Main->actSelect->trigger();
    ASSERT_TRUE(Target.isValid());
    Main->Saver->ChooseFolder = [this](const QString&) { return Target.path(); };
    Main->Saver->Bias = [](int64_t) { return 0; };
  }
  int Ticked() const {
    int n = 0;
    for (int32_t i = 0; i < Files->RowCount(); ++i) n += Files->Row(i).Checked;
    return n;
  }
  QStringList TargetEntries(const QString& Sub = QString()) const {
    return QDir(Target.path() + Sub).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
  }
  int32_t Row(const std::string& Name) {
    auto rows = RowsNamed(Name);
    return rows.empty() ? -1 : rows[0];
  }
  QTemporaryDir Target;
};

TEST_F(Saving, NothingTickedSaysSo) {
  Main->actSave->trigger();
  EXPECT_TRUE(Fx.Calls.contains(QStringLiteral(
      "box:保存するファイルが何も選択されていません。復活したいファイルのチェックボックスにチェックをつけてください。")));
  EXPECT_TRUE(TargetEntries().isEmpty());
}

TEST_F(Saving, AFailedReadLeavesNoFileLogsAndKeepsTheTick) {
  TickAll();
  Main->Saver->ReadFile = [](const TFileEntry&, TStream& S) {
    S.Write("partial", 7);
    return false;
  };
  Main->actSave->trigger();
  EXPECT_TRUE(TargetEntries().isEmpty());
  EXPECT_EQ(Ticked(), Files->RowCount());
  EXPECT_EQ(LogLines().filter("Unable to save " + Target.path() + "/").size(), Files->RowCount());
  EXPECT_TRUE(LogLines().filter("Finished saving").isEmpty());
  // No success is claimed; how many failed is logged and told.
  EXPECT_FALSE(LogLines().contains(QStringLiteral("ファイルの保存が正常に行われました")));
  EXPECT_TRUE(LogLines().contains(QStringLiteral("%1 file(s) could not be saved whole.").arg(Files->RowCount())));
  EXPECT_TRUE(Fx.Calls.contains(
      QStringLiteral("box:%1 個のファイルを完全には保存できませんでした。詳しくはイベントログをご覧ください。").arg(Files->RowCount())));
}

// One file that cannot be written among good ones: the others are saved, the one is counted.
TEST_F(Saving, SomeFilesFailedIsNoSuccess) {
  TickWhole();
  const int ticked = Ticked();
  int calls = 0;
  Main->Saver->ReadFile = [&](const TFileEntry& E, TStream& S) {
    return ++calls == 2 ? false : ReadGenericFile(E, S);
  };
  Main->actSave->trigger();
  EXPECT_EQ(TargetEntries().size(), ticked - 1);
  EXPECT_EQ(Ticked(), 1);
  EXPECT_FALSE(LogLines().contains(QStringLiteral("ファイルの保存が正常に行われました")));
  EXPECT_TRUE(LogLines().contains(QStringLiteral("1 file(s) could not be saved whole.")));
}

// An exception out of the save loop still gives the cursor, the flags and the buttons back.
TEST_F(Saving, AnExceptionEndsTheSaveCleanly) {
  TickAll();
  Main->Saver->ReadFile = [](const TFileEntry&, TStream&) -> bool { throw std::runtime_error("bus error"); };
  Main->Saver->ChooseFolder = [](const QString&) -> QString { throw std::runtime_error("dialog gone"); };
  Main->actSave->trigger();
  EXPECT_TRUE(Fx.Calls.contains(QStringLiteral("box:dialog gone")));
  EXPECT_FALSE(::Saving);
  EXPECT_FALSE(Searching);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_TRUE(Main->actSave->isEnabled());
  EXPECT_TRUE(Main->actSelect->isEnabled());
  EXPECT_FALSE(Main->Saver->FormSave->isVisible());
}

TEST_F(Saving, AStoppedReadLeavesNoPartialFileAndKeepsTheTick) {
  TickAll();
  int calls = 0;
  Main->Saver->ReadFile = [&](const TFileEntry& E, TStream& S) {
    ++calls;
    S.Write("part", 4);
    SearchAborted = true;  // the Cancel button, pressed while the file is read
    return true;
  };
  Main->actSave->trigger();
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(TargetEntries().isEmpty());
  EXPECT_EQ(Ticked(), Files->RowCount());
  EXPECT_FALSE(LogLines().contains(QStringLiteral("ファイルの保存が正常に行われました")));
  EXPECT_FALSE(SearchAborted);
}

TEST_F(Saving, TheCancelButtonAsksAndStops) {
  Fx.Answers = {IDNO};
  Main->Saver->FormSave->BitBtn1Click();
  EXPECT_FALSE(SearchAborted);
  Fx.Answers = {IDYES};
  Main->Saver->FormSave->BitBtn1Click();
  EXPECT_TRUE(SearchAborted);
  EXPECT_TRUE(LogLines().contains("Saving of files aborted by user."));
  SearchAborted = false;
}

TEST_F(Saving, ATargetOnTheSearchedImageIsRefusedBeforeAnythingIsMade) {
  // The target's own device stands, in a tree of our own, on a loop device over the searched
  // image.
  QTemporaryDir sys;
  struct stat st{};
  ASSERT_EQ(::stat(Target.path().toUtf8().constData(), &st), 0);
  const QString key = QStringLiteral("%1:%2").arg(major(st.st_dev)).arg(minor(st.st_dev));
  QDir().mkpath(sys.path() + "/devices/loop9/loop");
  QDir().mkpath(sys.path() + "/block");
  QFile f(sys.path() + "/devices/loop9/loop/backing_file");
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(QByteArray::fromStdString(FixturePath("fat12.img")));
  f.close();
  QFile::link("../devices/loop9", sys.path() + "/block/" + key);
  SetSysDevBlockDir((sys.path() + "/block").toStdString());
  ASSERT_EQ(Main->ForbiddenDrives, QStringList{"C:"});

  SaveDirectories = true;
  TickAll();
  Main->actSave->trigger();
  SetSysDevBlockDir("");
  EXPECT_TRUE(Fx.Calls.filter("box:復活したファイルを復活元と同じディスクドライブへ保存しようとしています").size() == 1);
  EXPECT_TRUE(TargetEntries().isEmpty());
  EXPECT_EQ(Ticked(), Files->RowCount());
  EXPECT_TRUE(LogLines().contains("Search aborted by user."));
  // The same target is fine once the image is not behind it.
  Main->actSave->trigger();
  EXPECT_FALSE(TargetEntries().isEmpty());
}

// The searched image mounted through FUSE (ntfs-3g, fuseblk) with the target inside that mount.
TEST_F(Saving, ATargetOnAFuseMountOfTheSearchedImageIsRefused) {
  QTemporaryDir sys;
  struct stat st{};
  ASSERT_EQ(::stat(Target.path().toUtf8().constData(), &st), 0);
  QFile table(sys.path() + "/mountinfo");
  ASSERT_TRUE(table.open(QIODevice::WriteOnly));
  table.write(QStringLiteral("61 36 %1:%2 / %3 rw,nosuid shared:30 - fuseblk %4 rw,user_id=0\n")
                  .arg(major(st.st_dev)).arg(minor(st.st_dev)).arg(Target.path(),
                       QString::fromStdString(FixturePath("fat12.img"))).toUtf8());
  table.close();
  SetSysDevBlockDir(sys.path().toStdString());  // no block device behind the target
  SetMountInfoFile((sys.path() + "/mountinfo").toStdString());
  SaveDirectories = true;
  TickAll();
  Main->actSave->trigger();
  SetSysDevBlockDir("");
  SetMountInfoFile("");
  EXPECT_EQ(Fx.Calls.filter("box:復活したファイルを復活元と同じディスクドライブへ保存しようとしています").size(), 1);
  EXPECT_TRUE(TargetEntries().isEmpty());
  EXPECT_EQ(Ticked(), Files->RowCount());
}

TEST_F(Saving, NetworkTargetsAndTargetsWithoutRoomAreRefusedBeforeFoldersAreMade) {
  SaveDirectories = true;
  TickAll();
  Main->Saver->ChooseFolder = [](const QString&) { return QString("//server/share"); };
  Main->actSave->trigger();
  EXPECT_EQ(Fx.Calls.filter("box:ネットワークへ直接保存することはできません").size(), 1);
  EXPECT_EQ(Ticked(), Files->RowCount());

  Main->Saver->ChooseFolder = [this](const QString&) { return Target.path(); };
  const int32_t row = Row("_LD.DOC");
  ASSERT_GE(row, 0);
  for (int32_t i = 0; i < Files->RowCount(); ++i) Files->RowChecked(i, i == row);
  // Less room than the file's bytes (the target's free space as the file system tells it).
  ASSERT_GT(Files->RowEntry(row).Size, 100);
  Main->Saver->FreeBytes = [](int) { return int64_t(100); };
  Main->actSave->trigger();
  EXPECT_EQ(Fx.Calls.filter("box:" + Target.path() + " ドライブには").size(), 1);
  EXPECT_TRUE(TargetEntries().isEmpty());  // no folder DOCS either
}

// The whole selection is weighed against the free space before anything is written: files
// that fit one by one but not together, files that fit in bytes but not in the target's
// allocation units, and the folders they need. A selection that does not fit is told once and
// nothing of it is written; one that fits is saved whole.
TEST_F(Saving, TheWholeSelectionIsWeighedBeforeAnythingIsWritten) {
  // The files that save whole: an overwritten one would be told as damaged after its save.
  TickWhole();
  int64_t largest = 0, bytes = 0, inUnits = 0;
  int32_t count = 0;
  for (int32_t i = 0; i < Files->RowCount(); ++i) {
    if (Overwritten(i)) continue;
    const int64_t b = GenericFileBytes(Files->RowEntry(i));
    largest = std::max(largest, b);
    bytes += b;
    inUnits += (b + 4095) / 4096 * 4096;
    ++count;
  }
  ASSERT_GT(count, 3);
  ASSERT_LT(largest, bytes);
  ASSERT_LT(bytes, inUnits);
  // Needed: the room the box tells (0: more than the files take, with their folders).
  struct TCase { const char* What; int64_t Free, Block; bool Folders, Fits; int64_t Needed; };
  const TCase cases[] = {
      {"each file fits, all do not", bytes - 1, 1, false, false, bytes},
      {"all fit exactly", bytes, 1, false, true, 0},
      {"all fit in bytes, not in units of 4 KiB", inUnits - 1, 4096, false, false, inUnits},
      {"all fit in units of 4 KiB", inUnits, 4096, false, true, 0},
      {"the files fit, their folders do not", inUnits, 4096, true, false, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    QTemporaryDir target;
    Main->Saver->ChooseFolder = [&](const QString&) { return target.path(); };
    Main->Saver->FreeBytes = [&](int) { return c.Free; };
    Main->Saver->BlockBytes = [&](int) { return c.Block; };
    SaveDirectories = c.Folders;
    TickWhole();
    Fx.Calls.clear();
    Main->EventLog->clear();
    int reads = 0;
    Main->Saver->ReadFile = [&](const TFileEntry& E, TStream& S) {
      ++reads;
      return ReadGenericFile(E, S);
    };
    Main->actSave->trigger();
    const QStringList saved = QDir(target.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    if (c.Fits) {
      EXPECT_EQ(reads, count);
      EXPECT_EQ(saved.size(), count);
      EXPECT_TRUE(Fx.Calls.isEmpty()) << Fx.Calls.join('\n').toStdString();
      EXPECT_EQ(Ticked(), 0);
      continue;
    }
    EXPECT_EQ(reads, 0);
    EXPECT_TRUE(saved.isEmpty()) << saved.join(' ').toStdString();
    ASSERT_EQ(Fx.Calls.size(), 1);
    const QString box = Fx.Calls[0];
    const QString head = QStringLiteral("box:%1 ドライブには選択した %2 個のファイル（").arg(target.path()).arg(count);
    const QString tail = QStringLiteral("、空き容量 %1）を保存するための十分な空き容量がありません。"
                                        "ファイルの保存は中止されました。復活したファイルを保存できる空き容量のある別のドライブを選択してください。")
                             .arg(DriveSizeText(c.Free).trimmed());
    EXPECT_TRUE(box.startsWith(head) && box.endsWith(tail)) << box.toStdString();
    if (c.Needed > 0) EXPECT_EQ(box.mid(head.size(), box.size() - head.size() - tail.size()), DriveSizeText(c.Needed).trimmed());
    EXPECT_EQ(Ticked(), count);
    EXPECT_EQ(LogLines().filter(QStringLiteral("Not enough free space on %1 to save %2 file(s): ").arg(target.path()).arg(count)).size(), 1);
    if (c.Needed > 0)
      EXPECT_TRUE(LogLines().contains(QStringLiteral("Not enough free space on %1 to save %2 file(s): %3 bytes needed, %4 bytes free.")
                                          .arg(target.path()).arg(count).arg(c.Needed).arg(c.Free)));
    EXPECT_TRUE(LogLines().contains("Search aborted by user."));
    EXPECT_FALSE(LogLines().contains(QStringLiteral("ファイルの保存が正常に行われました")));
  }
  SaveDirectories = false;
}

// The free space can shrink while a save runs: each file is still weighed before it is written,
// and the file that no longer fits stops the save with the box that names it.
TEST_F(Saving, EachFileIsStillWeighedAsTheFreeSpaceShrinks) {
  TickAll();
  int asked = 0;
  Main->Saver->FreeBytes = [&](int) { return ++asked <= 2 ? int64_t(1) << 30 : int64_t(0); };
  std::vector<std::u16string> read;
  Main->Saver->ReadFile = [&](const TFileEntry& E, TStream& S) {
    read.push_back(E.Name);
    return ReadGenericFile(E, S);
  };
  Main->actSave->trigger();
  // Asked for the selection, then for the first file, which is saved; the second finds no room.
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(TargetEntries().size(), 1);
  const QString second = QString::fromStdU16String(Files->Row(1).Entry->Name);
  EXPECT_EQ(Fx.Calls.filter("box:").size(), 1);
  EXPECT_TRUE(Fx.Calls.contains(QStringLiteral("box:%1 ドライブには%2を保存するための十分な空き容量がありません。"
                                               "ファイルの保存は中止されました。復活したファイルを保存できる空き容量のある別のドライブを選択してください。")
                                    .arg(Target.path(), second)));
  EXPECT_EQ(Ticked(), Files->RowCount() - 1);
}

// A size far beyond the volume (a damaged entry) is no reason to refuse: what is written is
// what the runs hold on the volume. The file is kept, said to be damaged, and keeps its tick.
TEST_F(Saving, ASizeBeyondTheVolumeWritesWhatTheVolumeHoldsAndSaysItIsDamaged) {
  const int32_t row = Row("_LD.DOC");
  ASSERT_GE(row, 0);
  for (int32_t i = 0; i < Files->RowCount(); ++i) Files->RowChecked(i, i == row);
  TFileEntry& e = Files->RowEntry(row);
  const int64_t clusters = e.Runs.GetCount(0);
  ASSERT_GT(clusters, 0);
  e.Size = int64_t(1) << 44;  // 16 TiB
  e.Runs.SetCount(0, int64_t(1) << 32);
  Main->Saver->FreeBytes = [](int) { return int64_t(4) << 20; };  // more than the floppy holds
  Main->actSave->trigger();
  // No refusal for room; the one box says that a file was not saved whole.
  EXPECT_EQ(Fx.Calls.filter("box:").size(), 1);
  EXPECT_TRUE(Fx.Calls.contains(
      QStringLiteral("box:1 個のファイルを完全には保存できませんでした。詳しくはイベントログをご覧ください。")));
  ASSERT_EQ(TargetEntries().size(), 1);
  const QFileInfo saved(Target.path() + "/" + TargetEntries()[0]);
  EXPECT_GT(saved.size(), 0);
  EXPECT_LE(saved.size(), 1474560);
  EXPECT_EQ(LogLines().filter("Damaged file " + saved.filePath()).size(), 1);
  EXPECT_FALSE(LogLines().contains(QStringLiteral("ファイルの保存が正常に行われました")));
  EXPECT_EQ(Ticked(), 1);
}

// A file whose runs end before its size is saved as far as they go and told as not saved whole:
// its own line names the bytes that could not be read, no success is claimed, and it keeps its
// tick.
TEST_F(Saving, AFileWhoseRunsEndBeforeItsSizeIsSavedAsFarAsTheyGoAndNotCalledWhole) {
  const int32_t row = Row("_LD.DOC");
  ASSERT_GE(row, 0);
  for (int32_t i = 0; i < Files->RowCount(); ++i) Files->RowChecked(i, i == row);
  TFileEntry& e = Files->RowEntry(row);
  const int64_t cluster = e.FileSystem->Disk->BytesPerCluster;
  ASSERT_GE(e.Size, cluster);
  // What its first cluster holds, then the run cut there and the size doubled.
  TMemoryStream whole;
  ASSERT_TRUE(ReadGenericFile(e, whole));
  const QByteArray first(reinterpret_cast<const char*>(whole.Bytes().data()), static_cast<qsizetype>(cluster));
  e.Runs.SetCount(0, 1);
  e.Size = 2 * ((e.Size + cluster - 1) / cluster) * cluster;
  Main->actSave->trigger();
  ASSERT_EQ(TargetEntries().size(), 1);
  QFile saved(Target.path() + "/" + TargetEntries()[0]);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll(), first);
  EXPECT_TRUE(LogLines().contains(QStringLiteral("Damaged file %1: %2 of its %3 bytes could not be read; what was read was saved")
                                      .arg(saved.fileName())
                                      .arg(e.Size - cluster)
                                      .arg(e.Size)));
  EXPECT_FALSE(LogLines().contains(QStringLiteral("ファイルの保存が正常に行われました")));
  EXPECT_TRUE(LogLines().contains(QStringLiteral("1 file(s) could not be saved whole.")));
  EXPECT_TRUE(Fx.Calls.contains(
      QStringLiteral("box:1 個のファイルを完全には保存できませんでした。詳しくはイベントログをご覧ください。")));
  EXPECT_EQ(Ticked(), 1);
}

// A deleted file whose first cluster holds another file now is shown as overwritten: it is saved
// as the disk holds it (the other file's bytes), said to be damaged, no success is claimed, and
// it keeps its tick as a file not saved whole does.
TEST_F(Saving, AnOverwrittenFileIsSavedAsTheDiskHoldsItAndNotCalledWhole) {
  const int32_t row = Row("_EUSED.BIN");  // its first cluster went to /DOCS/NEWFILE.BIN
  ASSERT_GE(row, 0);
  ASSERT_TRUE(Overwritten(row));
  for (int32_t i = 0; i < Files->RowCount(); ++i) Files->RowChecked(i, i == row);
  Main->actSave->trigger();
  ASSERT_EQ(TargetEntries(), QStringList{"_EUSED.BIN"});
  TMemoryStream held;
  ASSERT_TRUE(ReadGenericFile(Files->RowEntry(row), held));
  QFile saved(Target.path() + "/_EUSED.BIN");
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll(), QByteArray(reinterpret_cast<const char*>(held.Bytes().data()),
                                        static_cast<qsizetype>(held.Bytes().size())));
  EXPECT_EQ(LogLines().filter("Damaged file " + saved.fileName() + ": it was overwritten").size(), 1);
  EXPECT_FALSE(LogLines().contains(QStringLiteral("ファイルの保存が正常に行われました")));
  EXPECT_TRUE(LogLines().contains(QStringLiteral("1 file(s) could not be saved whole.")));
  EXPECT_TRUE(Fx.Calls.contains(
      QStringLiteral("box:1 個のファイルを完全には保存できませんでした。詳しくはイベントログをご覧ください。")));
  EXPECT_EQ(Ticked(), 1);
}

// Under a file-size limit (ulimit -f) a write past it fails instead of killing the program: the
// half-written file is removed, reported, and the next file is saved.
TEST_F(Saving, AFileSizeLimitFailsThatFileAndTheNextIsSaved) {
  std::signal(SIGXFSZ, SIG_IGN);  // as the program does at start-up
  struct rlimit before {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  TickWhole();
  const int ticked = Ticked();
  int calls = 0;
  Main->Saver->ReadFile = [&](const TFileEntry& E, TStream& S) {
    const std::vector<uint8_t> bytes(++calls == 1 ? 64 * 1024 : static_cast<size_t>(E.Size), 'x');
    return S.Write(bytes.data(), static_cast<int64_t>(bytes.size())) == static_cast<int64_t>(bytes.size());
  };
  struct rlimit limited = before;
  limited.rlim_cur = 16 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  Main->actSave->trigger();
  setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, SIG_DFL);
  EXPECT_EQ(calls, ticked);
  EXPECT_EQ(LogLines().filter("Unable to save " + Target.path() + "/").size(), 1);
  EXPECT_EQ(TargetEntries().size(), ticked - 1);
  EXPECT_EQ(Ticked(), 1);
}

TEST_F(Saving, ExistingNamesAndLinksAreNeverReplacedOrFollowed) {
  QTemporaryDir outside;
  // A file of the first name, a link where a file goes, and a link where a folder goes.
  QFile keep(Target.path() + "/_ELETED.TXT");
  ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
  keep.write("keep");
  keep.close();
  ASSERT_TRUE(QFile::link(outside.path() + "/victim", Target.path() + "/削除済みファイル.txt"));
  ASSERT_TRUE(QFile::link(outside.path(), Target.path() + "/DOCS"));
  SaveDirectories = true;
  TickAll();
  Main->actSave->trigger();

  EXPECT_TRUE(QDir(outside.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
  QFile kept(Target.path() + "/_ELETED.TXT");
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), "keep");
  const QStringList entries = TargetEntries();
  EXPECT_TRUE(entries.contains("_ELETED_TXT_1.TXT"));
  EXPECT_TRUE(entries.contains("削除済みファイル_txt_1.txt"));
  // The folder whose name the link has got a name of its own.
  EXPECT_TRUE(QFile::exists(Target.path() + "/DOCS_1/_LD.DOC"));
  EXPECT_TRUE(LogLines().filter("Unable to create folder").isEmpty());
}

// A folder the target refuses to make (here: the target's own _LDDIR is immutable, so _UB cannot
// be made in it; a folder deeper or longer than a target holds fails alike): the file is written
// to the target itself, and the save says it could not be saved as asked, never that it was.
TEST_F(Saving, AFolderTheTargetCannotMakeIsNoSuccess) {
  int32_t row = -1;
  for (int32_t i = 0; i < Files->RowCount(); ++i) {
    const QString folder = QString::fromStdU16String(Files->Row(i).Entry->Folder);
    if (folder.endsWith(QStringLiteral("\\_LDDIR\\_UB")) && !Overwritten(i)) row = i;
  }
  ASSERT_GE(row, 0);
  ASSERT_TRUE(QDir(Target.path()).mkdir("_LDDIR"));
  const std::string frag = (Target.path() + "/_LDDIR").toStdString();
  if (std::system(("chattr +i '" + frag + "' 2>/dev/null").c_str()) != 0) GTEST_SKIP() << "no immutable folders here";
  SaveDirectories = true;
  for (int32_t i = 0; i < Files->RowCount(); ++i) Files->RowChecked(i, i == row);
  Main->actSave->trigger();
  std::system(("chattr -i '" + frag + "'").c_str());
  EXPECT_FALSE(LogLines().filter("Unable to create folder " + Target.path() + "/_LDDIR").isEmpty());
  EXPECT_EQ(TargetEntries(), QStringList({"_EEP.BIN", "_LDDIR"}));
  EXPECT_FALSE(LogLines().contains(QStringLiteral("ファイルの保存が正常に行われました")));
  EXPECT_TRUE(LogLines().contains(QStringLiteral("1 file(s) could not be saved whole.")));
  // Its row keeps its tick, as the rows of files not saved as asked do.
  EXPECT_TRUE(Files->Row(row).Checked);
}

TEST_F(Saving, EntriesOfTheMftRecordDriverStayTickedAndUnsaved) {
  const int32_t row = Row("_LD.DOC");
  ASSERT_GE(row, 0);
  // Taken as an MFT record found by the sweep.
  Files->RowEntry(row).DriverIndex = 1;
  TFileDriver* driver = FileDrivers->Driver(1);
  ASSERT_NE(driver, nullptr);
  Main->Saver->NTFileDriverName = driver->Info.Name;
  for (int32_t i = 0; i < Files->RowCount(); ++i) Files->RowChecked(i, i == row);
  Main->actSave->trigger();
  EXPECT_TRUE(TargetEntries().isEmpty());
  EXPECT_TRUE(Files->Row(row).Checked);
}

// The list can be sorted by a column while a file is written (the pump runs the header click):
// every ticked file is still saved once, and the tick goes off the row that was saved.
TEST_F(Saving, SortingTheListDuringTheSaveSavesEachTickedFileOnce) {
  auto key = [](const TFileEntry& E) {
    const int64_t start = E.Runs.PairCount() ? E.Runs.GetStart(0) : 0;
    return E.Folder + u"|" + E.Name + u"|" + QString::number(start).toStdU16String();
  };
  const int32_t keep = Row("_LD.DOC");
  ASSERT_GE(keep, 0);
  TickWhole();
  Files->RowChecked(keep, false);
  const int32_t ticked = Ticked();
  const std::u16string keptKey = key(Files->RowEntry(keep));
  std::vector<std::u16string> read;
  Main->Saver->ReadFile = [&](const TFileEntry& E, TStream& S) {
    read.push_back(key(E));
    if (read.size() == 1) {
      // Descending by name, then by size: the rows move under the running save.
      Files->vstFilesHeaderClick(colName);
      Files->vstFilesHeaderClick(colName);
      Files->vstFilesHeaderClick(colSize);
    }
    return ReadGenericFile(E, S);
  };
  Main->actSave->trigger();
  EXPECT_EQ(static_cast<int32_t>(read.size()), ticked);
  EXPECT_EQ(std::set<std::u16string>(read.begin(), read.end()).size(), read.size());
  EXPECT_EQ(std::count(read.begin(), read.end(), keptKey), 0);
  EXPECT_EQ(TargetEntries().size(), ticked);
  EXPECT_EQ(Ticked(), 0);
  EXPECT_TRUE(LogLines().contains(QStringLiteral("ファイルの保存が正常に行われました")));
}

TEST_F(Saving, TheSaveDialogModeNeverReplacesAndStopsOnCancel) {
  const int32_t row = Row("_LD.DOC");
  ASSERT_GE(row, 0);
  for (int32_t i = 0; i < Files->RowCount(); ++i) Files->RowChecked(i, i == row);
  QFile existing(Target.path() + "/chosen.doc");
  ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
  existing.write("mine");
  existing.close();
  QString title;
  Main->Saver->ChooseSaveName = [&](const QString& Title, const QString&) {
    title = Title;
    return Target.path() + "/chosen.doc";
  };
  Main->actSaveAs->trigger();
  EXPECT_EQ(title, QStringLiteral("名前を付けて保存 _LD.DOC"));
  EXPECT_EQ(TargetEntries(), (QStringList{"chosen.doc", "chosen_doc_1.doc"}));
  EXPECT_FALSE(Files->Row(row).Checked);
  // The user is told which name the file got, in the log and in the status bar.
  EXPECT_TRUE(LogLines().contains(Target.path() + "/chosen.doc already exists: saved as " + Target.path() +
                                  "/chosen_doc_1.doc"));
  EXPECT_TRUE(Main->StatusPanels[2]->text().contains("chosen_doc_1.doc")) << Main->StatusPanels[2]->text().toStdString();

  TickAll();
  Main->Saver->ChooseSaveName = [](const QString&, const QString&) { return QString(); };
  Main->actSaveAs->trigger();
  EXPECT_EQ(TargetEntries().size(), 2);
  EXPECT_TRUE(LogLines().contains("Search aborted by user."));
}

// Deleted files and folders named as no file of a target may be ("..", ".", "./", "...", names
// with "/" or "\\", a folder named as a file, folders the cleaned names meet): every file is saved
// whole below the target, and each folder of the volume keeps its files in a folder of its own.
class HostileNames : public Saving {
protected:
  void SetUp() override {
    SearchWindows::SetUp();
    SearchDeleted("fat-names.img");
  }
};

TEST_F(HostileNames, EveryFileIsSavedBelowAFolderOfItsOwn) {
  // A file of the target has the name the folder "e/f" cleans to.
  WriteFile(Target.path() + "/e_f", "mine");
  SaveDirectories = true;
  TickAll();
  Main->actSave->trigger();
  SaveDirectories = false;

  // Where each file of the volume (its folder's name and its own) is saved. The files of the
  // root come first in the list, so the folders meet their names.
  struct TCase { std::string Folder, Name, Saved; };
  const TCase cases[] = {
      {"-", "..", "__"},           {"-", ".", "_"},         {"-", "./", "._"},
      {"-", "...", "..."},         {"-", "a/b", "a_b"},     {"-", "c\\d", "c_d"},
      {"-", "Same", "Same"},
      {"..", "Note.txt", "___1/Note.txt"},    // "__" is the file ".."
      {".", "Note.txt", "__1/Note.txt"},      // "_" is the file "."
      {"./", "Note.txt", "___2/Note.txt"},    // "._" is the file "./", "___1" the folder ".."
      {"...", "Note.txt", "____1/Note.txt"},
      {"e/f", "Note.txt", "e_f_1/Note.txt"},  // "e_f" is the target's own file
      {"g\\h", "Note.txt", "g/h/Note.txt"},   // "\\" joins a volume's folder names
      {"Same", "Note.txt", "Same_1/Note.txt"},
      {"_", "Note.txt", "__2/Note.txt"},
      {"__", "Note.txt", "___3/Note.txt"},
  };
  std::map<std::pair<std::string, std::string>, std::pair<int64_t, std::string>> manifest;
  for (const std::vector<std::string>& f : ReadManifestRows(FixturePath("fat-names.manifest.txt")))
    if (f.size() == 4) manifest[{f[0], f[1]}] = {std::stoll(f[2]), f[3]};
  ASSERT_EQ(manifest.size(), std::size(cases));
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Folder + " " + c.Name);
    const auto m = manifest.find({c.Folder, c.Name});
    ASSERT_NE(m, manifest.end());
    const QString saved = Target.path() + "/" + QString::fromStdString(c.Saved);
    EXPECT_TRUE(QFileInfo(saved).isFile());
    if (!QFileInfo(saved).isFile()) continue;
    const std::vector<uint8_t> bytes = ReadWhole(saved.toStdString());
    EXPECT_EQ(static_cast<int64_t>(bytes.size()), m->second.first);
    EXPECT_EQ(Md5Hex(bytes), m->second.second);
  }
  // Nothing else was made; the target's own file is as it was.
  QStringList all;
  QDirIterator it(Target.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    if (!QFileInfo(path).isDir()) all << path.mid(Target.path().size() + 1);
  }
  EXPECT_EQ(all.size(), static_cast<int>(std::size(cases)) + 1) << all.join(' ').toStdString();
  QFile kept(Target.path() + "/e_f");
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), "mine");
  EXPECT_TRUE(LogLines().filter("Unable to").isEmpty()) << LogLines().join('\n').toStdString();
  EXPECT_TRUE(LogLines().contains(QStringLiteral("ファイルの保存が正常に行われました")));
  EXPECT_EQ(Ticked(), 0);
}

// Times read off a disk are any 64-bit value: one before 1601, or one that the bias carries out
// of range, leaves that time of the saved file as it is; the others are still stamped.
using FileTimes = SearchWindows;
TEST_F(FileTimes, TimesOutOfRangeAreLeftAsTheyAre) {
  constexpr int64_t March2024 = 133540704000000000LL;  // 2024-03-05 00:00 UTC
  constexpr time_t March2024Unix = 1709596800;
  struct TCase { int64_t Access, Write; int32_t Bias; bool AccessSet, WriteSet; };
  const TCase cases[] = {
      {March2024, March2024, 0, true, true},
      {March2024, INT64_MIN + 1, 0, true, false},
      {-1, March2024, 0, false, true},
      {March2024, INT64_MAX - 10, 540, true, false},
      {INT64_MIN, INT64_MIN, 540, false, false},
  };
  QTemporaryDir target;
  ASSERT_TRUE(target.isValid());
  const int dir = ::open(target.path().toUtf8().constData(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dir, 0);
  int n = 0;
  for (const TCase& c : cases) {
    const std::string name = "f" + std::to_string(n++);
    const int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(dir, name.c_str(), old, 0), 0);
    TFileEntry e;
    e.Name = u"x";
    e.CreationTime = March2024;
    e.AccessTime = c.Access;
    e.WriteTime = c.Write;
    EXPECT_TRUE(Main->Saver->SetOrginalTime(dir, name, e, [&c](int64_t) { return c.Bias; }));
    struct stat st{};
    ASSERT_EQ(::fstatat(dir, name.c_str(), &st, 0), 0);
    const time_t shift = static_cast<time_t>(c.Bias) * 60;
    EXPECT_EQ(st.st_atime, c.AccessSet ? March2024Unix + shift : 1000000000) << name;
    EXPECT_EQ(st.st_mtime, c.WriteSet ? March2024Unix + shift : 1000000000) << name;
  }
  ::close(dir);
}

// Files found in searched folders are copied from their own path.
class FolderFiles : public SearchWindows {
protected:
  void SetUp() override {
    SearchWindows::SetUp();
    ASSERT_TRUE(Source.isValid());
    Files->AddRootNode(nullptr, u"User Folders", 10);
    Files->AddSubNode(nullptr, Source.path().toStdU16String(), 8);
  }
  void Add(const QString& Name) {
    TFileEntry e;
    e.Kind = fkInFolder;
    e.Name = Name.toStdU16String();
    e.Folder = (Source.path() + "/").toStdU16String();
    e.Extension = u"txt";
    e.ExtensionMatches = true;
    e.CreationTime = e.WriteTime = e.AccessTime = 133540704000000000LL;  // 2024-03-05 00:00 UTC
    Files->AddFile2(Source.path().toStdU16String(), e);
  }
  QTemporaryDir Source;
};

TEST_F(FolderFiles, CopiedWithBiasNeverOntoThemselvesAndFifosNeverOpened) {
  QFile f(Source.path() + "/note.txt");
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("the note");
  f.close();
  ASSERT_EQ(::mkfifo((Source.path() + "/pipe.txt").toUtf8().constData(), 0600), 0);
  Add("note.txt");
  Add("pipe.txt");
  TickAll();
  // The target is the folder itself.
  Main->Saver->ChooseFolder = [this](const QString&) { return Source.path(); };
  Main->Saver->Bias = [](int64_t) { return -540; };
  SaveDateTimes = true;
  Main->actSave->trigger();  // a FIFO opened for reading would block here

  QFile original(Source.path() + "/note.txt");
  ASSERT_TRUE(original.open(QIODevice::ReadOnly));
  EXPECT_EQ(original.readAll(), "the note");
  QFile copy(Source.path() + "/note_txt_1.txt");
  ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
  EXPECT_EQ(copy.readAll(), "the note");
  struct stat st{};
  ASSERT_EQ(::stat((Source.path() + "/note_txt_1.txt").toUtf8().constData(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1709596800 - 9 * 3600);
  EXPECT_TRUE(LogLines().contains("Unable to open " + Source.path() + "/pipe.txt"));
  EXPECT_FALSE(QFile::exists(Source.path() + "/pipe_txt_1.txt"));
  EXPECT_TRUE(Files->Row(1).Checked);
  EXPECT_FALSE(Files->Row(0).Checked);
}

}  // namespace
