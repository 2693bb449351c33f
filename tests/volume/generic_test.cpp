// The file-system interface's own logic (units, folder list) and the raw reader.
#include "volume/generic.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/drives.h"

namespace {

// A reader that records which units it was asked for and fails on chosen ones.
class TProbeFS : public TGenericFileSystem {
public:
  bool ReadCluster(void* Buffer, int64_t Cluster) override { return Note(Buffer, Cluster, Disk->BytesPerCluster); }
  bool ReadSector(void* Buffer, int64_t Sector) override { return Note(Buffer, Sector, 512); }
  std::string GetFolderPath(int64_t) override { return {}; }
  bool IsClusterUsed(int64_t) override { return false; }
  bool IsClusterFree(int64_t) override { return true; }
  bool IsSectorFree(int64_t) override { return true; }
  bool Initialise() override { return true; }

  bool Note(void* Buffer, int64_t Unit, size_t Bytes) {
    Asked.push_back(Unit);
    if (Unit == Throwing) throw std::runtime_error("read error");
    std::memset(Buffer, static_cast<int>(Unit & 0xFF), Bytes);
    return Unit != Failing;
  }
  std::vector<int64_t> Asked;
  int64_t Failing = -100, Throwing = -100;
};

class GenericTest : public ::testing::Test {
protected:
  void SetUp() override { UseMappedDrivesOnly(); }
  void TearDown() override { UseMappedDrivesOnly(); }
};

}  // namespace

TEST_F(GenericTest, ReadUnitsStopsAtTheFirstFailure) {
  TProbeFS fs;
  fs.Disk->BytesPerCluster = 2048;
  std::vector<uint8_t> buf(3 * 2048);
  EXPECT_FALSE(fs.ReadUnits(0, buf.data(), 0, 10));
  EXPECT_FALSE(fs.ReadUnits(1, buf.data(), -1, 10));
  EXPECT_TRUE(fs.Asked.empty());

  EXPECT_TRUE(fs.ReadUnits(0, buf.data(), 3, 10));
  EXPECT_EQ(fs.Asked, (std::vector<int64_t>{10, 11, 12}));
  EXPECT_EQ(buf[2048 * 2], 12);  // each unit in its own part of the buffer

  fs.Asked.clear();
  fs.Failing = 21;
  EXPECT_FALSE(fs.ReadUnits(1, buf.data(), 3, 20));
  EXPECT_EQ(fs.Asked, (std::vector<int64_t>{20, 21}));  // the third is not read

  fs.Asked.clear();
  fs.Throwing = 30;
  EXPECT_FALSE(fs.ReadUnits(1, buf.data(), 3, 30));
  EXPECT_EQ(fs.Asked, (std::vector<int64_t>{30}));

  fs.Asked.clear();
  EXPECT_TRUE(fs.ReadUnits(7, buf.data(), 3, 30));  // another kind reads nothing
  EXPECT_TRUE(fs.Asked.empty());
}

TEST_F(GenericTest, DeletedFoldersAndTheirDescendants) {
  TCDFS fs;
  fs.AddDirectory("a", true, 10, 0);
  fs.AddDirectory("b", false, 20, 10);
  fs.AddDirectory("c", false, 30, 20);
  fs.AddDirectory("self", false, 40, 40);
  fs.AddDirectory("live", false, 50, 0);
  fs.AddDirectory("under live", false, 60, 50);
  EXPECT_TRUE(fs.IsDirectoryDeleted(30));
  EXPECT_TRUE(fs.IsDirectoryDeleted(10));
  EXPECT_FALSE(fs.IsDirectoryDeleted(40));
  EXPECT_FALSE(fs.IsDirectoryDeleted(60));
  EXPECT_FALSE(fs.IsDirectoryDeleted(999));
  fs.PropagateDeleted();
  EXPECT_TRUE(fs.FindDirectory(20)->Deleted);
  EXPECT_TRUE(fs.FindDirectory(30)->Deleted);
  EXPECT_FALSE(fs.FindDirectory(40)->Deleted);
  EXPECT_FALSE(fs.FindDirectory(60)->Deleted);
}

