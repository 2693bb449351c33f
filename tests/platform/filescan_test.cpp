// The folder scanner: regular files only, in name order (a folder's files before its
// subfolders), links never followed, special files and unreadable folders reported and passed
// over, no folder walked twice, and Stop ending the walk at once.
#include "platform/filescan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include <cstdlib>

namespace {

class FileScan : public ::testing::Test {
protected:
  void SetUp() override {
    char tmpl[] = "/tmp/sdx-filescan-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    Root = tmpl;
    Scan.OnFileFound = [this](const std::string& F) { Found.push_back(F); };
    Scan.OnReady = [this](const std::vector<std::string>& R) { Ready = R; ++Readies; };
    Scan.OnSkipped = [this](uint8_t Level, const std::string& P, const std::string& Why) {
      Skipped.push_back(std::to_string(Level) + " " + P.substr(Root.size()) + ": " + Why);
    };
  }
  void TearDown() override { std::system(("chmod -R u+rwx '" + Root + "'; rm -rf '" + Root + "'").c_str()); }

  void File(const std::string& Rel, const std::string& Bytes = "x") {
    std::ofstream(Root + "/" + Rel, std::ios::binary) << Bytes;
  }
  void Dir(const std::string& Rel) { ASSERT_EQ(::mkdir((Root + "/" + Rel).c_str(), 0755), 0); }
  std::vector<std::string> Relative(const std::vector<std::string>& Paths) const {
    std::vector<std::string> out;
    for (const std::string& p : Paths) out.push_back(p.substr(Root.size()));
    return out;
  }
  bool SkippedHas(const std::string& Text) const {
    for (const std::string& s : Skipped)
      if (s.find(Text) != std::string::npos) return true;
    return false;
  }

  std::string Root;
  TmFileScan Scan;
  std::vector<std::string> Found, Ready, Skipped;
  int Readies = 0;
};

TEST_F(FileScan, RegularFilesInNameOrderLinksAndSpecialFilesPassedOver) {
  Dir("sub");
  Dir("sub/deeper");
  Dir("a-dir");
  File("b.txt");
  File("A.txt");
  File("sub/z.bin");
  File("sub/deeper/y.bin");
  File("a-dir/x");
  // Names that would be patterns to a shell are names here.
  File("star*.txt");
  File("q?.txt");
  File("[br].txt");
  ASSERT_EQ(::mkfifo((Root + "/pipe").c_str(), 0600), 0);
  ASSERT_EQ(::symlink(".", (Root + "/loop").c_str()), 0);
  ASSERT_EQ(::symlink("b.txt", (Root + "/link.txt").c_str()), 0);
  ASSERT_EQ(::symlink("/nowhere", (Root + "/dangling").c_str()), 0);

  Scan.Paths = {Root};
  Scan.Start();
  const std::vector<std::string> expected{"/A.txt", "/[br].txt", "/b.txt", "/q?.txt", "/star*.txt",
                                          "/a-dir/x", "/sub/z.bin", "/sub/deeper/y.bin"};
  EXPECT_EQ(Relative(Found), expected);
  EXPECT_EQ(Relative(Ready), expected);
  EXPECT_EQ(Readies, 1);
  EXPECT_FALSE(Scan.Busy());
  EXPECT_TRUE(SkippedHas("1 /pipe: not a regular file"));
  EXPECT_TRUE(SkippedHas("2 /loop: symbolic link, not followed"));
  EXPECT_TRUE(SkippedHas("2 /link.txt: symbolic link, not followed"));
  EXPECT_TRUE(SkippedHas("2 /dangling: symbolic link, not followed"));
}

TEST_F(FileScan, SubfoldersOffFiltersAndAStartPathThatIsALink) {
  Dir("real");
  File("real/one.jpg");
  File("real/two.TXT");
  File("real/three");
  Dir("real/sub");
  File("real/sub/four.jpg");
  ASSERT_EQ(::symlink("real", (Root + "/chosen").c_str()), 0);
  Scan.Paths = {Root + "/chosen"};
  Scan.SubFolders = false;
  Scan.Start();
  EXPECT_EQ(Relative(Found), (std::vector<std::string>{"/chosen/one.jpg", "/chosen/three", "/chosen/two.TXT"}));
  Found.clear();
  Scan.Filters = {"*.txt", "*.jpg"};
  Scan.SubFolders = true;
  Scan.Start();
  EXPECT_EQ(Relative(Found), (std::vector<std::string>{"/chosen/one.jpg", "/chosen/two.TXT", "/chosen/sub/four.jpg"}));
}

TEST_F(FileScan, NoFolderIsWalkedTwiceAndMissingFoldersAreReported) {
  File("only");
  Scan.Paths = {Root, Root + "/", Root + "/missing"};
  Scan.Start();
  EXPECT_EQ(Relative(Found), std::vector<std::string>{"/only"});
  EXPECT_TRUE(SkippedHas("1 /: folder was searched already"));
  EXPECT_TRUE(SkippedHas("1 /missing: folder cannot be read"));
  EXPECT_EQ(Readies, 1);
}

TEST_F(FileScan, UnreadableFolderIsPassedOver) {
  Dir("closed");
  File("closed/inside");
  File("open");
  ASSERT_EQ(::chmod((Root + "/closed").c_str(), 0), 0);
  Scan.Paths = {Root};
  Scan.Start();
  if (::geteuid() == 0) {
    // Permissions do not stop root: the folder is read.
    EXPECT_EQ(Relative(Found), (std::vector<std::string>{"/open", "/closed/inside"}));
  } else {
    EXPECT_EQ(Relative(Found), std::vector<std::string>{"/open"});
    EXPECT_TRUE(SkippedHas("1 /closed: folder cannot be read"));
  }
  EXPECT_EQ(Readies, 1);
}

TEST_F(FileScan, StopEndsTheWalkAtOnceWithoutReady) {
  for (int i = 0; i < 50; ++i) File("f" + std::to_string(100 + i));
  int idles = 0;
  Scan.OnIdle = [&] {
    if (++idles == 10) Scan.Stop();
  };
  Scan.OnFileFound = [&](const std::string& F) {
    Found.push_back(F);
    EXPECT_TRUE(Scan.Busy());
    EXPECT_EQ(Scan.CurrentPath(), Root);
  };
  Scan.Paths = {Root, Root};
  Scan.Start();
  EXPECT_EQ(Found.size(), 9u);
  EXPECT_FALSE(Scan.Busy());
  EXPECT_EQ(Readies, 0);
  EXPECT_TRUE(Skipped.empty());
  // The next Start walks again.
  Scan.OnIdle = nullptr;
  Found.clear();
  Scan.Paths = {Root};
  Scan.Start();
  EXPECT_EQ(Found.size(), 50u);
  EXPECT_EQ(Readies, 1);
}

}  // namespace
