// The script driver: the sample script shipped with the program (Debian packages) recognised
// and sized exactly, the driver's identity from Setup, the read routines, the failure rules
// (no engine, compile errors, a missing function, a Setup that declines), names cleaned on
// their way to file names, built-in names refused, and hostile scripts that end with one log
// line; ShowMessage as a box outside a search and a single log line during one.
#include "recognition/scriptdriver.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "recognition/builtin.h"
#include "recognition/filedrivers.h"
#include "support/fixtures.h"
#include "volume/host.h"
#include "volume/stream.h"

namespace {

// The sample script as the program ships it.
std::string SampleScript() { return FixturePath("../../app/scripts/debpackage.pp"); }

struct TRecorder : THostSink {
  void Log(uint8_t, const std::string& Msg) override { Lines.push_back(Msg); }
  int MessageBox(const std::string& Text, const std::string& Caption, unsigned Flags) override {
    Boxes.push_back(Text);
    Captions.push_back(Caption);
    return IDOK;
  }
  std::vector<std::string> Lines, Boxes, Captions;
};

class ScriptDriver : public ::testing::Test {
protected:
  void SetUp() override {
    SetHost(&Host);
    Searching = false;
  }
  void TearDown() override {
    SetHost(nullptr);
    Searching = false;
  }
  // A driver over a script file made of Text.
  std::unique_ptr<TScriptDriver> Make(const std::string& Text) {
    const std::string dir = ScratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Not named *.pp: the program looks for those below its folder, and tests run from there.
    const std::string file = dir + "/user.script";
    std::ofstream(file, std::ios::binary) << Text;
    return MakeFrom(file);
  }
  std::unique_ptr<TScriptDriver> MakeFrom(const std::string& File) {
    auto d = std::make_unique<TScriptDriver>();
    d->Scripter = &Engine;
    d->Language = &Language;
    Loaded = d->Load(File, 1);
    return d;
  }
  static std::string Script(const std::string& Valid, const std::string& Process = "Result := False",
                            const std::string& Setup = "") {
    return "function Setup: Boolean; begin DriverName := 'User Driver'; DriverShortName := 'User'; "
           "DriverExtension := 'usr'; DriverType := 1; " + Setup + " Result := True end;\n"
           "function Valid: Boolean; var v: Integer; c: Cardinal; begin " + Valid + " end;\n"
           "function Process: Boolean; var v: Integer; begin " + Process + " end;\n";
  }
  TRecorder Host;
  script::TScriptEngine Engine;
  script::TScriptLanguage Language;
  bool Loaded = false;
};

TEST_F(ScriptDriver, ConstructorIdentity) {
  TScriptDriver d;
  EXPECT_EQ(d.Info.Name, "Script Driver");
  EXPECT_EQ(d.Info.ShortName, "User Script");
  EXPECT_EQ(d.Info.Description, "Scripting FileDriver");
  EXPECT_EQ(d.Info.Extension, "");
  EXPECT_EQ(d.Category, dcGraphics);
  EXPECT_EQ(d.Priority, 1);
  EXPECT_EQ(d.Info.PreviewKind, pkNone);
  EXPECT_EQ(d.Info.MaxSize, 10485760);
  EXPECT_TRUE(d.Info.Selected);
  EXPECT_FALSE(d.SkipFound);
  EXPECT_EQ(d.Info.ImageIndex, 37);
  // Without an engine nothing loads and nothing is recognised.
  EXPECT_FALSE(d.Load("whatever.pp", 1));
  TMemoryStream s(std::vector<uint8_t>(100, 1));
  d.Stream = &s;
  EXPECT_FALSE(d.Identify(false));
  EXPECT_FALSE(d.Analyse(false));
}

TEST_F(ScriptDriver, SampleScriptFindsDebianPackages) {
  ASSERT_FALSE(SampleScript().empty());
  auto d = MakeFrom(SampleScript());
  ASSERT_TRUE(Loaded) << Engine.LastError;
  EXPECT_EQ(d->Info.Name, "Debian Package Driver");
  EXPECT_EQ(d->Info.Description, "Debian binary package");
  EXPECT_EQ(d->Info.ShortName, "Debian package");
  EXPECT_EQ(d->Info.Extension, "deb");
  EXPECT_EQ(d->Category, dcArchives);
  struct TSample {
    const char* File;
    const char* Control;
    const char* Data;
  } samples[] = {{"script/sdx-sample-xz.deb", "control.tar.xz", "data.tar.xz"},
                 {"script/sdx-sample-gz.deb", "control.tar.gz", "data.tar.gz"}};
  for (const TSample& s : samples) {
    SCOPED_TRACE(s.File);
    std::vector<uint8_t> bytes = FixtureBytes(s.File);
    ASSERT_FALSE(bytes.empty());
    const int64_t size = static_cast<int64_t>(bytes.size());
    // As the sweep sees it: the package and whatever follows it in free space.
    bytes.resize(bytes.size() + 3000, 0);
    TMemoryStream stream(bytes);
    d->Stream = &stream;
    stream.Seek(77, soBeginning);
    ASSERT_TRUE(d->Identify(false));
    EXPECT_EQ(stream.Position(), 0);
    ASSERT_TRUE(d->Analyse(false));
    EXPECT_EQ(d->FoundSize, size);
    EXPECT_EQ(d->Details.ValueOf("Format version"), "2.0");
    EXPECT_EQ(d->Details.ValueOf("Control"), s.Control);
    EXPECT_EQ(d->Details.ValueOf("Data"), s.Data);
    EXPECT_EQ(d->Details.ValueOf("Members"), "3");
    // Cut inside its last member the walk stops early and the file is not taken.
    TMemoryStream cut(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 200));
    d->Stream = &cut;
    EXPECT_TRUE(d->Identify(false));
    EXPECT_FALSE(d->Analyse(false));
  }
  // Other ar archives and foreign data are not packages.
  for (const std::string& other : {std::string("!<arch>\nlibfoo.o/       0           0     0     644     4         `\nabcd"),
                                   std::string("PK\x03\x04 not a package at all, only some text"),
                                   std::string("!<arch>\ndebian-binar")}) {
    TMemoryStream s(std::vector<uint8_t>(other.begin(), other.end()));
    d->Stream = &s;
    EXPECT_FALSE(d->Identify(false)) << other;
  }
}

