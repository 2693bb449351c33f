// The user's script at start-up and in a sweep: the file finder (regular files only, sorted, no
// links, sub-folders after the folder's own files), the main window loading the first script
// below the program's folder with its icon, refusing broken scripts and built-in names, and the
// Debian packages of the sample script carved back from a FAT image with their sizes, type and
// details.
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <map>
#include <unistd.h>

#include "carvesupport.h"
#include "app/flows/files/bwfilefinder.h"
#include "app/flows/search/carving.h"
#include "app/flows/results/collectingsink.h"
#include "app/mainform.h"
#include "app/flows/files/readfile.h"
#include "app/flows/settings.h"
#include "apptest.h"
#include "flowsupport.h"
#include "platform/codepage.h"
#include "platform/drives.h"
#include "recognition/builtin.h"
#include "recognition/filedrivers.h"
#include "recognition/scriptdriver.h"
#include "support/fixtures.h"
#include "support/md5.h"
#include "volume/fat32.h"
#include "volume/stream.h"

namespace fs = std::filesystem;

namespace {

std::string SampleScript() { return FixturePath("../../app/scripts/debpackage.pp"); }

void Write(const fs::path& File, const std::string& Text) {
  fs::create_directories(File.parent_path());
  std::ofstream(File, std::ios::binary) << Text;
}

std::vector<std::string> Relative(const std::vector<std::string>& Files, const std::string& Root) {
  std::vector<std::string> out;
  for (const std::string& f : Files) out.push_back(f.substr(Root.size()));
  return out;
}

TEST(BWFileFinder, RegularFilesSortedWithoutLinks) {
  const std::string root = ScratchDir("bwfilefinder") + "/";
  Write(root + "b.pp", "b");
  Write(root + "A.PP", "a");
  Write(root + "notes.txt", "t");
  Write(root + "sub/z.pp", "z");
  Write(root + "sub/deeper/y.pp", "y");
  Write(root + "another/x.pp", "x");
  fs::create_directories(root + "folder.pp");            // a folder that matches the mask
  fs::create_symlink(root + "b.pp", root + "c.pp");      // a link to a script
  Write(root + "../outside/o.pp", "o");
  fs::create_directory_symlink(root + "../outside", root + "linked");  // a link to a folder
  ASSERT_EQ(::mkfifo((root + "pipe.pp").c_str(), 0600), 0);

  TBWFileFinder f;
  f.FileMask = "*.pp";
  f.SetPath(root.substr(0, root.size() - 1));
  EXPECT_EQ(f.Path(), root);
  EXPECT_EQ(Relative(f.Find(), root), (std::vector<std::string>{"A.PP", "b.pp"}));
  f.InSubFolders = true;
  EXPECT_EQ(Relative(f.Find(), root),
            (std::vector<std::string>{"A.PP", "b.pp", "another/x.pp", "sub/z.pp", "sub/deeper/y.pp"}));
  f.FileMask = "*.*";
  EXPECT_EQ(f.Find().size(), 6u);
  f.FileMask = "?.txt";
  EXPECT_TRUE(f.Find().empty());
  // A folder that does not exist, or a file, leaves the path as it was.
  f.SetPath(root + "missing");
  EXPECT_EQ(f.Path(), root);
  f.SetPath(root + "b.pp");
  EXPECT_EQ(f.Path(), root);
  f.SetPath("");
  EXPECT_EQ(f.Path(), root);
  // Attributes: without "any file" only the named ones match.
  f.FileMask = "*.pp";
  f.InSubFolders = false;
  f.FileAttr = {ffaDirectory};
  EXPECT_TRUE(f.Find().empty());
  f.FileAttr = {ffaArchive};
  EXPECT_EQ(f.Find().size(), 2u);
  TBWFileFinder fresh;
  EXPECT_EQ(fresh.Path().back(), '/');
  EXPECT_FALSE(fresh.InSubFolders);
  EXPECT_EQ(fresh.FileMask, "*.*");
}

// ---- start-up

class ScriptAtStartUp : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(Dir.isValid());
    Program = Dir.path().toStdString() + "/program";
    fs::create_directories(Program);
    SetProgramFolder(QString::fromStdString(Program));
    SetPumpInterval(0);
  }
  void TearDown() override {
    Main.reset();
    SetProgramFolder(QString());
    SetPumpInterval(30);
  }
  int32_t BuiltIns() const {
    int32_t n = 0;
    for (const TBuiltInDriver& d : BuiltInDriverList()) n += d.Create != nullptr;
    return n;
  }
  TFileDriver* ByName(const std::string& Name) {
    int32_t d = 0, s = 0;
    FileDrivers->FindByName(Name, d, s);
    return FileDrivers->Driver(d);
  }
  QTemporaryDir Dir;
  std::string Program;
  TFakeEffects Fx;
  std::unique_ptr<TFormMain> Main;
};

