// The drive tree: its roots, the drives listed from the drive map with their captions, pictures
// and file-system codes, physical drives in sector-scan mode, the default and stored folders,
// the check rules between roots and entries, double-clicks, and GetFileSystem.
#include <QLocale>
#include <QTreeWidget>

#include "searchharness.h"
#include "volume/generic.h"

namespace {

class DriveTree : public SearchWindows {
protected:
  TFormDrives& Drives() { return *Main->FormDrives; }
  std::vector<TDriveNode> Entries(uint8_t Kind) {
    std::vector<TDriveNode> out;
    for (const TDriveNode& n : Drives().Nodes())
      if (n.Data.Kind == Kind) out.push_back(n);
    return out;
  }
};

TEST(DriveSizeText, MegabytesBelow1024AndGigabytesFromThere) {
  struct TCase { int64_t Bytes; const char* Text; };
  const TCase cases[] = {
      {80000000000LL, "  74.51 GB"},
      {734003200LL, "  700.00 MB"},
      {1024LL * 1024 * 1024, "  1.00 GB"},
      {1024LL * 1024 * 1023, "  1023.00 MB"},
      {2000398934016LL, "  1863.02 GB"},
      {0, "  0.00 MB"},
  };
  // The same text under locales with a group separator or a decimal comma.
  for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates),
                                QLocale(QLocale::German, QLocale::Germany), QLocale(QLocale::Japanese, QLocale::Japan)}) {
    QLocale::setDefault(locale);
    for (const TCase& c : cases)
      EXPECT_EQ(DriveSizeText(c.Bytes), QString::fromLatin1(c.Text)) << c.Bytes << " " << locale.name().toStdString();
  }
  QLocale::setDefault(QLocale::system());
}

TEST_F(DriveTree, ThreeRootsAndTheirRules) {
  const std::vector<TDriveNode> nodes = Drives().Nodes();
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_EQ(nodes[0].Data.Text, "ドライブの検索（削除ファイルや消失ファイル）");
  EXPECT_EQ(nodes[0].Data.ImageIndex, 0);
  EXPECT_EQ(nodes[1].Data.Text, "検索するフォルダ(既存のファイル)");
  EXPECT_EQ(nodes[1].Data.ImageIndex, 10);
  EXPECT_EQ(nodes[1].Data.FileSystemType, FolderFileSystemType);
  EXPECT_EQ(nodes[2].Data.Kind, dkAddFolder);
  EXPECT_EQ(nodes[2].Data.ImageIndex, -1);
  for (const TDriveNode& n : nodes) EXPECT_FALSE(n.Data.IsItem);
  // An empty root and the add-folder line cannot be checked.
  EXPECT_FALSE(Drives().vstDrivesChecking(Drives().Root(0)));
  EXPECT_FALSE(Drives().vstDrivesChecking(Drives().Root(2)));
  Drives().Root(0)->setCheckState(0, Qt::Checked);
  EXPECT_EQ(Drives().Root(0)->checkState(0), Qt::Unchecked);
  EXPECT_TRUE(Drives().Root(2)->data(0, Qt::CheckStateRole).isNull());
  EXPECT_FALSE(Drives().AnySelected());
}

TEST_F(DriveTree, ScanDrivesListsMappedDrivesWithCaptionPictureAndCode) {
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  Map("C", "ntfs.img");
  Map("D", "fat16.img");
  MapDrive("E", FixturePath("cd.iso"), DRIVE_CDROM);
  Map("F", "fat12.img");
  MapDrive("F", FixturePath("fat12.img"), DRIVE_REMOVABLE);
  MapDrive("A", FixturePath("fat12.img"), DRIVE_REMOVABLE);
  Map("0", "mbr-disk.img");
  Drives().ScanDrives();
  const std::vector<TDriveNode> drives = Entries(dkDrive);
  // Physical drives only in sector-scan mode; the partitions of drive 0 are letters of their own,
  // after those the map names.
  ASSERT_EQ(drives.size(), 7u);
  EXPECT_EQ(drives[5].Data.Text, "G: SDX PART1  7.95 MB");
  EXPECT_EQ(drives[6].Data.Text, "H: SDX PART2  8.00 MB");
  EXPECT_EQ(drives[0].Data.Letter, "A");
  EXPECT_EQ(drives[0].Data.ImageIndex, 1);
  EXPECT_EQ(drives[1].Data.Letter, "C");
  EXPECT_EQ(drives[1].Data.FileSystemType, fsNTFS);
  EXPECT_EQ(drives[1].Data.ImageIndex, 2);
  EXPECT_EQ(drives[2].Data.Text, "D: SDX FAT16  15.95 MB");
  EXPECT_EQ(drives[2].Data.FileSystemType, fsFAT16);
  EXPECT_EQ(drives[3].Data.FileSystemType, fsCD);
  EXPECT_EQ(drives[3].Data.ImageIndex, 4);
  EXPECT_EQ(drives[4].Data.ImageIndex, 14);  // removable, not A: or B:
  for (const TDriveNode& d : drives) {
    EXPECT_TRUE(d.Data.IsItem);
    EXPECT_EQ(d.Check, dcUnchecked);
  }
  EXPECT_EQ(Drives().GetFileSystem("D:"), fsFAT16);
  EXPECT_EQ(Drives().GetFileSystem("Q:"), 0);
  TCDFS reader;
  reader.Disk->Drive = "C:";
  EXPECT_EQ(Drives().GetFileSystem(&reader), fsNTFS);
  QLocale::setDefault(QLocale::system());
}