TEST_F(ScriptDriver, SetupDecidesNamesAndCategory) {
  struct TCase {
    const char* Setup;
    bool Loads;
    int32_t Category;
    const char* ShortName;
    const char* Extension;
  } cases[] = {
      {"", true, dcDocuments, "User", "usr"},
      {"DriverType := 9;", true, dcGraphics, "User", "usr"},
      {"DriverType := -1;", true, dcGraphics, "User", "usr"},
      {"DriverType := 5;", true, dcDatabases, "User", "usr"},
      // Names that would become paths or break a line are cleaned; a double-byte character
      // whose second byte is a backslash stays whole.
      {"DriverShortName := '../x\\y'#9; DriverExtension := 'a/b';", true, dcDocuments, ".._x_y_", "a_b"},
      {"DriverShortName := '..'; DriverExtension := '.';", true, dcDocuments, "_", "_"},
      {"DriverShortName := ''; DriverExtension := '';", true, dcDocuments, "_", ""},
      {"DriverShortName := '\x83\x5c\x95\x5c'; DriverExtension := '\x83\x5c';", true, dcDocuments,
       "\x83\x5c\x95\x5c", "\x83\x5c"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Setup);
    auto d = Make(Script("Result := False", "Result := False", c.Setup));
    ASSERT_EQ(Loaded, c.Loads) << Engine.LastError;
    EXPECT_EQ(d->Info.Name, "User Driver");
    EXPECT_EQ(d->Category, c.Category);
    EXPECT_EQ(d->Info.ShortName, c.ShortName);
    EXPECT_EQ(d->Info.Extension, c.Extension);
  }
  std::string longName = "function Setup: Boolean; var i: Integer; begin for i := 1 to 300 do "
                         "DriverShortName := DriverShortName + 'ab'; Result := True end;";
  auto d = Make(longName);
  ASSERT_TRUE(Loaded);
  EXPECT_EQ(d->Info.ShortName.size(), 255u);
  EXPECT_EQ(d->DriverShortName.size(), 255u);
}

TEST_F(ScriptDriver, LoadFailures) {
  // A Setup that declines, a script that does not compile, a missing file: not loaded.
  Make("function Setup: Boolean; begin Result := False end;");
  EXPECT_FALSE(Loaded);
  Make("function Setup: Boolean; begin Result := end;");
  EXPECT_FALSE(Loaded);
  EXPECT_EQ(Engine.LastError, "Line 1, column 42: Expression expected");
  // A missing Setup raises to the caller, with the engine's text; so does a missing file,
  // whose module stays empty.
  for (const char* text : {"function Valid: Boolean; begin end;", ""}) {
    try {
      if (*text) Make(text); else MakeFrom("/nonexistent/folder/user.pp");
      ADD_FAILURE() << "no error";
    } catch (const script::TScriptError& e) {
      EXPECT_STREQ(e.what(), "Function Setup is not found!");
    }
  }
  // A Setup that never ends is stopped, logged and not used.
  Make("function Setup: Boolean; begin while True do ; end;");
  EXPECT_FALSE(Loaded);
  ASSERT_EQ(Host.Lines.size(), 1u);
  EXPECT_NE(Host.Lines[0].find("Setup stopped, Step budget of 1000000 exceeded"), std::string::npos);
}