TEST_F(ScriptAtStartUp, TheFirstScriptBelowTheProgramLoadsWithItsIcon) {
  fs::copy_file(SampleScript(), Program + "/a-deb.pp");
  // Found later in sorted order: a script in a sub-folder and one after it in the folder.
  Write(Program + "/z-other.pp", "function Setup: Boolean; begin DriverName := 'Other'; Result := True end;");
  Write(Program + "/scripts/b.pp", "function Setup: Boolean; begin DriverName := 'Sub'; Result := True end;");
  QImage picture(16, 16, QImage::Format_ARGB32);
  picture.fill(Qt::red);
  ASSERT_TRUE(picture.save(QString::fromStdString(Program + "/a-deb.ico"), "ICO"));
  Main = std::make_unique<TFormMain>();
  ASSERT_NE(FileDrivers, nullptr);
  EXPECT_EQ(FileDrivers->Count(), BuiltIns() + 1);
  TFileDriver* d = ByName("Debian Package Driver");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Info.ShortName, "Debian package");
  EXPECT_EQ(d->Info.ImageIndex, Main->DiskandFileImages.Count() - 1);
  EXPECT_GT(d->Info.ImageIndex, 78);
  EXPECT_EQ(ByName("Other"), nullptr);
  EXPECT_EQ(ByName("Sub"), nullptr);
  // Sorted with the others.
  for (int32_t i = 2; i <= FileDrivers->Count(); ++i)
    EXPECT_LE(FileDrivers->Driver(i - 1)->Priority, FileDrivers->Driver(i)->Priority);
}

TEST_F(ScriptAtStartUp, BrokenScriptsAndBuiltInNamesAreLeftOut) {
  TFileDrivers probe;
  RegisterBuiltInDrivers(probe);
  const std::string builtIn = probe.Driver(1)->Info.Name;
  const std::string scripts[] = {
      "function Setup: Boolean; begin Result := end;",                  // does not compile
      "function Valid: Boolean; begin Result := True end;",             // no Setup
      "function Setup: Boolean; begin Result := False end;",            // declines
      "function Setup: Boolean; begin while True do ; end;",            // never ends
      "function Setup: Boolean; begin DriverName := '" + builtIn + "'; Result := True end;",
  };
  Main = std::make_unique<TFormMain>();
  const int icons = Main->DiskandFileImages.Count();
  Main.reset();
  for (const std::string& text : scripts) {
    SCOPED_TRACE(text);
    Write(Program + "/user.pp", text);
    QPixmap::fromImage(QImage(8, 8, QImage::Format_RGB32)).save(QString::fromStdString(Program + "/user.ico"), "ICO");
    Main = std::make_unique<TFormMain>();
    EXPECT_EQ(FileDrivers->Count(), BuiltIns());
    EXPECT_EQ(Main->DiskandFileImages.Count(), icons);
    Main.reset();
  }
  // No script at all: the built-in drivers only.
  fs::remove(Program + "/user.pp");
  Main = std::make_unique<TFormMain>();
  EXPECT_EQ(FileDrivers->Count(), BuiltIns());
}

// ---- the sweep

class DebianPackageSweep : public ::testing::Test {
protected:
  void SetUp() override {
    ResetFlowSettings();
    Image = FixturePath("script/carve.img");
    if (Image.empty()) GTEST_SKIP() << "script/carve.img not present";
    UseMappedDrivesOnly();
    MapDrive("D", Image);
    RegisterBuiltInDrivers(Drivers);
    auto d = std::make_unique<TScriptDriver>();
    d->Scripter = &Engine;
    ASSERT_TRUE(d->Load(SampleScript(), 1)) << Engine.LastError;
    Script = d.get();
    ASSERT_TRUE(RegisterScriptDriver(Drivers, d));
    Drivers.SortByPriority();
  }
  void TearDown() override {
    Searching = false;
    ClearDriveMappings();
    ResetFlowSettings();
  }
  std::string Image;
  TRecordingHost Host;
  script::TScriptEngine Engine;
  TScriptDriver* Script = nullptr;
  TFileDrivers Drivers;
};