TEST_F(DriveTree, AnUnrecognisedVolumeIsListedRaw) {
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  Map("0", "mbr-disk.img");
  MapDriveMemory("H", std::vector<uint8_t>(1 << 20, 0), DRIVE_FIXED);
  Drives().ScanDrives();
  const std::vector<TDriveNode> drives = Entries(dkDrive);
  ASSERT_EQ(drives.size(), 3u);  // the two partitions of drive 0 first
  EXPECT_EQ(drives[2].Data.Text, "H: RAW  1.00 MB");
  EXPECT_EQ(drives[2].Data.FileSystemType, fsOther);
  QLocale::setDefault(QLocale::system());
}

TEST_F(DriveTree, SectorScanModeAddsPhysicalDrivesUncheckedAndNoFolders) {
  Map("C", "fat16.img");
  Map("0", "mbr-disk.img");
  DocumentsFolder = "/home/user/Documents";
  SearchFolders = QStringList{"/data/b", "/data/a"};
  SectorScanMode = true;
  Drives().ScanDrives();
  const std::vector<TDriveNode> drives = Entries(dkDrive);
  ASSERT_EQ(drives.size(), 4u);  // C:, the two partitions of drive 0, drive 0
  EXPECT_EQ(drives[3].Data.Letter, "0");
  EXPECT_EQ(drives[3].Data.FileSystemType, fsOther);
  for (const TDriveNode& d : drives) EXPECT_EQ(d.Check, dcUnchecked);
  EXPECT_TRUE(Entries(dkFolder).empty());
  // The stored folders are not in the tree, so closing must not take the tree's (empty) list.
  EXPECT_FALSE(Drives().FoldersListed());
  // Double-click does nothing in sector-scan mode.
  int asked = 0;
  Drives().pdAddFolder = [&](QWidget*, const QString&) { ++asked; return QString("/x"); };
  Drives().vstDrives->setCurrentItem(Drives().Root(2));
  Drives().vstDrivesDblClick();
  EXPECT_EQ(asked, 0);
  EXPECT_TRUE(Entries(dkFolder).empty());
}

TEST_F(DriveTree, DefaultFoldersThenStoredOnesSortedWithASeparatorAtTheEnd) {
  RecycleFolder = "/home/user/.local/share/Trash/files";
  DocumentsFolder = "/home/user/Documents";
  SearchFolders = QStringList{"/data/b", "/data/a/"};
  Drives().ScanDrives();
  const std::vector<TDriveNode> folders = Entries(dkFolder);
  ASSERT_EQ(folders.size(), 4u);
  EXPECT_EQ(folders[0].Data.Text, "/home/user/.local/share/Trash/files/");
  EXPECT_EQ(folders[0].Data.ImageIndex, 16);
  EXPECT_EQ(folders[1].Data.ImageIndex, 9);
  EXPECT_EQ(folders[2].Data.Text, "/data/a/");
  EXPECT_EQ(folders[3].Data.Text, "/data/b/");
  EXPECT_EQ(folders[3].Data.ImageIndex, 8);
  EXPECT_EQ(Drives().UserFolders(), (QStringList{"/data/a/", "/data/b/"}));
  EXPECT_TRUE(Drives().FoldersListed());
}