TEST_F(ScriptDriver, ReadRoutinesAndSizes) {
  // Bytes 0..7: 21 3C 61 72 FE ED FA CE.
  std::vector<uint8_t> bytes = {0x21, 0x3C, 0x61, 0x72, 0xFE, 0xED, 0xFA, 0xCE, 0x80};
  struct TCase {
    const char* Valid;
    bool Answer;
  } cases[] = {
      {"Result := Data.ReadLongWord(0, v) and (v = $72613C21)", true},
      // Four bytes above $7F read into an Integer compare equal to their hex literal.
      {"Result := Data.ReadLongWord(4, v) and (v = $CEFAEDFE) and (v < 0)", true},
      {"Result := Data.ReadLongWord(4, c) and (c = 3472551422) and (c = Cardinal($CEFAEDFE))", true},
      {"Result := Data.ReadWord(4, v) and (v = $EDFE) and Data.ReadByte(8, v) and (v = 128)", true},
      // Past the end: False, the variable unchanged; negative positions read nothing.
      {"v := 5; Result := not Data.ReadLongWord(6, v) and (v = 5) and not Data.ReadByte(9, v) and (v = 5)", true},
      {"v := 5; Result := not Data.ReadByte(-1, v) and not Data.ReadWord(8, v) and (v = 5)", true},
      // Errors in Valid count as False.
      {"Result := 1 div (v - v) = 0", false},
      {"Result := Undeclared", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Valid);
    auto d = Make(Script(c.Valid));
    if (std::string(c.Valid).find("Undeclared") != std::string::npos) {
      EXPECT_FALSE(Loaded);
      continue;
    }
    ASSERT_TRUE(Loaded) << Engine.LastError;
    TMemoryStream s(bytes);
    d->Stream = &s;
    EXPECT_EQ(d->Identify(false), c.Answer);
  }
  // The read routines leave the stream where it was.
  auto d = Make(Script("Result := True"));
  TMemoryStream s(bytes);
  d->Stream = &s;
  s.Seek(3, soBeginning);
  script::TCell cell;
  EXPECT_FALSE(d->ReadByte(20, cell));
  EXPECT_EQ(s.Position(), 3);
  EXPECT_TRUE(d->ReadLongWord(1, cell));
  EXPECT_EQ(cell.V.I, static_cast<int32_t>(0xFE72613C));
  EXPECT_EQ(s.Position(), 3);
  d->Stream = nullptr;
  EXPECT_FALSE(d->ReadWord(0, cell));

  // Process: FFilesize becomes the found size; details are added; Analyse starts afresh.
  d = Make(Script("Result := True", "FFilesize := 70000; Data.AddDescription('Kind', 'test'); Result := True"));
  d->Stream = &s;
  d->Details.AddString("stale", "x");
  ASSERT_TRUE(d->Analyse(false));
  EXPECT_EQ(d->FoundSize, 70000);
  EXPECT_EQ(d->Details.ValueOf("Kind"), "test");
  EXPECT_EQ(d->Details.ValueOf("stale"), "");
  d = Make(Script("Result := True", "FFilesize := $FFFFFFFF; Result := True"));
  d->Stream = &s;
  ASSERT_TRUE(d->Analyse(false));
  EXPECT_EQ(d->FoundSize, 4294967295);
  // A result that is not a Boolean counts as one: a number when it is not 0, a text that
  // reads True; a procedure answers False.
  const std::pair<const char*, bool> results[] = {
      {"function Valid: Integer; begin Result := 2 end;", true},
      {"function Valid: Integer; begin Result := 0 end;", false},
      {"function Valid: String; begin Result := 'TRUE' end;", true},
      {"function Valid: String; begin Result := 'yes' end;", false},
      {"procedure Valid; begin end;", false},
  };
  for (const auto& [valid, answer] : results) {
    d = Make(std::string("function Setup: Integer; begin Result := 1 end;\n") + valid);
    ASSERT_TRUE(Loaded) << valid;
    d->Stream = &s;
    EXPECT_EQ(d->Identify(false), answer) << valid;
  }
  // A Valid without Process answers, Analyse fails; a script without Valid never recognises.
  d = Make("function Setup: Boolean; begin Result := True end;");
  ASSERT_TRUE(Loaded);
  d->Stream = &s;
  EXPECT_FALSE(d->Identify(true));
  EXPECT_FALSE(d->Analyse(false));
}

