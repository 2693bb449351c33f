// Settings: defaults of a first run, the round trip through the user's store and through the
// INI file beside the program, the search folders, and the core-dump guard.
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>
#include <csignal>
#include <sys/resource.h>

#include "app/flows/settings.h"
#include "tests/app/apptest.h"

namespace {

class Settings : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(Dir.isValid());
    // Native-format files of the user scope go under the temporary folder; on Unix that format is
    // an INI file, which is why UserFile can later be read with QSettings::IniFormat.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, Dir.filePath("user"));
    // The INI store beside the program is pointed at Dir/program, and the folder is then made so
    // that a save there can succeed.
    SetProgramFolder(Dir.filePath("program"));
    QDir().mkpath(Dir.filePath("program"));
    ResetSettings();
    // Each test starts from the defaults with the user store chosen; tests of the INI file switch
    // SettingsInRegistry off themselves.
    SettingsInRegistry = true;
  }
  void TearDown() override {
    // Clearing the program folder and the values keeps this fixture's paths and changes from
    // reaching later tests.
    SetProgramFolder(QString());
    SettingsInRegistry = true;
    ResetSettings();
  }

  // The file the redirected user store writes: the organisation folder and the application name
  // with the .conf extension.
  QString UserFile() const { return Dir.filePath("user/Quorvane/Salvadex.conf"); }

  // Truncates and writes the text as UTF-8; a failed ASSERT returns only from this helper, not
  // from the test.
  void WriteIni(const QString& Path, const QString& Text) {
    QFile f(Path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(Text.toUtf8());
  }

  // Every value of the table set to something other than its default.
  void ChangeEverything() {
    int count = 0;
    const TSettingInfo* table = SettingsTable(count);
    for (int i = 0; i < count; ++i) {
      const TSettingInfo& s = table[i];
      // A Bool is flipped; a Byte takes its Max unless that is its default, then its Min; an Int
      // gets 41 added. For example, Level 0 becomes 1, Logging 1 becomes 2 and DefaultFileSize 1
      // becomes 42, which RoundTripThroughBothStores expects.
      switch (s.Kind) {
        case TSettingInfo::Bool: *static_cast<bool*>(s.Value) = s.Default == 0; break;
        case TSettingInfo::Byte:  // another value inside the setting's range
          *static_cast<uint8_t*>(s.Value) = static_cast<uint8_t>(s.Default != s.Max ? s.Max : s.Min);
          break;
        case TSettingInfo::Int: *static_cast<int32_t*>(s.Value) = s.Default + 41; break;
      }
    }
  }

  QTemporaryDir Dir;
};

TEST_F(Settings, AFirstRunLoadsTheDefaults) {
  ChangeEverything();
  SearchFolders << "/stale";
  // With no file in either store, loading must bring every value back to its default; the stale
  // folder shows that the folder list is emptied too.
  ResetSettings();
  LoadSettings();
  EXPECT_TRUE(WizardDefault);
  EXPECT_FALSE(Undetermined);
  EXPECT_EQ(Level, 0);
  EXPECT_FALSE(Disclaimer);
  EXPECT_EQ(Logging, 1);
  EXPECT_EQ(NumSearchDir, 0);
  EXPECT_FALSE(SkipFilesize);
  EXPECT_TRUE(DetermineFilesize);
  EXPECT_TRUE(DeletedFiles);
  EXPECT_TRUE(LostFiles);
  EXPECT_TRUE(Unallocated);
  EXPECT_TRUE(FindDeletedType);
  EXPECT_TRUE(TipOnStartup);
  EXPECT_EQ(DefaultFileSize, 1);
  EXPECT_FALSE(PromptforStart);
  EXPECT_TRUE(HintsON);
  EXPECT_TRUE(ShowProp);
  EXPECT_FALSE(SaveDirectories);
  EXPECT_FALSE(SaveDateTimes);
  EXPECT_FALSE(QuickStart);
  EXPECT_TRUE(RenameExtension);
  EXPECT_EQ(CurrentTip, 1);
  EXPECT_TRUE(SearchFolders.isEmpty());
}