// The walks halve a list in id order and scan one in reading order: the same folders either
// way, the first entry of an id among two, and a chain deeper than any real path still ends.
TEST_F(GenericTest, DeletedFoldersAlikeInEitherOrder) {
  for (bool sort : {false, true}) {
    SCOPED_TRACE(sort ? "sorted" : "in reading order");
    TCDFS fs;
    fs.AddDirectory("under twin", false, 90, 70);
    fs.AddDirectory("twin live", false, 70, 0);
    fs.AddDirectory("twin deleted", true, 70, 0);
    fs.AddDirectory("c", false, 30, 20);
    fs.AddDirectory("b", false, 20, 10);
    fs.AddDirectory("a", true, 10, 0);
    fs.AddDirectory("live", false, 50, 0);
    // Under a deleted folder, a chain of more levels than any real path holds (only in id
    // order: a scan at every level of every folder would take hours).
    const int64_t depth = sort ? 40000 : 0;
    for (int64_t i = depth; i >= 1; --i) fs.AddDirectory("deep", false, 1000 + i, i == 1 ? 10 : 999 + i);
    if (sort) fs.SortDirectories();
    // The first "70" decides (sorting may swap the two).
    EXPECT_EQ(fs.IsDirectoryDeleted(90), fs.FindDirectory(70)->Deleted);
    if (!sort) EXPECT_FALSE(fs.IsDirectoryDeleted(90));
    EXPECT_TRUE(fs.IsDirectoryDeleted(30));
    EXPECT_FALSE(fs.IsDirectoryDeleted(50));
    if (sort) {
      EXPECT_TRUE(fs.IsDirectoryDeleted(1000 + depth / 2));
      EXPECT_FALSE(fs.IsDirectoryDeleted(1000 + depth));  // the walk ends before the top
    }
    fs.PropagateDeleted();
    EXPECT_TRUE(fs.FindDirectory(30)->Deleted);
    EXPECT_EQ(fs.FindDirectory(90)->Deleted, fs.FindDirectory(70)->Deleted);
    EXPECT_FALSE(fs.FindDirectory(50)->Deleted);
    if (sort) EXPECT_TRUE(fs.FindDirectory(1000 + depth)->Deleted);  // its parent was marked first
  }
}

// Chains of more levels than any real path, walked from their deepest folder first, and a long
// chain that runs into a loop: every folder below the deleted one is deleted, none of the chain
// into the loop is, and each chain is walked once (walked again from each folder, these took
// minutes).
TEST_F(GenericTest, DeepChainsAndChainsIntoLoopsAreWalkedOnce) {
  TCDFS fs;
  fs.AddDirectory("gone", true, 10, 0);
  const int64_t depth = 40000;
  for (int64_t i = depth; i >= 1; --i) fs.AddDirectory("deep", false, 1000 + i, i == 1 ? 10 : 999 + i);
  fs.AddDirectory("ring a", false, 7, 8);
  fs.AddDirectory("ring b", false, 8, 7);
  for (int64_t i = depth; i >= 1; --i)
    fs.AddDirectory("into the ring", false, 100000 + i, i == 1 ? 7 : 99999 + i);
  fs.PropagateDeleted();
  EXPECT_TRUE(fs.FindDirectory(1001)->Deleted);
  EXPECT_TRUE(fs.FindDirectory(1000 + depth)->Deleted);
  EXPECT_FALSE(fs.FindDirectory(7)->Deleted);
  EXPECT_FALSE(fs.FindDirectory(100000 + depth)->Deleted);
}

TEST_F(GenericTest, LoopingParentChainsEnd) {
  TCDFS fs;
  fs.Disk->Drive = "E:";
  fs.AddDirectory("x", false, 11, 12);
  fs.AddDirectory("y", false, 12, 13);
  fs.AddDirectory("z", false, 13, 11);
  EXPECT_FALSE(fs.IsDirectoryDeleted(11));
  fs.PropagateDeleted();
  EXPECT_FALSE(fs.FindDirectory(12)->Deleted);
  std::string path = fs.GetFolderPath(11);  // ends, whatever it shows
  EXPECT_NE(path.find("x\\"), std::string::npos);
  EXPECT_LT(path.size(), 100u);
}

// A damaged MFT may chain folders deeper than any real path: the walk keeps the innermost names
// that fit in the longest real path, whether or not the list is sorted.
TEST_F(GenericTest, ParentChainsDeeperThanAnyRealPathEnd) {
  for (bool sort : {true, false}) {
    SCOPED_TRACE(sort ? "sorted" : "in reading order");
    TCDFS fs;
    fs.Disk->Drive = "E:";
    const int64_t depth = 10000;  // eight bytes a step: 80,000 bytes in all
    for (int64_t i = depth; i >= 1; --i) fs.AddDirectory("abcdefg", false, 100 + i, i == 1 ? 5 : 99 + i);
    fs.AddDirectory("E:", false, 5, 5);
    if (sort) fs.SortDirectories();
    EXPECT_EQ(fs.GetFolderPath(102), "E:\\abcdefg\\abcdefg\\");
    const std::string path = fs.GetFolderPath(100 + depth);
    EXPECT_LE(path.size(), TGenericFileSystem::MaxFolderPathBytes);
    EXPECT_GT(path.size(), TGenericFileSystem::MaxFolderPathBytes - 16);
    EXPECT_EQ(path.substr(path.size() - 16), "abcdefg\\abcdefg\\");
  }
}

