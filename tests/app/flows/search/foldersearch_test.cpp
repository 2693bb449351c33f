// The folder search over real files: each recognised file listed once as kind 5 in its checked
// folder's group, with its size, length and the times of the file system; special files, links,
// empty, huge and sparse files passed over; the progress range from the counting pass; Stop in
// either pass; the filters; the long-name rule; the exact-name look-up and the special folders.
#include "app/flows/search/foldersearch.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <cstdlib>
#include <fstream>
#include <map>

#include "app/flows/files/savefile.h"
#include "app/flows/files/shellpaths.h"
#include "app/flows/results/collectingsink.h"
#include "platform/codepage.h"
#include "recognition/builtin.h"
#include "recognition/filedrivers.h"
#include "support/fixtures.h"
#include "tests/app/flowsupport.h"
#include "volume/utils.h"

namespace {

// 2024-03-05 09:22:00 and 2024-03-06 10:00:00 UTC as seconds since 1970.
constexpr time_t Written = 1709630520;
constexpr time_t Accessed = 1709719200;

class FolderSearch : public ::testing::Test {
protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    ResetFlowSettings();
    char tmpl[] = "/tmp/sdx-folders-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    Root = tmpl;
    RegisterBuiltInDrivers(Drivers);
    Drivers.SortByPriority();
    // Every type is looked for (the picture drivers are not all on by default).
    for (int32_t i = 1; i <= Drivers.Count(); ++i) Drivers.Driver(i)->Info.Selected = true;
    Ctx.Drivers = &Drivers;
    Ctx.Results = &Sink;
    Ctx.FilesFound = &FilesFound;
  }
  void TearDown() override {
    std::system(("chmod -R u+rwx '" + Root + "'; rm -rf '" + Root + "'").c_str());
    ResetFlowSettings();
  }

  std::string Path(const std::string& Rel) const { return Root + "/" + Rel; }
  void Put(const std::string& Rel, const std::vector<unsigned char>& Bytes) {
    std::ofstream out(Path(Rel), std::ios::binary);
    out.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
    out.close();
    const struct timespec times[2] = {{Accessed, 0}, {Written, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, Path(Rel).c_str(), times, 0), 0);
  }
  void Sample(const std::string& Fixture, const std::string& Rel) {
    const std::vector<unsigned char> bytes = FixtureBytes(Fixture);
    ASSERT_FALSE(bytes.empty()) << Fixture;
    Put(Rel, bytes);
  }
  void Dir(const std::string& Rel) { ASSERT_EQ(::mkdir(Path(Rel).c_str(), 0755), 0); }
  // A sparse file of Size bytes that starts with a fixture's bytes (no disk is used for the rest).
  void Sparse(const std::string& Fixture, const std::string& Rel, int64_t Size) {
    Sample(Fixture, Rel);
    ASSERT_EQ(::truncate(Path(Rel).c_str(), Size), 0);
  }
  const TFileEntry* Listed(const std::string& Name) const {
    const TFileEntry* found = nullptr;
    for (const TFileEntry& e : Sink.Files)
      if (WideToUtf8(e.Name) == Name) {
        EXPECT_EQ(found, nullptr) << Name << " listed twice";
        found = &e;
      }
    return found;
  }
  bool LoggedPart(const std::string& Text) const {
    for (const std::string& l : Host.Lines)
      if (l.find(Text) != std::string::npos) return true;
    return false;
  }
  void AddGroups(const std::vector<std::string>& Folders) {
    Sink.AddRootNode(nullptr, u"User Folders", 10);
    for (const std::string& f : Folders) Sink.AddSubNode(nullptr, Utf8ToWide(f), 8);
  }

  TRecordingHost Host;
  std::string Root;
  TFileDrivers Drivers;
  TCollectingSink Sink{&Drivers};
  TSearchContext Ctx;
  int32_t FilesFound = 0;
};

