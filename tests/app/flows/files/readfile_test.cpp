// Reading a found file along its run list: unit sizes, sparse runs, the cut of the last unit,
// the memory limit, truncated and invalid run lists, unreadable units, stop, and the mended
// faults (units of an MFT record found by the sector sweep, 64-bit unit numbers, negative and
// empty sizes, a stream that refuses the bytes).
#include "app/flows/files/readfile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/drives.h"
#include "support/failingdevice.h"
#include "support/fixtures.h"
#include "support/ntfsimage.h"
#include "tests/app/flowsupport.h"
#include "volume/fat32.h"
#include "volume/fileentry.h"
#include "volume/mftrecord.h"
#include "volume/ntfs.h"
#include "volume/stream.h"

namespace {

// A scratch file of this test program alone: test programs run side by side, and a file of one
// name would be written by two of them at once.
std::string ScratchPath(const char* Name) {
  return ::testing::TempDir() + "/" + Name + "-" + std::to_string(::getpid()) + ".bin";
}

class ReadFileTest : public ::testing::Test {
protected:
  void SetUp() override { ResetFlowSettings(); }
  void TearDown() override { SearchAborted = false; }

  // A volume of 4096-byte clusters whose cluster c is filled with the byte c & 0xFF (0 gives 0xEE).
  std::unique_ptr<TFakeVolume> Volume(int64_t Clusters = 1024) {
    auto v = std::make_unique<TFakeVolume>(Clusters, 8);
    for (int64_t c = 0; c < Clusters; ++c) v->Fill(c, static_cast<uint8_t>(c & 0xFF ? c & 0xFF : 0xEE));
    return v;
  }
  TFileEntry Entry(TGenericFileSystem* FS, int64_t Size, std::vector<TPair> Runs,
                   uint8_t Kind = fkDeleted) {
    TFileEntry e;
    e.FileSystem = FS;
    e.Kind = Kind;
    e.Size = Size;
    e.Name = u"file.bin";
    for (const TPair& p : Runs) e.Runs.Add(p.Start, p.Count);
    return e;
  }
  // Byte b repeated n times.
  static std::vector<uint8_t> Bytes(uint8_t B, size_t N) { return std::vector<uint8_t>(N, B); }
  static std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> Parts) {
    std::vector<uint8_t> out;
    for (const auto& p : Parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  }
  TRecordingHost Host;
};

// Read through a file stream, as a save reads: the bytes the file got.
std::vector<uint8_t> ReadToFile(const TFileEntry& E, bool& Result, TReadFindings* Findings = nullptr) {
  // A folder of the test's own: the tests run side by side.
  const std::string path =
      ScratchDir(std::string("readfile-") + ::testing::UnitTest::GetInstance()->current_test_info()->name()) +
      "/to-file.bin";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  EXPECT_GE(fd, 0);
  TFileStream out;
  out.Adopt(fd, true);
  Result = ReadGenericFile(E, out, -1, {}, Findings);
  out.Close();
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(path.c_str());
  return bytes;
}

TEST_F(ReadFileTest, LastClusterIsCutToTheSize) {
  auto v = Volume();
  TMemoryStream out;
  ASSERT_TRUE(ReadGenericFile(Entry(v.get(), 5000, {{100, 2}}), out));
  EXPECT_EQ(out.Bytes(), Join({Bytes(100, 4096), Bytes(101, 904)}));
}

TEST_F(ReadFileTest, SparseRunsReadAsZeros) {
  auto v = Volume();
  TFileEntry e = Entry(v.get(), 10000, {{500 % 1024, 1}, {-1, 1}, {600, 1}});
  e.AllocatedSize = 12288;
  TMemoryStream out;
  ASSERT_TRUE(ReadGenericFile(e, out));
  EXPECT_EQ(out.Bytes(), Join({Bytes(500 & 0xFF, 4096), Bytes(0, 4096), Bytes(600 & 0xFF, 1808)}));
}

// The question after the first unit: false leaves the rest unread (zeros in memory) and the read
// answers true; true reads on as without it, the bytes after the question where they belong. It
// is asked once, with the first unit in the stream, and never for a file of one unit.
TEST_F(ReadFileTest, TheQuestionAfterTheFirstUnit) {
  auto v = Volume();
  const TFileEntry e = Entry(v.get(), 10000, {{100, 1}, {-1, 1}, {300, 1}});
  for (const bool more : {false, true}) {
    SCOPED_TRACE(more);
    int asked = 0;
    TMemoryStream out;
    v->ClusterReads = 0;
    ASSERT_TRUE(ReadGenericFile(e, out, -1, [&] {
      ++asked;
      uint8_t head[4] = {};
      out.Seek(0, soBeginning);
      EXPECT_EQ(out.Read(head, 4), 4);
      EXPECT_EQ(head[0], 100);
      return more;
    }));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(out.Bytes(), more ? Join({Bytes(100, 4096), Bytes(0, 4096), Bytes(300 & 0xFF, 1808)})
                                : Join({Bytes(100, 4096), Bytes(0, 5904)}));
    EXPECT_EQ(v->ClusterReads, more ? 2 : 1);
  }
  int asked = 0;
  TMemoryStream one;
  ASSERT_TRUE(ReadGenericFile(Entry(v.get(), 3000, {{100, 1}}), one, -1, [&] {
    ++asked;
    return false;
  }));
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(one.Bytes(), Bytes(100, 3000));
}

TEST_F(ReadFileTest, StopsAfterTheClusterThatCompletesTheFile) {
  auto v = Volume();
  TFileEntry e = Entry(v.get(), 5000, {{100, 3}});
  e.AllocatedSize = 3 * 4096;
  TMemoryStream out;
  ASSERT_TRUE(ReadGenericFile(e, out));
  EXPECT_EQ(out.Size(), 5000);
  EXPECT_EQ(v->ClusterReads, 2);
}

TEST_F(ReadFileTest, MemoryLimitIsFortyMebibytes) {
  auto v = std::make_unique<TFakeVolume>(1300, 64);  // 32 KiB clusters
  TMemoryStream out;
  EXPECT_FALSE(ReadGenericFile(Entry(v.get(), MaxMemoryRead + 1, {{0 + 1, 1281}}), out));
  EXPECT_TRUE(Host.Logged("Unable to read: file.bin, size = 41943041"));
  EXPECT_EQ(out.Size(), 0);
  ASSERT_TRUE(ReadGenericFile(Entry(v.get(), MaxMemoryRead, {{1, 1280}}), out));
  EXPECT_EQ(out.Size(), MaxMemoryRead);
}

TEST_F(ReadFileTest, OnlyDeletedAndLostFilesAreRead) {
  auto v = Volume();
  TMemoryStream out;
  for (uint8_t kind : {fkAllocated, fkInFolder}) {
    EXPECT_FALSE(ReadGenericFile(Entry(v.get(), 100, {{100, 1}}, kind), out));
    EXPECT_TRUE(Host.Logged("Trying to read file that is not readable."));
    // The room a save weighs for it: none.
    EXPECT_EQ(GenericFileBytes(Entry(v.get(), 100, {{100, 1}}, kind)), 0);
  }
  for (uint8_t kind : {fkDeleted, fkLostCluster}) {
    EXPECT_TRUE(ReadGenericFile(Entry(v.get(), 100, {{100, 1}}, kind), out));
    EXPECT_EQ(GenericFileBytes(Entry(v.get(), 100, {{100, 1}}, kind)), 100);
  }
}

TEST_F(ReadFileTest, RunListsThatDifferFromTheSize) {
  auto v = Volume();
  struct TCase {
    std::vector<TPair> Runs;
    bool Result;
    int64_t Written;
  };
  // PhysicalCount 5 (20000 bytes of 4096-byte clusters). Written: what a file stream gets, the
  // room a save weighs for the file.
  const TCase cases[] = {
      {{{100, 3}}, true, 3 * 4096},   // truncated: what the runs hold
      {{{100, 6}}, false, 0},         // more than the file: refused
      {{{0, 5}}, false, 0},           // only runs at 0: nothing to read
      {{}, false, 0},                 // no run list
  };
  for (const TCase& c : cases) {
    TMemoryStream out;
    Host.Lines.clear();
    EXPECT_EQ(ReadGenericFile(Entry(v.get(), 20000, c.Runs), out), c.Result);
    EXPECT_EQ(GenericFileBytes(Entry(v.get(), 20000, c.Runs)), c.Written);
    if (c.Result) {
      EXPECT_EQ(out.Bytes(), Join({Bytes(100, 4096), Bytes(101, 4096), Bytes(102, 4096),
                                   Bytes(0, 20000 - 3 * 4096)}));
    }
  }
  TMemoryStream out;
  Host.Lines.clear();
  ASSERT_TRUE(ReadGenericFile(Entry(v.get(), 20000, {{100, 3}}), out));
  EXPECT_TRUE(Host.Logged("Truncated file.  Can only view/save 3 clusters."));
  EXPECT_TRUE(Host.Logged("PC:5 LC:5 RC:3"));
  EXPECT_TRUE(Host.Logged("RL: 100:3"));
}

// A file whose runs name fewer units than its size is read as far as they go and no further: a
// file stream gets those bytes, a memory stream zeros after them (cut to them where the runs
// leave the volume), and the read tells how many of the file's bytes it could not read, in a
// line of its own. The room a save weighs for it is what it writes.
TEST_F(ReadFileTest, RunsThatEndBeforeTheSizeLeaveTheRestUnread) {
  auto v = Volume();
  struct TCase {
    const char* What;
    int64_t Size, Allocated;
    std::vector<TPair> Runs;
    int64_t Read;          // bytes the runs give
    std::string Line;      // the log line that tells it
  };
  const int64_t eib = int64_t(1) << 60;
  const TCase cases[] = {
      {"the run cut, and the allocation with it", 20000, 0, {{100, 3}}, 3 * 4096,
       "File file.bin ends where its runs end: only 12288 of 20000 bytes can be read."},
      {"the run cut, the allocation kept", 1 << 20, 1 << 20, {{100, 128}}, 128 * 4096,
       "File file.bin ends where its runs end: only 524288 of 1048576 bytes can be read."},
      {"1 EiB whose allocation of 64 clusters was kept", eib, 64 * 4096, {{100, 64}}, 64 * 4096,
       "File file.bin ends where its runs end: only 262144 of " + std::to_string(eib) + " bytes can be read."},
      {"the runs end in a hole", 5 * 4096, 5 * 4096, {{100, 2}, {-1, 1}}, 3 * 4096,
       "File file.bin ends where its runs end: only 12288 of 20480 bytes can be read."},
      {"a later run with no units", 3 * 4096, 3 * 4096, {{100, 1}, {200, 0}, {300, -2}}, 4096,
       "File file.bin ends where its runs end: only 4096 of 12288 bytes can be read."},
      {"the runs leave the volume", 3 * 4096, 0, {{1022, 3}}, 2 * 4096,
       "File file.bin runs past the end of the volume: only 8192 of 12288 bytes can be read."},
      {"the runs cover the file", 5000, 3 * 4096, {{100, 2}}, 5000, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TFileEntry e = Entry(v.get(), c.Size, c.Runs);
    e.AllocatedSize = c.Allocated;
    // What the named clusters hold, a hole as zeros.
    std::vector<uint8_t> expected;
    for (const TPair& p : c.Runs)
      for (int64_t k = 0; k < p.Count && static_cast<int64_t>(expected.size()) < c.Read; ++k) {
        const std::vector<uint8_t> cluster = p.Start < 0 ? Bytes(0, 4096) : Bytes(static_cast<uint8_t>((p.Start + k) & 0xFF), 4096);
        expected.insert(expected.end(), cluster.begin(), cluster.end());
      }
    expected.resize(static_cast<size_t>(c.Read));
    Host.Lines.clear();
    v->ClustersRead.clear();
    bool result = false;
    TReadFindings found;
    EXPECT_EQ(ReadToFile(e, result, &found), expected);
    EXPECT_TRUE(result);
    EXPECT_EQ(found.UnreadBytes, c.Size - c.Read);
    EXPECT_FALSE(found.Damaged);
    if (!c.Line.empty()) EXPECT_TRUE(Host.Logged(c.Line));
    EXPECT_EQ(GenericFileBytes(e), c.Read);
    // Nothing is read that the runs do not name.
    for (const int64_t cluster : v->ClustersRead) {
      bool named = false;
      for (const TPair& p : c.Runs) named = named || (p.Start > 0 && cluster >= p.Start && cluster < p.Start + p.Count);
      EXPECT_TRUE(named) << cluster;
    }
    if (c.Size > MaxMemoryRead) continue;
    TMemoryStream memory;
    TReadFindings inMemory;
    ASSERT_TRUE(ReadGenericFile(e, memory, -1, {}, &inMemory));
    const bool pastVolume = c.Line.find("past the end") != std::string::npos;
    expected.resize(static_cast<size_t>(pastVolume ? c.Read : c.Size), 0);
    EXPECT_EQ(memory.Bytes(), expected);
    EXPECT_EQ(inMemory.UnreadBytes, c.Size - c.Read);
    // Of the first bytes only, those asked for.
    TReadFindings head;
    ASSERT_TRUE(ReadGenericFile(e, memory, 4096, {}, &head));
    EXPECT_EQ(head.UnreadBytes, 0);
  }
  // A stop, or a question answered no, leaves the rest unasked, not unread.
  TFileEntry e = Entry(v.get(), 20000, {{100, 5}});
  TMemoryStream memory;
  TReadFindings declined;
  ASSERT_TRUE(ReadGenericFile(e, memory, -1, [] { return false; }, &declined));
  EXPECT_EQ(declined.UnreadBytes, 0);
}

TEST_F(ReadFileTest, UnreadableClusterKeepsTheLength) {
  auto v = Volume();
  v->BadClusters.insert(101);
  TMemoryStream out;
  ASSERT_TRUE(ReadGenericFile(Entry(v.get(), 3 * 4096, {{100, 3}}), out));
  EXPECT_EQ(out.Bytes(), Join({Bytes(100, 4096), Bytes(0, 4096), Bytes(102, 4096)}));
  EXPECT_TRUE(Host.Logged("Error reading cluster/sector 101 in file."));
}

TEST_F(ReadFileTest, NegativeRunsArePassedOver) {
  auto v = Volume();
  TFileEntry e = Entry(v.get(), 4096, {{-1, -2}, {100, 1}});
  e.AllocatedSize = 3 * 4096;  // the sparse run counts with its magnitude
  TMemoryStream out;
  ASSERT_TRUE(ReadGenericFile(e, out));
  EXPECT_TRUE(Host.Logged("Negative run in MFT: 0"));
  EXPECT_TRUE(Host.Logged("Run was negative for file file.bin"));
  EXPECT_EQ(out.Bytes(), Bytes(100, 4096));
}

// A sector-sweep hit on an MFT record has kind 4 but keeps its runs of clusters.
TEST_F(ReadFileTest, MFTRecordOfTheSectorSweepReadsClusters) {
  auto v = Volume();
  TFileEntry e = Entry(v.get(), 6000, {{10, 2}}, fkLostSector);
  e.SectorUnits = false;
  TMemoryStream out;
  ASSERT_TRUE(ReadGenericFile(e, out));
  EXPECT_EQ(out.Bytes(), Join({Bytes(10, 4096), Bytes(11, 1904)}));
  // A lost file of the sector sweep counts sectors.
  TFileEntry s = Entry(v.get(), 700, {{80, 2}}, fkLostSector);  // sectors 80, 81: cluster 10
  s.SectorUnits = true;
  ASSERT_TRUE(ReadGenericFile(s, out));
  EXPECT_EQ(out.Bytes(), Bytes(10, 700));
}

// A file rebuilt after a format whose data were kept in its old record reads them from there.
// A record that holds no data (they lie in another record) gives nothing, never the bytes at
// the record's start.
TEST_F(ReadFileTest, DataKeptInAnOldRecordReadFromIt) {
  auto v = Volume();
  const std::string text = "a small note kept in its record";
  struct TCase {
    const char* What;
    bool Data;
    int64_t NameSize;
  };
  const TCase cases[] = {
      {"data in the record", true, 0},
      {"no data, the name says 40 bytes", false, 40},
      {"no data, the name says none", false, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    ntfstest::RecordBuilder b(1024, 1, 90);
    b.StandardInformation(1, 2, 3, 4);
    b.FileName(5, u"note.txt", 1, 0, c.NameSize);
    if (c.Data) b.Resident(0x80, std::vector<uint8_t>(text.begin(), text.end()));
    std::vector<uint8_t> record = b.Finish();
    v->Put(80 * 512, std::string(record.begin(), record.end()));
    TFileEntry e;
    uint32_t recordSize = 0;
    ASSERT_TRUE(ParseMFTRecord(record.data(), record.size(), 512, recordSize, e, true, true));
    e.FileSystem = v.get();
    e.Kind = fkLostSector;
    e.SectorUnits = true;
    e.Runs.Add(80, 1);
    TMemoryStream out;
    EXPECT_EQ(ReadGenericFile(e, out), c.Data);
    if (c.Data) EXPECT_EQ(std::string(out.Bytes().begin(), out.Bytes().end()), text);
  }
}

// Cluster numbers past 2^32 are read as they are, not cut to 32 bits.
TEST_F(ReadFileTest, UnitNumbersAre64Bit) {
  class TNumbered : public TFakeVolume {
  public:
    TNumbered() : TFakeVolume(1, 1) { Disk->TotalClusters = int64_t(1) << 40; }
    bool ReadCluster(void* Buffer, int64_t Cluster) override {
      std::memset(Buffer, 0, 512);
      std::memcpy(Buffer, &Cluster, sizeof Cluster);
      return true;
    }
  } v;
  const int64_t first = (int64_t(1) << 32) + 5;
  TMemoryStream out;
  ASSERT_TRUE(ReadGenericFile(Entry(&v, 1024, {{first, 2}}), out));
  int64_t a = 0, b = 0;
  std::memcpy(&a, out.Memory(), 8);
  std::memcpy(&b, out.Memory() + 512, 8);
  EXPECT_EQ(a, first);
  EXPECT_EQ(b, first + 1);
}

// Units past the end of the volume are no data of it: the file ends there, shorter than its
// size. A sparse run is written only up to what the volume could hold. The bytes to be written
// are told in advance, for the room test of the save.
TEST_F(ReadFileTest, TheFileEndsWhereTheVolumeEnds) {
  auto v = Volume(1024);
  struct TCase {
    const char* What;
    int64_t Size;
    std::vector<TPair> Runs;
    int64_t Bytes;
  };
  const int64_t volume = 1024 * 4096;
  const TCase cases[] = {
      {"a run of 2^32 clusters from a real one", int64_t(1) << 44, {{1000, int64_t(1) << 32}}, 24 * 4096},
      {"a run that starts past the end", 3 * 4096, {{100, 1}, {5000, 2}}, 4096},
      {"a sparse run of terabytes", int64_t(1) << 44, {{100, 1}, {-1, (int64_t(1) << 32) - 1}}, volume},
      {"a whole file inside the volume", 5000, {{100, 2}}, 5000},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TFileEntry e = Entry(v.get(), c.Size, c.Runs);
    EXPECT_EQ(GenericFileBytes(e), c.Bytes);
    const std::string path = ScratchPath("readfile-volume-end");
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    TFileStream out;
    out.Adopt(fd, true);
    Host.Lines.clear();
    v->ClusterReads = 0;
    EXPECT_TRUE(ReadGenericFile(e, out));
    EXPECT_EQ(out.Size(), c.Bytes);
    EXPECT_LE(v->ClusterReads, 24);
    EXPECT_EQ(Host.Logged("File file.bin runs past the end of the volume: only " +
                          std::to_string(c.Bytes) + " of " + std::to_string(c.Size) +
                          " bytes can be read."),
              c.Bytes < c.Size);
    out.Close();
    std::remove(path.c_str());
  }
  // A memory stream ends at the bytes that were read.
  TMemoryStream memory;
  ASSERT_TRUE(ReadGenericFile(Entry(v.get(), 3 * 4096, {{1023, 3}}), memory));
  EXPECT_EQ(memory.Bytes(), Bytes(0xFF, 4096));
}

TEST_F(ReadFileTest, NegativeAndEmptySizesWriteNoRuns) {
  auto v = Volume();
  TMemoryStream out;
  EXPECT_FALSE(ReadGenericFile(Entry(v.get(), -1, {{100, 2}}), out));
  TFileEntry empty = Entry(v.get(), 0, {{100, 2}});
  empty.AllocatedSize = 8192;
  ASSERT_TRUE(ReadGenericFile(empty, out));
  EXPECT_EQ(out.Size(), 0);
  EXPECT_EQ(v->ClusterReads, 0);
}

TEST_F(ReadFileTest, StopKeepsWhatWasWritten) {
  auto v = Volume();
  Host.StopAfterPumps = 2;
  TMemoryStream out;
  ASSERT_TRUE(ReadGenericFile(Entry(v.get(), 10 * 4096, {{100, 10}}), out));
  EXPECT_EQ(v->ClusterReads, 2);
  EXPECT_EQ(std::vector<uint8_t>(out.Bytes().begin(), out.Bytes().begin() + 8192),
            Join({Bytes(100, 4096), Bytes(101, 4096)}));
}

TEST_F(ReadFileTest, FileStreamsAndStreamsThatRefuseBytes) {
  auto v = Volume();
  const std::string path = ScratchDir("readfile") + "/out.bin";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  {
    TFileStream file;
    file.Adopt(fd, true);
    ASSERT_TRUE(ReadGenericFile(Entry(v.get(), 5000, {{100, 2}}), file));
  }
  TFileStream back;
  ASSERT_TRUE(back.OpenRead(path));
  EXPECT_EQ(back.Size(), 5000);
  // A read-only target: the read fails instead of reporting success.
  TFileStream readOnly;
  ASSERT_TRUE(readOnly.OpenRead(path));
  EXPECT_FALSE(ReadGenericFile(Entry(v.get(), 5000, {{100, 2}}), readOnly));
}

// The bytes past the initialised size were never written by the file: they read as zeros, into
// memory (whole units straight to their place, in pieces) and into a file alike, and the
// clusters that hold none of the written bytes are not read at all.
TEST_F(ReadFileTest, PastTheInitialisedSizeTheFileReadsZeros) {
  auto v = Volume();
  struct TCase {
    const char* What;
    int64_t Initialised;
    std::vector<uint8_t> Expected;
    int64_t Reads;  // clusters read into a memory stream
  };
  const int64_t size = 3 * 4096 + 1000;
  const std::vector<uint8_t> whole =
      Join({Bytes(100, 4096), Bytes(0, 4096), Bytes(101, 4096), Bytes(102, 1000)});
  const TCase cases[] = {
      {"nothing written", 0, Bytes(0, size), 0},
      {"written within the first cluster", 1000, Join({Bytes(100, 1000), Bytes(0, size - 1000)}), 1},
      {"written up to a cluster's end", 4096, Join({Bytes(100, 4096), Bytes(0, size - 4096)}), 1},
      {"written past the hole, within the third cluster", 2 * 4096 + 10,
       Join({Bytes(100, 4096), Bytes(0, 4096), Bytes(101, 10), Bytes(0, size - 2 * 4096 - 10)}), 2},
      {"all written", size, whole, 3},
      {"more than the size", size + 5000, whole, 3},
      {"not told", -1, whole, 3},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TFileEntry e = Entry(v.get(), size, {{100, 1}, {-1, 1}, {101, 2}});
    e.AllocatedSize = 4 * 4096;
    e.InitialisedSize = c.Initialised;
    TMemoryStream out;
    v->ClusterReads = 0;
    ASSERT_TRUE(ReadGenericFile(e, out));
    EXPECT_EQ(out.Bytes(), c.Expected);
    EXPECT_EQ(v->ClusterReads, c.Reads);
    bool result = false;
    EXPECT_EQ(ReadToFile(e, result), c.Expected);
    EXPECT_TRUE(result);
    // The first bytes only, as typing reads them.
    TMemoryStream head;
    ASSERT_TRUE(ReadGenericFile(e, head, 5000));
    EXPECT_EQ(head.Bytes(), std::vector<uint8_t>(c.Expected.begin(), c.Expected.begin() + 5000));
  }
}

// A compressed file of units of 4 clusters (16 KiB): a unit with holes holds LZNT1 chunks in the
// clusters before its first hole, one without holes is stored as it is, one of holes only is
// zeros. A unit that does not decompress keeps what did and is told; the rest of the file is
// read on.
class CompressedReadTest : public ReadFileTest {
protected:
  static constexpr int64_t UnitBytes = 4 * 4096;
  void SetUp() override {
    ReadFileTest::SetUp();
    V = Volume();
    // Unit 0 in cluster 200: a compressed chunk ("ab" and a reference repeating it), then a
    // chunk stored as it is, then a header of 0: the unit's last two blocks are zeros.
    V->Fill(200, 0);
    V->Put(200 * 4096,
           std::string("\x04\xB0\x04" "ab" "\x07\x10", 7) + "\x0B\x30" "second block" + std::string(2, '\0'));
    // Unit 3 in cluster 400: a reference at its block's start (damage), then a good chunk.
    V->Fill(400, 0);
    V->Put(400 * 4096, std::string("\x02\xB0\x01\x00\x00", 5) + "\x04\x30" "after");
    // Or, whole, in cluster 201: one chunk stored as it is.
    V->Fill(201, 0);
    V->Put(201 * 4096, "\x03\x30" "fine");
  }
  TFileEntry File(bool WithDamage) {
    TFileEntry e = Entry(V.get(), 3 * UnitBytes + 10000,
                         {{200, 1}, {-1, 3}, {300, 4}, {-1, 4}, {WithDamage ? 400 : 201, 1}, {-1, 3}});
    e.AllocatedSize = 4 * UnitBytes;
    e.DataFlags = 0x0001;
    e.CompressionUnit = 2;
    return e;
  }
  // The file as NTFS reads it.
  std::vector<uint8_t> Expected(bool WithDamage) {
    std::vector<uint8_t> unit0 = {'a', 'b', 'a', 'b', 'a', 'b', 'a', 'b', 'a', 'b', 'a', 'b'};
    unit0.resize(4096, 0);
    const std::string second = "second block";
    unit0.insert(unit0.end(), second.begin(), second.end());
    unit0.resize(UnitBytes, 0);
    std::vector<uint8_t> unit3;
    if (WithDamage) {
      unit3 = Bytes(0, 4096);
      const std::string after = "after";
      unit3.insert(unit3.end(), after.begin(), after.end());
      unit3.resize(10000, 0);
    } else {
      unit3 = {'f', 'i', 'n', 'e'};
      unit3.resize(10000, 0);
    }
    return Join({unit0, Bytes(300 & 0xFF, 4096), Bytes(301 & 0xFF, 4096), Bytes(302 & 0xFF, 4096),
                 Bytes(303 & 0xFF, 4096), Bytes(0, UnitBytes), unit3});
  }
  std::unique_ptr<TFakeVolume> V;
};

TEST_F(CompressedReadTest, UnitsAreDecompressedStoredOrZeros) {
  for (const bool damaged : {false, true}) {
    SCOPED_TRACE(damaged);
    const TFileEntry e = File(damaged);
    Host.Lines.clear();
    TReadFindings found;
    TMemoryStream out;
    ASSERT_TRUE(ReadGenericFile(e, out, -1, {}, &found));
    EXPECT_EQ(out.Bytes(), Expected(damaged));
    EXPECT_EQ(found.Damaged, damaged);
    EXPECT_FALSE(found.Encrypted);
    EXPECT_EQ(Host.Logged("File file.bin: 1 of its compression units do not decompress; what decompressed of "
                          "them is kept."),
              damaged);
    // Into a file the same, and the listed size stays the file's size.
    bool result = false;
    TReadFindings toFile;
    EXPECT_EQ(ReadToFile(e, result, &toFile), Expected(damaged));
    EXPECT_TRUE(result);
    EXPECT_EQ(toFile.Damaged, damaged);
    EXPECT_EQ(GenericFileBytes(e), e.Size);
  }
}

// A compression unit whose runs end inside it, with no hole after them, was cut off: the clusters
// no run names are never read (not cluster 0, not those of the unit before), its chunks are
// decompressed as far as the clusters named hold them whole and are never written as they lie,
// and the file ends there unless the unit's chunks end inside those clusters. The read tells the
// bytes of the file it could not read.
TEST_F(CompressedReadTest, AUnitCutOffByTheEndOfItsRuns) {
  // Chunks stored as they are, 4 KiB of 'a', 'b', ... each behind its 2-byte header.
  std::string chunks;
  for (char c = 'a'; c < 'e'; ++c) chunks += std::string("\xFF\x3F", 2) + std::string(4096, c);
  V->Fill(500, 0), V->Fill(501, 0), V->Fill(502, 0), V->Fill(503, 0), V->Fill(504, 0);
  V->Put(500 * 4096, chunks);
  V->Fill(700, 0xFF), V->Fill(701, 0xFF);  // no chunks: a header that claims a compressed 4 KiB of 0xFF
  std::vector<uint8_t> unit0 = Expected(false);
  unit0.resize(UnitBytes);
  struct TCase {
    const char* What;
    std::vector<TPair> Runs;
    uint8_t CompressionUnit;
    std::vector<uint8_t> Read;
    bool Damaged;
  };
  const TCase cases[] = {
      {"the first unit cut inside its second chunk", {{500, 2}}, 2, Bytes('a', 4096), false},
      {"the first unit cut inside its third chunk", {{500, 3}}, 2, Join({Bytes('a', 4096), Bytes('b', 4096)}), false},
      {"a later unit cut", {{200, 1}, {-1, 3}, {500, 2}}, 2, Join({unit0, Bytes('a', 4096)}), false},
      {"only the unit's hole dropped: its chunks end in its clusters", {{200, 1}}, 2, unit0, false},
      {"a cut unit of no chunks", {{700, 2}}, 2, Bytes(0, 4096), true},
      {"units of 8 clusters", {{500, 3}}, 3, Join({Bytes('a', 4096), Bytes('b', 4096)}), false},
      {"units of 8 clusters, the chunks whole in 5", {{500, 5}}, 3,
       Join({Bytes('a', 4096), Bytes('b', 4096), Bytes('c', 4096), Bytes('d', 4096), Bytes(0, 2 * UnitBytes - 4 * 4096)}),
       false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TFileEntry e = Entry(V.get(), 3 * UnitBytes + 10000, c.Runs);
    e.AllocatedSize = 4 * UnitBytes;
    e.DataFlags = 0x0001;
    e.CompressionUnit = c.CompressionUnit;
    const int64_t read = static_cast<int64_t>(c.Read.size());
    V->ClustersRead.clear();
    Host.Lines.clear();
    bool result = false;
    TReadFindings found;
    EXPECT_EQ(ReadToFile(e, result, &found), c.Read);
    EXPECT_TRUE(result);
    EXPECT_EQ(found.Damaged, c.Damaged);
    EXPECT_EQ(found.UnreadBytes, e.Size - read);
    EXPECT_TRUE(Host.Logged("File file.bin ends where its runs end: only " + std::to_string(read) + " of " +
                            std::to_string(e.Size) + " bytes can be read."));
    for (const int64_t cluster : V->ClustersRead) {
      bool named = false;
      for (const TPair& p : c.Runs) named = named || (p.Start > 0 && cluster >= p.Start && cluster < p.Start + p.Count);
      EXPECT_TRUE(named) << cluster;
    }
    TMemoryStream memory;
    TReadFindings inMemory;
    ASSERT_TRUE(ReadGenericFile(e, memory, -1, {}, &inMemory));
    std::vector<uint8_t> padded = c.Read;
    padded.resize(static_cast<size_t>(e.Size), 0);
    EXPECT_EQ(memory.Bytes(), padded);
    EXPECT_EQ(inMemory.UnreadBytes, e.Size - read);
    // The room a save weighs: the units the runs reach, a cut one whole.
    EXPECT_GE(GenericFileBytes(e), read);
  }
}

// Typing reads the first bytes and asks, once the first unit is in, whether to read on.
TEST_F(CompressedReadTest, TheFirstBytesAndTheQuestion) {
  const TFileEntry e = File(false);
  for (const bool more : {false, true}) {
    SCOPED_TRACE(more);
    int asked = 0;
    TMemoryStream out;
    V->ClusterReads = 0;
    ASSERT_TRUE(ReadGenericFile(e, out, 2 * UnitBytes, [&] {
      ++asked;
      return more;
    }));
    EXPECT_EQ(asked, 1);
    std::vector<uint8_t> expected = Expected(false);
    expected.resize(2 * UnitBytes);
    if (!more) std::fill(expected.begin() + UnitBytes, expected.end(), 0);
    EXPECT_EQ(out.Bytes(), expected);
    EXPECT_EQ(V->ClusterReads, more ? 5 : 1);
  }
}

// Past the initialised size a compressed file reads zeros too, and the units past it are not
// read.
TEST_F(CompressedReadTest, PastTheInitialisedSizeZeros) {
  TFileEntry e = File(true);
  e.InitialisedSize = UnitBytes + 5000;
  TMemoryStream out;
  V->ClusterReads = 0;
  TReadFindings found;
  ASSERT_TRUE(ReadGenericFile(e, out, -1, {}, &found));
  std::vector<uint8_t> expected = Expected(true);
  std::fill(expected.begin() + UnitBytes + 5000, expected.end(), 0);
  EXPECT_EQ(out.Bytes(), expected);
  EXPECT_EQ(V->ClusterReads, 1 + 2);  // unit 0, and the clusters of unit 1 that hold written bytes
  EXPECT_FALSE(found.Damaged);        // the damaged unit lies past what was written
}

// A file rebuilt from its old record counts sectors: its compression unit is one of 2^5 sectors.
TEST_F(CompressedReadTest, RunsOfSectors) {
  TFileEntry e = File(true);
  TPairList sectors;
  for (const TPair& p : e.Runs.Items()) sectors.Add(p.Start == -1 ? -1 : p.Start * 8, p.Count * 8);
  e.Runs.Clear();
  e.Runs.Assign(sectors);
  e.Kind = fkLostSector;
  e.SectorUnits = true;
  e.CompressionUnit = 5;
  TMemoryStream out;
  ASSERT_TRUE(ReadGenericFile(e, out));
  EXPECT_EQ(out.Bytes(), Expected(true));
}

// Compression units that cannot be right are not guessed at: the file is not read. Clusters past
// the volume end the file as they do an uncompressed one.
TEST_F(CompressedReadTest, UnitsThatCannotBeReadAndRunsPastTheVolume) {
  for (const uint8_t unit : {0, 10, 200}) {
    SCOPED_TRACE(unit);
    TFileEntry e = File(false);
    e.CompressionUnit = unit;
    TMemoryStream out;
    Host.Lines.clear();
    EXPECT_FALSE(ReadGenericFile(e, out));
    EXPECT_TRUE(Host.Logged("File file.bin is compressed in units of 2^" + std::to_string(unit) +
                            " clusters, which cannot be decompressed."));
  }
  TFileEntry e = Entry(V.get(), 2 * UnitBytes, {{200, 1}, {-1, 3}, {5000, 1}, {-1, 3}});
  e.AllocatedSize = 2 * UnitBytes;
  e.DataFlags = 0x0001;
  e.CompressionUnit = 2;
  TMemoryStream out;
  ASSERT_TRUE(ReadGenericFile(e, out));
  EXPECT_EQ(out.Size(), UnitBytes);
  EXPECT_TRUE(
      Host.Logged("File file.bin runs past the end of the volume: only 16384 of 32768 bytes can be read."));
}

// Encrypted data cannot be read without its owner's key: it is given as the disk holds it, and
// the read says that it stays encrypted.
TEST_F(ReadFileTest, EncryptedDataStaysEncrypted) {
  auto v = Volume();
  TFileEntry e = Entry(v.get(), 5000, {{100, 2}});
  e.DataFlags = DataEncrypted;
  TReadFindings found;
  TMemoryStream out;
  ASSERT_TRUE(ReadGenericFile(e, out, -1, {}, &found));
  EXPECT_EQ(out.Bytes(), Join({Bytes(100, 4096), Bytes(101, 904)}));
  EXPECT_TRUE(found.Encrypted);
  EXPECT_FALSE(found.Damaged);
  EXPECT_TRUE(Host.Logged("File file.bin is encrypted: its data stays encrypted."));
}

}  // namespace

// Clusters that follow each other on the disk are read in one piece past the sector cache, and
// come out as the cluster-by-cluster read gives them. A piece with an unreadable sector costs that
// sector alone: the bytes of the cluster around it are read, the sector is zeros, counted among
// the bytes that could not be read, and asked for no more than twice in all.
TEST_F(ReadFileTest, ClustersInARowAreReadInOnePieceAndABadSectorAlone) {
  UseMappedDrivesOnly();
  for (const char* fixture : {"fat32.img", "ntfs-4k.img"}) {
    SCOPED_TRACE(fixture);
    std::ifstream in(FixturePath(fixture), std::ios::binary);
    auto bytes = std::make_shared<const std::vector<uint8_t>>(std::istreambuf_iterator<char>(in),
                                                               std::istreambuf_iterator<char>());
    ASSERT_GT(bytes->size(), 1u << 20);
    const bool fat = std::string(fixture).rfind("fat", 0) == 0;
    for (const bool badSector : {false, true}) {
      auto disk = TFailingDisk::Of(bytes);
      MapDriveDevice("T", [=] { return std::make_unique<TFailingDevice>(disk); });
      std::unique_ptr<TGenericFileSystem> fs;
      if (fat) fs = std::make_unique<TFAT32>();
      else fs = std::make_unique<TNTFS>();
      fs->Disk->Open("T");
      ASSERT_TRUE(fs->Initialise());
      const int64_t unit = fs->Disk->BytesPerCluster, first = 40;
      const uint64_t spc = fs->Disk->SectorsPerCluster;
      const uint64_t firstSector = fat ? fs->Disk->FirstDataSector + (first - 2) * spc : first * spc;
      // What the clusters hold, read one at a time.
      std::vector<uint8_t> expected(static_cast<size_t>(6 * unit));
      for (int k = 0; k < 6; ++k) ASSERT_TRUE(fs->ReadCluster(expected.data() + k * unit, first + k));
      const uint64_t bad = firstSector + spc * 2 + spc / 2;  // in the third cluster
      if (badSector) {
        disk->Bad = {bad};
        std::fill_n(expected.begin() + static_cast<int64_t>((bad - firstSector) * 512), 512, 0);
        fs->Disk->AllocateCache();  // nothing from before the fault
      }
      disk->Forget();
      Host.Lines.clear();
      TMemoryStream out;
      TReadFindings found;
      ASSERT_TRUE(ReadGenericFile(Entry(fs.get(), 6 * unit - 100, {{first, 6}}), out, -1, {}, &found));
      expected.resize(static_cast<size_t>(6 * unit - 100));
      EXPECT_EQ(out.Bytes(), expected);
      EXPECT_EQ(found.UnreadBytes, badSector ? 512 : 0);
      // The five whole clusters in one read, the cut last one through the cache.
      ASSERT_GT(disk->ReadCount(), 0u);
      EXPECT_EQ(disk->Reads[0], (std::pair<uint64_t, uint64_t>{firstSector, 5 * spc}));
      EXPECT_LE(disk->MostTouches(), 2);
      if (badSector) {
        EXPECT_EQ(disk->FailedTouches.count(bad), 1u);
        // The good sectors around the bad one in a few reads: no more than a read for each of
        // the piece's sectors, and those of the cache window after it.
        EXPECT_LE(disk->ReadCount(), 5 * spc + 8);
      }
      EXPECT_EQ(std::count_if(Host.Lines.begin(), Host.Lines.end(),
                              [](const std::string& l) { return l.find("Error reading") == 0; }),
                badSector ? 1 : 0);
      if (badSector) EXPECT_TRUE(Host.Logged("Error reading cluster/sector " + std::to_string(first + 2) + " in file."));
    }
  }
  UseMappedDrivesOnly();
}

// A FAT file's run that goes on past the volume's last cluster (a deleted entry's size, its
// clusters counted from its first) ends with that cluster: the bytes after it are no data of the
// volume, and the read tells that they could not be read.
TEST_F(ReadFileTest, AFatFileThatRunsPastItsVolume) {
  UseMappedDrivesOnly();
  const std::vector<unsigned char> image = FixtureBytes("lastcluster/fat16.img");
  ASSERT_FALSE(image.empty());
  MapDriveMemory("T", std::vector<uint8_t>(image.begin(), image.end()));
  TFAT32 fat;
  fat.Disk->Open("T");
  ASSERT_TRUE(fat.Initialise());
  const int64_t last = fat.Disk->TotalClusters, unit = fat.Disk->BytesPerCluster;
  TFileEntry e = Entry(&fat, 4 * unit - 100, {{last - 1, 4}});
  bool result = false;
  TReadFindings found;
  const std::vector<uint8_t> bytes = ReadToFile(e, result, &found);
  EXPECT_TRUE(result);
  ASSERT_EQ(static_cast<int64_t>(bytes.size()), 2 * unit);
  // The volume's last cluster holds a small picture at its start.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + unit, bytes.begin() + unit + 8),
            (std::vector<uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));
  EXPECT_EQ(found.UnreadBytes, 2 * unit - 100);
  EXPECT_TRUE(Host.Logged("File file.bin runs past the end of the volume: only " + std::to_string(2 * unit) + " of " +
                          std::to_string(e.Size) + " bytes can be read."));
  EXPECT_EQ(GenericFileBytes(e), 2 * unit);
  UseMappedDrivesOnly();
}