TEST_F(GenericTest, SortAndFindByIdFirstMatch) {
  TCDFS fs;
  fs.SortDirectories();
  fs.AddDirectory("c", false, 300, 0);
  fs.AddDirectory("big", false, int64_t(1) << 40, 0);
  fs.AddDirectory("a", false, -5, 0);
  fs.AddDirectory("b1", false, 20, 0);
  fs.AddDirectory("b2", false, 20, 0);
  EXPECT_EQ(fs.FindDirectory(20)->Name, "b1");
  fs.SortDirectories();
  std::vector<int64_t> ids;
  for (auto& d : fs.Directories) ids.push_back(d.Id);
  EXPECT_EQ(ids, (std::vector<int64_t>{-5, 20, 20, 300, int64_t(1) << 40}));
  EXPECT_EQ(fs.DirectoryCount(), 5);
  fs.ClearDirectories();
  EXPECT_EQ(fs.DirectoryCount(), 0);
  EXPECT_EQ(fs.FindDirectory(20), nullptr);
}

// Look-ups go through an index of the list that follows it as folders are added one by one,
// the list is sorted or cleared, or is changed from outside.
TEST_F(GenericTest, FindDirectoryFollowsTheListAsItChanges) {
  TCDFS fs;
  EXPECT_EQ(fs.FindDirectory(7), nullptr);
  for (int64_t id = 100; id > 0; --id) {
    fs.AddDirectory("f" + std::to_string(id), false, id, 0);
    ASSERT_NE(fs.FindDirectory(id), nullptr);
    EXPECT_EQ(fs.FindDirectory(id)->Name, "f" + std::to_string(id));
  }
  fs.AddDirectory("second", false, 50, 0);
  EXPECT_EQ(fs.FindDirectory(50)->Name, "f50");  // the first of an id
  fs.SortDirectories();
  EXPECT_EQ(fs.FindDirectory(1), &fs.Directories[0]);
  EXPECT_EQ(fs.FindDirectory(100), &fs.Directories.back());
  fs.Directories.push_back({500, 0, false, "pushed"});
  ASSERT_NE(fs.FindDirectory(500), nullptr);
  EXPECT_EQ(fs.FindDirectory(500)->Name, "pushed");
  fs.ClearDirectories();
  EXPECT_EQ(fs.FindDirectory(1), nullptr);
  fs.AddDirectory("again", false, 1, 0);
  EXPECT_EQ(fs.FindDirectory(1)->Name, "again");
}

TEST_F(GenericTest, RawReaderFolderPaths) {
  TCDFS fs;
  fs.Disk->Drive = "D:";
  EXPECT_EQ(fs.GetFolderPath(5), "D:\\[DIR00000005]\\");
  fs.Disk->Drive = "E:";
  EXPECT_EQ(fs.GetFolderPath(42), "E:\\[DIR00000042]\\");
  EXPECT_EQ(fs.GetFolderPath(123456789), "E:\\[DIR123456789]\\");
  // Rebuilt folders (the partition analysis fills the list): names from the leaf up.
  fs.AddDirectory("E:", false, 5, 5);
  fs.AddDirectory("Docs", false, 100, 5);
  fs.AddDirectory("Old", false, 200, 100);
  fs.AddDirectory("Orphan", false, 300, 77);
  EXPECT_EQ(fs.GetFolderPath(200), "E:\\Docs\\Old\\");
  EXPECT_EQ(fs.GetFolderPath(5), "E:\\");
  EXPECT_EQ(fs.GetFolderPath(300), "E:\\[DIR00000077]\\Orphan\\");
}

TEST_F(GenericTest, RawReaderReadsClustersAndSectorsInsideTheVolume) {
  std::vector<uint8_t> bytes(64 * 512);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i / 512);
  MapDriveMemory("R", bytes);
  TCDFS fs;
  fs.Disk->Open("R");
  ASSERT_EQ(fs.Disk->TotalSectors, 64);
  EXPECT_TRUE(fs.Initialise());
  EXPECT_TRUE(fs.IsClusterFree(3));
  EXPECT_FALSE(fs.IsClusterUsed(3));
  EXPECT_TRUE(fs.IsSectorFree(3));
  std::vector<uint8_t> buf(512);
  ASSERT_TRUE(fs.ReadSector(buf.data(), 63));
  EXPECT_EQ(buf[0], 63);
  EXPECT_FALSE(fs.ReadSector(buf.data(), 65));
  EXPECT_FALSE(fs.ReadSector(buf.data(), -1));
  ASSERT_TRUE(fs.ReadCluster(buf.data(), 7));  // one sector per cluster on a raw volume
  EXPECT_EQ(buf[0], 7);
  EXPECT_FALSE(fs.ReadCluster(buf.data(), 100));
  EXPECT_FALSE(fs.ReadCluster(buf.data(), -3));
  EXPECT_FALSE(fs.ReadCluster(buf.data(), INT64_MAX));
}