TEST_F(FolderSearch, RecognisedFilesListedOnceWithTheirFactsTheRestPassedOver) {
  Dir("docs");
  Dir("docs/deeper");
  Sample("pictures/gif-im-89a.gif", "picture.gif");
  Sample("pictures/png-im.png", "star*.png");
  Sample("pictures/jfif-cjpeg.jpg", "q?[x].jpg");
  Sample("pictures/bmp-im-24.bmp", "café-😀.bmp");  // no code-page 932 form for either
  Sample("pictures/jfif-cjpeg.jpg", "docs/wrongly-named.txt");
  Sample("documents/pdf-gs.pdf", "docs/deeper/paper.pdf");
  Put("empty.gif", {});
  Put("zeros.bin", std::vector<unsigned char>(4096, 0));
  // Too large to examine: 4 GiB and 100 bytes (once taken as 100 bytes), and 5 GiB.
  Sparse("pictures/gif-im-89a.gif", "huge.gif", (int64_t{4} << 30) + 100);
  Sparse("pictures/png-im.png", "sparse.png", int64_t{5} << 30);
  ASSERT_EQ(::mkfifo(Path("pipe.gif").c_str(), 0600), 0);
  ASSERT_EQ(::symlink(".", Path("loop").c_str()), 0);
  ASSERT_EQ(::symlink("picture.gif", Path("link.gif").c_str()), 0);

  TFolderSearch search(Ctx);
  AddGroups({Root});
  search.SearchFolders({Root});

  EXPECT_EQ(FolderFileCount, 10);  // every regular file, examined or not
  EXPECT_EQ(Host.ProgressHigh, 10);
  EXPECT_EQ(Host.ProgressPos, 10);
  EXPECT_EQ(search.FilesExamined, 7);  // neither the empty nor the two huge files
  ASSERT_EQ(Sink.Files.size(), 6u);
  EXPECT_EQ(FilesFound, 6);
  for (size_t i = 0; i < Sink.Files.size(); ++i) EXPECT_EQ(Sink.Groups[Sink.FileGroups[i]].Name, Utf8ToWide(Root));

  struct TCase {
    std::string Name, Folder, Fixture, Extension;
    bool Matches;
  };
  const TCase cases[] = {
      {"picture.gif", "", "pictures/gif-im-89a.gif", "gif", true},
      {"star*.png", "", "pictures/png-im.png", "png", true},
      {"q?[x].jpg", "", "pictures/jfif-cjpeg.jpg", "jpg", true},
      {"café-😀.bmp", "", "pictures/bmp-im-24.bmp", "bmp", true},
      {"wrongly-named.txt", "/docs", "pictures/jfif-cjpeg.jpg", "jpg", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TFileEntry* e = Listed(c.Name);
    ASSERT_NE(e, nullptr);
    const int64_t length = static_cast<int64_t>(FixtureBytes(c.Fixture).size());
    EXPECT_EQ(e->Kind, fkInFolder);
    EXPECT_EQ(e->FileSystem, nullptr);
    EXPECT_EQ(WideToUtf8(e->Folder), Root + c.Folder);
    EXPECT_EQ(WideToUtf8(e->Extension), c.Extension);
    EXPECT_EQ(e->ExtensionMatches, c.Matches);
    EXPECT_EQ(e->Size, length);
    EXPECT_EQ(e->AllocatedSize, length);
    EXPECT_EQ(e->Recoverability, 100);
    ASSERT_EQ(e->Runs.PairCount(), 1);
    EXPECT_EQ(e->Runs.GetStart(0), 0);
    EXPECT_EQ(e->WriteTime, FileTimeOf("2024-03-05 09:22:00"));
    EXPECT_EQ(e->AccessTime, FileTimeOf("2024-03-06 10:00:00"));
    // Birth time, or the change time where the file system keeps none: the file was made now.
    EXPECT_GT(e->CreationTime, FileTimeOf("2025-01-01 00:00:00"));
    EXPECT_GT(e->Information.Count(), 0);
  }
  const TFileEntry* pdf = Listed("paper.pdf");
  ASSERT_NE(pdf, nullptr);
  EXPECT_EQ(WideToUtf8(pdf->Folder), Root + "/docs/deeper");
  EXPECT_EQ(WideToUtf8(pdf->Extension), "pdf");

  for (const char* name : {"empty.gif", "zeros.bin", "huge.gif", "sparse.png", "pipe.gif", "link.gif"})
    EXPECT_EQ(Listed(name), nullptr) << name;
  EXPECT_TRUE(Host.Logged("Passed over " + Path("pipe.gif") + ": not a regular file"));
  EXPECT_TRUE(Host.Logged("Passed over " + Path("loop") + ": symbolic link, not followed"));
  EXPECT_TRUE(Host.Logged("With Folder " + Root + " there are now 10 files to search."));
  EXPECT_TRUE(Host.Logged(Utf8ToAnsi(Path("picture.gif") + "ファイルのファイル形式を決定しました")));
  EXPECT_FALSE(LoggedPart("huge.gif"));
  EXPECT_FALSE(LoggedPart("sparse.png"));
}

// A name whose extension the recognised type may carry is kept on save (and not marked as a
// mismatch); a name that hides its type gets the type's extension; a lost text file is saved
// as .txt.
TEST_F(FolderSearch, NamesTheirTypeMayCarryAreKeptOnSave) {
  const std::string text = "Dear Hanako,\nthe meeting is on Monday at ten.\nRegards, Taro\n";
  const std::vector<unsigned char> plain(text.begin(), text.end());
  const std::string table = "month,income,spent\nJanuary,1200,800\nFebruary,1300,950\nMarch,1250,700\n";
  Put("letter.txt", plain);
  Put("budget.csv", std::vector<unsigned char>(table.begin(), table.end()));
  Put("setup.log", plain);
  Sample("archives/zip-deflated.zip", "report.docx");
  Sample("archives/zip-stored.zip", "report.odt");
  Sample("mail/mbox-two.mbox", "inbox.mbx");
  Sample("pictures/jfif-cjpeg.jpg", "photo.dat");
  Sample("pictures/jfif-cjpeg.jpg", "holiday.JPEG");
  TFolderSearch search(Ctx);
  AddGroups({Root});
  search.SearchFolders({Root});

  struct TCase {
    std::string Name, Saved;
    bool Matches;
  } const cases[] = {
      {"letter.txt", "letter.txt", true},   {"budget.csv", "budget.csv", true},
      {"setup.log", "setup.log", true},     {"report.docx", "report.docx", true},
      {"report.odt", "report.odt", true},   {"inbox.mbx", "inbox.mbx", true},
      {"photo.dat", "photo_dat.jpg", false}, {"holiday.JPEG", "holiday.JPEG", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TFileEntry* e = Listed(c.Name);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->ExtensionMatches, c.Matches);
    EXPECT_EQ(SaveName(*e, true), c.Saved);
  }
  // The same text found by its content alone: a made-up name, saved with the type's extension.
  TFileEntry lost;
  lost.Assign(*Listed("letter.txt"));
  lost.Kind = fkLostSector;
  lost.Name = u"Recovered_Text_3";
  EXPECT_EQ(SaveName(lost, true), "Recovered_Text_3.txt");
}

TEST_F(FolderSearch, FilesFrom40MiBOnAreReadThroughTheFileItself) {
  // Both start with a picture; the rest is a hole. The type and size come from the picture, the
  // length from the file, whether it was read into memory or not.
  Sparse("pictures/gif-im-89a.gif", "a-memory.gif", FolderMemoryLimit - 1);
  Sparse("pictures/gif-im-89a.gif", "b-file.gif", FolderMemoryLimit);
  TFolderSearch search(Ctx);
  AddGroups({Root});
  search.SearchFolders({Root});
  const int64_t length = static_cast<int64_t>(FixtureBytes("pictures/gif-im-89a.gif").size());
  for (const char* name : {"a-memory.gif", "b-file.gif"}) {
    const TFileEntry* e = Listed(name);
    ASSERT_NE(e, nullptr) << name;
    EXPECT_EQ(e->Size, length);
  }
  EXPECT_EQ(Listed("a-memory.gif")->AllocatedSize, FolderMemoryLimit - 1);
  EXPECT_EQ(Listed("b-file.gif")->AllocatedSize, FolderMemoryLimit);
}

TEST_F(FolderSearch, UnreadableFileIsLoggedAndTheSearchGoesOn) {
  Sample("pictures/gif-im-89a.gif", "a-locked.gif");
  Sample("pictures/gif-im-89a.gif", "b-open.gif");
  ASSERT_EQ(::chmod(Path("a-locked.gif").c_str(), 0), 0);
  TFolderSearch search(Ctx);
  AddGroups({Root});
  search.SearchFolders({Root});
  EXPECT_NE(Listed("b-open.gif"), nullptr);
  if (::geteuid() == 0) {
    // Permissions do not stop root: the file is read like any other.
    EXPECT_NE(Listed("a-locked.gif"), nullptr);
  } else {
    EXPECT_EQ(Listed("a-locked.gif"), nullptr);
    EXPECT_TRUE(Host.Logged("Unable to open file:  " + Path("a-locked.gif")));
  }
  // A file gone between the walk and its examination is passed over silently; a name that is
  // no regular file is never opened.
  search.SearchFile(Utf8ToWide(Root), Path("gone.gif"));
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
  search.SearchFile(Utf8ToWide(Root), Path("fifo"));
  EXPECT_EQ(Sink.Files.size(), ::geteuid() == 0 ? 2u : 1u);
}

TEST_F(FolderSearch, EveryCheckedFolderHasItsGroupAndNamesFrom256CharactersAreNotExamined) {
  Dir("one");
  Dir("two");
  Dir("two/sub");
  Sample("pictures/gif-im-89a.gif", "one/a.gif");
  Sample("pictures/png-im.png", "two/sub/b.png");
  // Whole names of 255 and 256 characters.
  const std::string base = Path("two/");
  const std::string name255(255 - base.size() - 4, 'n'), name256(256 - base.size() - 4, 'm');
  Sample("pictures/gif-im-89a.gif", "two/" + name255 + ".gif");
  Sample("pictures/gif-im-89a.gif", "two/" + name256 + ".gif");
  TFolderSearch search(Ctx);
  const std::vector<std::string> folders{Path("one") + "/", Path("two")};
  AddGroups(folders);
  search.SearchFolders(folders);
  EXPECT_EQ(FolderFileCount, 4);
  ASSERT_NE(Listed("a.gif"), nullptr);
  ASSERT_NE(Listed("b.png"), nullptr);
  ASSERT_NE(Listed(name255 + ".gif"), nullptr);
  EXPECT_EQ(Listed(name256 + ".gif"), nullptr);
  EXPECT_TRUE(Host.Logged("Filename of file " + base + name256 + ".gif was too large to test."));
  std::map<std::string, std::string> groups;
  for (size_t i = 0; i < Sink.Files.size(); ++i)
    groups[WideToUtf8(Sink.Files[i].Name)] = WideToUtf8(Sink.Groups[Sink.FileGroups[i]].Name);
  EXPECT_EQ(groups["a.gif"], Path("one") + "/");
  EXPECT_EQ(groups["b.png"], Path("two"));
  EXPECT_EQ(Host.ProgressPos, 4);  // the long name counts as done
}

TEST_F(FolderSearch, StopInEitherPassEndsItPromptly) {
  for (int i = 0; i < 40; ++i) Sample("pictures/gif-im-89a.gif", "f" + std::to_string(100 + i) + ".gif");
  {
    // During the counting pass: nothing is counted or examined.
    TFolderSearch search(Ctx);
    Host.StopAfterPumps = 5;
    AddGroups({Root});
    search.SearchFolders({Root, Root});
    EXPECT_EQ(FolderFileCount, 0);
    EXPECT_EQ(search.FilesExamined, 0);
    EXPECT_TRUE(Sink.Files.empty());
    EXPECT_FALSE(search.mFileScan1.Busy());
  }
  {
    // During the search pass: the pass ends within a file or two.
    SearchAborted = false;
    Host.Pumps = 0;
    Host.StopAfterPumps = 0;
    TFolderSearch search(Ctx);
    int64_t pumpsAtStart = -1;
    search.mFileScan1.OnReady = [&](const std::vector<std::string>& Names) {
      search.mFileScan1Ready(Names);
      pumpsAtStart = Host.Pumps;
      Host.StopAfterPumps = Host.Pumps + 60;
    };
    search.SearchFolders({Root});
    EXPECT_EQ(FolderFileCount, 40);
    EXPECT_TRUE(SearchAborted);
    EXPECT_GT(search.FilesExamined, 0);
    EXPECT_LT(search.FilesExamined, 40);
    EXPECT_LT(Sink.Files.size(), 40u);
  }
}

TEST_F(FolderSearch, FiltersAreAppliedAndTheKeywordHidesOnlyWhatTheOthersPass) {
  Sample("documents/text-crlf-en.txt", "a.txt");
  Sample("pictures/png-im.png", "big.png");      // too large for the size filter
  Sample("pictures/png-netpbm.png", "small.png");
  FilterBySize = true;
  FilterMinSize = 0;
  FilterMaxSize = static_cast<int64_t>(FixtureBytes("pictures/png-im.png").size()) - 1;
  // Both pictures hold the keyword; the text does not.
  FilterByKeyword = true;
  FilterKeyword = "IHDR";
  Drivers.SetSearchText(FilterKeyword);
  TFolderSearch search(Ctx);
  AddGroups({Root});
  search.SearchFolders({Root});
  ASSERT_EQ(Sink.Files.size(), 3u);
  EXPECT_TRUE(Listed("a.txt")->FilteredOut);
  EXPECT_TRUE(Listed("big.png")->FilteredOut);
  EXPECT_FALSE(Listed("small.png")->FilteredOut);
  EXPECT_EQ(FilesFound, 1);
}

TEST(ShellHelpers, GetFileInformationLooksUpTheExactName) {
  setenv("TZ", "UTC", 1);
  tzset();
  char tmpl[] = "/tmp/sdx-shell-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string root = tmpl;
  std::ofstream(root + "/a*") << "star";
  std::ofstream(root + "/ab") << "other file";
  const struct timespec old[2] = {{315532790, 0}, {315532790, 0}};  // 1979-12-31 23:59:50
  ASSERT_EQ(::utimensat(AT_FDCWD, (root + "/ab").c_str(), old, 0), 0);
  TODFileInformation info;
  ASSERT_TRUE(GetFileInformation(root + "/a*", info));
  EXPECT_EQ(info.Name, "a*");
  EXPECT_EQ(info.ShortName, "a*");
  EXPECT_EQ(info.Size64, 4);
  EXPECT_EQ(info.Attributes & faDirectory, 0);
  EXPECT_GT(info.Written, EncodeDateTime(2025, 1, 1, 0, 0, 0, 0));
  EXPECT_NE(info.Created, 0);
  ASSERT_TRUE(GetFileInformation(root + "/ab", info));
  EXPECT_EQ(info.Size64, 10);
  EXPECT_EQ(info.Written, 0);  // before 1980
  // No wildcard finds anything: the look-up fails and leaves the record as it was.
  for (const char* name : {"/a?", "/[a]b", "/a"}) {
    EXPECT_FALSE(GetFileInformation(root + name, info)) << name;
    EXPECT_EQ(info.Name, "ab");
  }
  ASSERT_EQ(::truncate((root + "/ab").c_str(), (int64_t{4} << 30) + 100), 0);
  ASSERT_TRUE(GetFileInformation(root + "/ab", info));
  EXPECT_EQ(info.Size, 100);
  EXPECT_EQ(info.Size64, (int64_t{4} << 30) + 100);
  ASSERT_TRUE(GetFileInformation(root, info));
  EXPECT_NE(info.Attributes & faDirectory, 0);
  std::system(("rm -rf '" + root + "'").c_str());
}

TEST(ShellHelpers, PersonalIsTheXdgDocumentsFolder) {
  char tmpl[] = "/tmp/sdx-home-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string home = tmpl;
  ASSERT_EQ(::mkdir((home + "/.config").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((home + "/Papiere").c_str(), 0755), 0);
  std::ofstream(home + "/.config/user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Papiere\"\n";
  const char* oldHome = std::getenv("HOME");
  const std::string savedHome = oldHome ? oldHome : "";
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
  TSpecialFolders folders;
  EXPECT_EQ(folders.Personal(), home + "/Papiere");
  EXPECT_EQ(folders.Printers(), "");
  EXPECT_THROW(TSpecialFolders::GetFolder(99), std::runtime_error);
  setenv("HOME", savedHome.c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  std::system(("rm -rf '" + home + "'").c_str());
}

}  // namespace