TEST_F(Settings, EveryValueHasItsSectionNameAndDefault) {
  int count = 0;
  const TSettingInfo* table = SettingsTable(count);
  // The table's size is fixed here, so adding or removing a setting means changing this count.
  ASSERT_EQ(count, 31);
  const char* search[] = {"Undetermined", "Level", "NumSearchDir", "PromptforStart"};
  for (int i = 0; i < count; ++i) {
    bool inSearch = false;
    for (const char* n : search) inSearch |= QByteArray(table[i].Name) == n;
    // The widths of the result views: the type pane and the list's eight columns.
    const QByteArray name(table[i].Name);
    // "Column" plus exactly one character, so only single-digit column names count as layout.
    const bool inLayout = name == "TypePane" || (name.startsWith("Column") && name.size() == 7);
    EXPECT_STREQ(table[i].Section, inLayout ? "Layout" : inSearch ? "Search" : "Configuration") << table[i].Name;
  }
}

TEST_F(Settings, RoundTripThroughBothStores) {
  for (bool registry : {true, false}) {
    SCOPED_TRACE(registry ? "user store" : "INI file");
    SettingsInRegistry = registry;
    ChangeEverything();
    // The folder with non-ASCII characters checks that names survive the store's encoding.
    SearchFolders = QStringList{"/data/photos/", "/home/user/文書/"};
    SaveSettings();
    // Each store must write its own file: the user store's under Dir/user, the INI file in the
    // program folder.
    EXPECT_TRUE(QFile::exists(registry ? UserFile() : IniFilePath()));

    ResetSettings();
    LoadSettings();
    EXPECT_FALSE(WizardDefault);
    EXPECT_EQ(Level, 1);
    EXPECT_EQ(Logging, 2);
    EXPECT_EQ(DefaultFileSize, 42);
    EXPECT_EQ(CurrentTip, 42);
    EXPECT_TRUE(Undetermined);
    EXPECT_FALSE(RenameExtension);
    // The count is stored from the folder list, two here, not from the changed NumSearchDir value.
    EXPECT_EQ(NumSearchDir, 2);
    EXPECT_EQ(SearchFolders, (QStringList{"/data/photos/", "/home/user/文書/"}));

    // Saving fewer folders leaves none of the old ones behind.
    SearchFolders = QStringList{"/only/"};
    // A second save with one folder must not leave SearchDir2 from the first save to be loaded
    // again.
    SaveSettings();
    ResetSettings();
    LoadSettings();
    EXPECT_EQ(SearchFolders, QStringList{"/only/"});
  }
  // The INI file holds the second pass; a boolean is written as an integer, so the flipped
  // WizardDefault reads as "0".
  EXPECT_EQ(QSettings(IniFilePath(), QSettings::IniFormat).value("Configuration/WizardDefault").toString(),
            "0");
  // The user store still holds what the first pass saved last, under the key SearchDirN in the
  // Search section.
  EXPECT_EQ(QSettings(UserFile(), QSettings::IniFormat).value("Search/SearchDir1").toString(),
            "/only/");
}

TEST_F(Settings, SearchFoldersSkipEmptyValuesAndRegistryDuplicates) {
  const QString text =
      "[Search]\nNumSearchDir=4\nSearchDir1=/a/\nSearchDir2=\nSearchDir3=/A/\nSearchDir4=/b/\n";
  QDir().mkpath(Dir.filePath("user/Quorvane"));
  WriteIni(UserFile(), text);
  WriteIni(IniFilePath(), text);

  SettingsInRegistry = true;
  LoadSettings();
  // From the user store the empty value is skipped and /A/ is dropped as a duplicate of /a/ that
  // differs only in case.
  EXPECT_EQ(SearchFolders, (QStringList{"/a/", "/b/"}));

  ResetSettings();
  SettingsInRegistry = false;
  LoadSettings();
  // From the INI file only the empty value is skipped, so both spellings are kept.
  EXPECT_EQ(SearchFolders, (QStringList{"/a/", "/A/", "/b/"}));
}

TEST_F(Settings, ValuesAreReadAsIntegersWithTheDefaultForAnythingElse) {
  WriteIni(IniFilePath(),
           "[Configuration]\nWizardDefault=7\nLogging=258\nDefaultFileSize=abc\nShowProp=0\n"
           "[Search]\nLevel=1\n");
  SettingsInRegistry = false;
  LoadSettings();
  EXPECT_TRUE(WizardDefault);     // non-zero is true
  // 258 is 256 + 2, so the low byte gives 2.
  EXPECT_EQ(Logging, 2);          // a byte keeps the low eight bits
  EXPECT_EQ(DefaultFileSize, 1);  // not a number: the default
  EXPECT_FALSE(ShowProp);
  EXPECT_EQ(Level, 1);
}