TEST_F(DriveTree, RootsFollowTheirEntries) {
  int mainSetups = 0, wizSetups = 0;
  Drives().MainSetupButtons = [&] { ++mainSetups; };
  Drives().WizSetupButtons = [&] { ++wizSetups; };
  Drives().AddFolder("/a", 8);
  Drives().AddFolder("/b", 8);
  EXPECT_GT(mainSetups, 0);
  EXPECT_GT(wizSetups, 0);
  ASSERT_TRUE(Drives().CheckEntry("/a/"));
  EXPECT_EQ(Drives().ChildrenState(Drives().Root(1)), 1);
  EXPECT_EQ(Drives().Root(1)->checkState(0), Qt::PartiallyChecked);
  EXPECT_TRUE(DrivesChosen);
  EXPECT_FALSE(Drives().DrivesSelected());
  ASSERT_TRUE(Drives().CheckEntry("/b/"));
  EXPECT_EQ(Drives().Root(1)->checkState(0), Qt::Checked);
  // An unchecked folder added under an all-checked root makes it mixed.
  Drives().AddFolder("/c/", 8);
  EXPECT_EQ(Drives().Root(1)->checkState(0), Qt::PartiallyChecked);
  // Checking the root checks every entry.
  Drives().Root(1)->setCheckState(0, Qt::Checked);
  EXPECT_EQ(Drives().ChildrenState(Drives().Root(1)), 0);
  Drives().Root(1)->setCheckState(0, Qt::Unchecked);
  EXPECT_EQ(Drives().ChildrenState(Drives().Root(1)), 2);
  EXPECT_FALSE(DrivesChosen);
}

TEST_F(DriveTree, DoubleClicksAddAndRemoveFolders) {
  Drives().pdAddFolder = [](QWidget*, const QString& Caption) {
    EXPECT_EQ(Caption, QStringLiteral("検索するフォルダの追加"));
    return QString("/chosen");
  };
  Drives().vstDrives->setCurrentItem(Drives().Root(2));
  Drives().vstDrivesDblClick();
  ASSERT_EQ(Entries(dkFolder).size(), 1u);
  EXPECT_EQ(Entries(dkFolder)[0].Data.Text, "/chosen/");
  EXPECT_EQ(Entries(dkFolder)[0].Data.ImageIndex, 8);
  // Cancelled dialog: nothing.
  Drives().pdAddFolder = [](QWidget*, const QString&) { return QString(); };
  Drives().vstDrivesDblClick();
  EXPECT_EQ(Entries(dkFolder).size(), 1u);
  // A folder entry: asked; No keeps it, Yes removes it.
  Drives().vstDrives->setCurrentItem(Drives().Root(1)->child(0));
  Fx.Answers = {IDNO};
  Drives().vstDrivesDblClick();
  EXPECT_EQ(Entries(dkFolder).size(), 1u);
  EXPECT_TRUE(Fx.Calls.contains(QStringLiteral("box:検索から \"/chosen/\" フォルダを削除しますか？")));
  Drives().vstDrives->setCurrentItem(Drives().Root(1)->child(0));
  Fx.Answers = {IDYES};
  Drives().vstDrivesDblClick();
  EXPECT_TRUE(Entries(dkFolder).empty());
}

}  // namespace

// Whole-disk images in the wizard's drive page: each partition is a drive of its own with its
// label, size and file-system code, the disks are physical drives (shown in sector-scan mode),
// and every partition can be checked for the search on its own.
TEST_F(DriveTree, AWholeDiskImageListsItsPartitionsAsDrivesWithTheirLabels) {
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  Map("E", "whole-mbr.img");
  Map("G", "whole-gpt.img");
  for (bool sectorScan : {false, true}) {
    SCOPED_TRACE(sectorScan);
    SectorScanMode = sectorScan;
    Drives().ScanDrives();
    QStringList texts;
    std::vector<uint8_t> codes;
    for (const TDriveNode& d : Entries(dkDrive)) {
      texts << QString::fromStdString(d.Data.Text);
      codes.push_back(d.Data.FileSystemType);
      EXPECT_EQ(d.Data.ImageIndex, 2);  // fixed
    }
    QStringList want = {"E: CARD FAT  33.46 MB", "F: CARD NTFS  8.00 MB", "G: DISK NTFS  8.00 MB",
                        "H: DISK FAT  33.46 MB"};
    std::vector<uint8_t> wantCodes = {fsFAT32, fsNTFS, fsNTFS, fsFAT32};
    if (sectorScan) {
      want << "0 Physical  44.00 MB" << "1 Physical  44.00 MB";
      wantCodes.insert(wantCodes.end(), {fsOther, fsOther});
    }
    EXPECT_EQ(texts.join(" | ").toStdString(), want.join(" | ").toStdString());
    EXPECT_EQ(codes, wantCodes);
  }
  SectorScanMode = false;
  Drives().ScanDrives();
  ASSERT_TRUE(Drives().CheckEntry(QStringLiteral("F:")));
  EXPECT_TRUE(DrivesChosen);
  EXPECT_EQ(Drives().Root(0)->checkState(0), Qt::PartiallyChecked);
  EXPECT_EQ(Drives().GetFileSystem("F:"), fsNTFS);
  QLocale::setDefault(QLocale::system());
}