TEST_F(DebianPackageSweep, PackagesAreCarvedWithSizeTypeAndDetails) {
  // Every driver selected, as the user leaves them; the packages must still be the script's.
  TFatSweep sweep(Drivers);
  Searching = true;  // during a sweep ShowMessage goes to the log
  const bool swept = sweep.Run();
  Searching = false;
  ASSERT_TRUE(swept);
  TCollectingSink& sink = sweep.Sink;

  std::map<std::string, const TFileEntry*> byMd5;
  int packages = 0;
  for (const TFileEntry& e : sink.Files) {
    TMemoryStream m;
    ASSERT_TRUE(ReadGenericFile(e, m));
    byMd5[Md5Hex(m.Bytes())] = &e;
    packages += sink.TypeName(e) == "Debian package";
  }
  EXPECT_EQ(packages, 2);
  struct TSample {
    const char* File;
    const char* Control;
  } samples[] = {{"script/sdx-sample-xz.deb", "control.tar.xz"}, {"script/sdx-sample-gz.deb", "control.tar.gz"}};
  for (const TSample& s : samples) {
    SCOPED_TRACE(s.File);
    const std::vector<uint8_t> bytes = FixtureBytes(s.File);
    auto it = byMd5.find(Md5Hex(bytes));
    ASSERT_NE(it, byMd5.end());
    const TFileEntry& e = *it->second;
    EXPECT_EQ(e.Size, static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(sink.TypeName(e), "Debian package");
    EXPECT_EQ(WideToUtf8(e.Extension), "deb");
    EXPECT_EQ(e.Information.ValueOf("Format version"), "2.0");
    EXPECT_EQ(e.Information.ValueOf("Control"), s.Control);
    EXPECT_EQ(e.Information.ValueOf("Members"), "3");
  }
}

TEST_F(DebianPackageSweep, AHostileScriptEndsTheSweepWithOneLogLine) {
  // A Valid that loops for ever and shows a message at every candidate: the sweep ends, the
  // log holds one line for each, and no box was opened.
  const std::string dir = ScratchDir("hostile-sweep");
  Write(dir + "/hostile.script",
        "function Setup: Boolean; begin DriverName := 'Hostile'; DriverShortName := 'H'; Result := True end;\n"
        "function Valid: Boolean; begin ShowMessage('looking'); while True do ; end;\n"
        "function Process: Boolean; begin Result := True end;");
  TFileDrivers drivers;
  script::TScriptEngine engine;
  auto d = std::make_unique<TScriptDriver>();
  d->Scripter = &engine;
  ASSERT_TRUE(d->Load(dir + "/hostile.script", 1));
  ASSERT_TRUE(RegisterScriptDriver(drivers, d));
  TFatSweep sweep(drivers);
  Searching = true;  // during a sweep ShowMessage goes to the log
  const bool swept = sweep.Run();
  Searching = false;
  ASSERT_TRUE(swept);
  TCollectingSink& sink = sweep.Sink;
  EXPECT_TRUE(sink.Files.empty());
  int looking = 0, stopped = 0;
  for (const std::string& line : Host.Lines) {
    looking += line.find(": looking") != std::string::npos;
    stopped += line.find("Valid stopped after 100000 steps") != std::string::npos;
  }
  EXPECT_EQ(looking, 1);
  EXPECT_EQ(stopped, 1);
  // After three candidates in a row the script is not asked again in this sweep, which the
  // log says once; the next sweep asks it again and says so again.
  auto leftOut = [&] {
    int n = 0;
    for (const std::string& line : Host.Lines)
      n += line.find("is not asked again during this search") != std::string::npos;
    return n;
  };
  EXPECT_EQ(leftOut(), 1);
  TFatSweep again(drivers);
  ASSERT_TRUE(again.Run());
  EXPECT_EQ(leftOut(), 2);
}

}  // namespace