// A damaged store: values outside what the program can use are clamped on load, so a huge
// folder count cannot hang the start and an unknown unit cannot switch the sweep off.
TEST_F(Settings, ValuesOutsideTheirRangeAreClamped) {
  WriteIni(IniFilePath(),
           "[Configuration]\nLogging=-5\nDefaultFileSize=2147483647\n"
           "[Search]\nLevel=2\nNumSearchDir=2147483647\nSearchDir1=/a/\n");
  SettingsInRegistry = false;
  LoadSettings();
  // The checked ranges: Logging at least 0, DefaultFileSize from 1 to 5000, Level at most 1 and
  // NumSearchDir from 0 to 1000.
  EXPECT_EQ(Logging, 0);
  EXPECT_EQ(DefaultFileSize, 5000);
  EXPECT_EQ(Level, 1);
  EXPECT_EQ(NumSearchDir, 1000);
  // Only SearchDir1 exists, so the clamped count of 1000 still yields a single folder.
  EXPECT_EQ(SearchFolders, QStringList{"/a/"});
  WriteIni(IniFilePath(), "[Configuration]\nDefaultFileSize=-3\n[Search]\nNumSearchDir=-1\n");
  ResetSettings();
  LoadSettings();
  EXPECT_EQ(DefaultFileSize, 1);
  EXPECT_EQ(NumSearchDir, 0);
}

TEST_F(Settings, TheUserStoreErasesItsSectionsTheIniFileOnlySearch) {
  QDir().mkpath(Dir.filePath("user/Quorvane"));
  const QString text = "[Drivers]\nx=1\n[SearchDir]\ny=2\n[Other]\nz=3\n";
  WriteIni(UserFile(), text);
  WriteIni(IniFilePath(), text);
  SettingsInRegistry = true;
  SaveSettings();
  SettingsInRegistry = false;
  SaveSettings();
  // The user store's save removed its Drivers and SearchDir sections but kept the unrelated Other
  // section.
  QSettings user(UserFile(), QSettings::IniFormat);
  EXPECT_FALSE(user.contains("Drivers/x"));
  EXPECT_FALSE(user.contains("SearchDir/y"));
  EXPECT_TRUE(user.contains("Other/z"));
  // The INI save kept the Drivers section and wrote its own values beside it.
  QSettings ini(IniFilePath(), QSettings::IniFormat);
  EXPECT_TRUE(ini.contains("Drivers/x"));
  EXPECT_TRUE(ini.contains("Configuration/HintsON"));
}