TEST_F(ScriptDriver, HostileScriptsEndWithOneLogLine) {
  TMemoryStream s(std::vector<uint8_t>(64, 0x41));
  auto d = Make(Script("while True do ;", "repeat Inc(v) until False"));
  ASSERT_TRUE(Loaded);
  d->Stream = &s;
  for (int i = 0; i < 5; ++i) {
    EXPECT_FALSE(d->Identify(false));
    EXPECT_FALSE(d->Analyse(false));
  }
  // The third Valid in a row that runs out of steps is the last one asked.
  ASSERT_EQ(Host.Lines.size(), 3u);
  EXPECT_NE(Host.Lines[0].find("Valid stopped after 100000 steps and answered False"), std::string::npos);
  EXPECT_NE(Host.Lines[1].find("Process stopped after 1000000 steps and answered False"), std::string::npos);
  EXPECT_NE(Host.Lines[2].find("is not asked again during this search"), std::string::npos);

  // Details and their texts are capped.
  d = Make(Script("Result := True",
                  "v := 0; repeat Data.AddDescription('n', Format('%5000d', [v])); Inc(v) until v = 1000; Result := True"));
  d->Stream = &s;
  ASSERT_TRUE(d->Analyse(false));
  EXPECT_EQ(d->Details.Names.size(), TScriptDriver::MaxDetails);
  EXPECT_EQ(d->Details.ValueOf("n").size(), TScriptDriver::MaxDetailText);
}

// A Valid that runs out of steps on a few candidates in a row is not asked again until the
// next search begins, which the event log says once; one that runs out now and then is asked
// every time.
TEST_F(ScriptDriver, ValidThatKeepsRunningOutIsLeftOutForTheSearch) {
  class TCounting : public TMemoryStream {
  public:
    using TMemoryStream::TMemoryStream;
    int64_t Read(void* Buffer, int64_t Count) override {
      ++Reads;
      return TMemoryStream::Read(Buffer, Count);
    }
    int Reads = 0;
  };
  auto d = Make(Script("Data.ReadByte(0, v); if v = 1 then while True do ; Result := False"));
  ASSERT_TRUE(Loaded);
  TCounting spend(std::vector<uint8_t>(64, 1)), quick(std::vector<uint8_t>(64, 0));
  for (int search = 0; search < 2; ++search) {
    d->SearchStarted();
    d->Stream = &spend;
    spend.Reads = 0;
    for (int i = 0; i < 50; ++i) EXPECT_FALSE(d->Identify(false));
    EXPECT_EQ(spend.Reads, TScriptDriver::ValidSpentInARow) << search;
  }
  int said = 0;
  for (const std::string& l : Host.Lines)
    said += l.find("Valid ran out of steps on 3 files in a row") != std::string::npos;
  EXPECT_EQ(said, 2);  // once in each search

  d->SearchStarted();
  spend.Reads = quick.Reads = 0;
  for (int i = 0; i < 20; ++i) {
    d->Stream = i % 2 ? &quick : &spend;
    EXPECT_FALSE(d->Identify(false));
  }
  EXPECT_EQ(spend.Reads + quick.Reads, 20);
}

TEST_F(ScriptDriver, ShowMessageBoxesOutsideASearchAndLogsOnceDuringOne) {
  auto d = Make(Script("ShowMessage('candidate ' + IntToStr(FFilesize)); SDXScript.ShowMessage('same'); Result := False"));
  ASSERT_TRUE(Loaded) << Engine.LastError;
  TMemoryStream s(std::vector<uint8_t>(64, 0));
  d->Stream = &s;
  d->Identify(false);
  EXPECT_EQ(Host.Boxes, (std::vector<std::string>{"candidate 0", "same"}));
  EXPECT_EQ(Host.Captions[0], "Salvadex");
  Searching = true;
  for (int i = 0; i < 100; ++i) d->Identify(false);
  EXPECT_EQ(Host.Boxes.size(), 2u);
  ASSERT_EQ(Host.Lines.size(), 2u);
  EXPECT_NE(Host.Lines[0].find(": candidate 0"), std::string::npos);
  EXPECT_NE(Host.Lines[1].find(": same"), std::string::npos);
}

TEST_F(ScriptDriver, BuiltInNamesAreRefused) {
  TFileDrivers registry;
  RegisterBuiltInDrivers(registry);
  ASSERT_GT(registry.Count(), 0);
  const int32_t builtIn = registry.Count();
  std::string taken = registry.Driver(1)->Info.Name;
  for (const std::string& name : {taken, " " + taken + " ", std::string("Debian Package Driver")}) {
    auto d = Make(Script("Result := False", "Result := False", "DriverName := '" + name + "';"));
    ASSERT_TRUE(Loaded);
    const bool accepted = RegisterScriptDriver(registry, d);
    EXPECT_EQ(accepted, name == "Debian Package Driver") << name;
    EXPECT_EQ(d == nullptr, accepted);
  }
  EXPECT_EQ(registry.Count(), builtIn + 1);
  ASSERT_EQ(Host.Lines.size(), 2u);
  EXPECT_NE(Host.Lines[0].find("is a built-in driver's"), std::string::npos);
}

}  // namespace