TEST_F(Settings, AReadOnlyIniFileIsLeftAloneWithoutAnError) {
  SettingsInRegistry = false;
  WriteIni(IniFilePath(), "[Configuration]\nCurrentTip=5\n");
  QFile::setPermissions(IniFilePath(), QFile::ReadOwner);
  // Without write permission on the folder, no new file can be made in its place either.
  QFile::setPermissions(Dir.filePath("program"), QFile::ReadOwner | QFile::ExeOwner);
  CurrentTip = 9;
  EXPECT_NO_THROW(SaveSettings());
  // Permissions are given back before the reload, so QTemporaryDir can remove the folder
  // afterwards.
  QFile::setPermissions(Dir.filePath("program"),
                        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  // Permission checks do not apply to root, so only for other users is the file known to be
  // unchanged.
  if (getuid() != 0) {  // root writes anyway
    ResetSettings();
    LoadSettings();
    EXPECT_EQ(CurrentTip, 5);
  }
}

TEST_F(Settings, CoreDumpsAreOffWhileTheProgramRunsAndComeBackAfter) {
  struct rlimit before {};
  ASSERT_EQ(getrlimit(RLIMIT_CORE, &before), 0);
  // Make sure there is something to switch off (the soft limit may rise up to the hard one).
  struct rlimit on = before;
  // The soft limit is raised to the hard limit, so there is a non-zero limit for DisableCrashDumps
  // to take away.
  on.rlim_cur = before.rlim_max == RLIM_INFINITY ? RLIM_INFINITY : before.rlim_max;
  ASSERT_EQ(setrlimit(RLIMIT_CORE, &on), 0);
  // A hard limit of 0 leaves nothing to switch off.
  if (on.rlim_cur == 0) GTEST_SKIP() << "core dumps cannot be switched on here";

  SettingsInRegistry = true;
  DisableCrashDumps();
  struct rlimit now {};
  getrlimit(RLIMIT_CORE, &now);
  EXPECT_EQ(now.rlim_cur, 0u);
  // CrashDumpSaved 1 marks a limit that was saved and must be restored.
  EXPECT_EQ(CrashDumpSaved, 1);
  RestoreCrashDumps();
  getrlimit(RLIMIT_CORE, &now);
  EXPECT_EQ(now.rlim_cur, on.rlim_cur);

  // From an optical disc nothing is touched.
  SettingsInRegistry = false;
  DisableCrashDumps();
  getrlimit(RLIMIT_CORE, &now);
  EXPECT_EQ(now.rlim_cur, on.rlim_cur);
  // -1 marks that nothing was saved, so RestoreCrashDumps has nothing to put back.
  EXPECT_EQ(CrashDumpSaved, -1);
  RestoreCrashDumps();
  // The process's original limits are restored for the tests that follow.
  setrlimit(RLIMIT_CORE, &before);
}

// Every program of the system (the main program and the bench) sets its process up alike: a
// file-size limit makes a write fail instead of killing the process.
TEST(SettingsPlace, ProcessSetUpIgnoresTheFileSizeSignal) {
  struct sigaction before {};
  ASSERT_EQ(sigaction(SIGXFSZ, nullptr, &before), 0);
  // The default action is set first, so SIG_IGN afterwards can only come from SetUpProcess.
  std::signal(SIGXFSZ, SIG_DFL);
  SettingsInRegistry = false;
  SetUpProcess();
  struct sigaction now {};
  ASSERT_EQ(sigaction(SIGXFSZ, nullptr, &now), 0);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  // The handler found at the start is put back.
  sigaction(SIGXFSZ, &before, nullptr);
}

TEST(SettingsPlace, OpticalFileSystemsAreRecognised) {
  EXPECT_TRUE(IsOpticalFileSystemType(0x9660));
  EXPECT_TRUE(IsOpticalFileSystemType(0x15013346));
  EXPECT_FALSE(IsOpticalFileSystemType(0xEF53));  // ext4
  // A path that does not exist is not taken as on an optical disc.
  EXPECT_FALSE(IsOnOpticalDisc(QDir::tempPath()));
  EXPECT_FALSE(IsOnOpticalDisc("/no/such/folder"));
}

TEST(SettingsPlace, TheDeepestMountHoldingAFolderNamesItsType) {
  // Lines in the /proc/self/mountinfo layout: the fifth field is the mount point, with a space
  // written as \040, and the type follows the " - " separator.
  const QString info =
      "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
      "40 22 0:41 / /media/cd rw,nosuid - fuse.fuseiso fuseiso rw,user_id=0\n"
      "41 22 0:42 / /media/cd\\040two ro master:3 - iso9660 /dev/sr0 ro\n"
      "42 22 0:43 / /media/cd/inner rw - tmpfs tmpfs rw\n"
      "broken line\n";
  struct TCase { const char* Path; const char* Type; };
  // The deepest mount point that holds the path as a whole folder prefix wins, so /media/cdrom
  // falls to the root's ext4 and not to /media/cd; the broken line is ignored.
  const std::vector<TCase> cases = {
      {"/media/cd", "fuse.fuseiso"},      {"/media/cd/Salvadex", "fuse.fuseiso"},
      {"/media/cd two/Salvadex", "iso9660"}, {"/media/cdrom", "ext4"},
      {"/media/cd/inner/x", "tmpfs"},     {"/home/user", "ext4"},
  };
  for (const TCase& c : cases) EXPECT_EQ(MountTypeOf(c.Path, info), c.Type) << c.Path;
  // Empty mount information gives an empty type.
  EXPECT_EQ(MountTypeOf("/x", ""), "");
}

}  // namespace
