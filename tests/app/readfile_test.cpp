// Reading a found file along its run list: unit sizes, sparse runs, the cut of the last unit,
// the memory limit, truncated and invalid run lists, unreadable units, stop, and the mended
// faults (units of an MFT record found by the sector sweep, 64-bit unit numbers, negative and
// empty sizes, a stream that refuses the bytes).
#include "app/flows/readfile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

#include "flowsupport.h"
#include "platform/drives.h"
#include "support/baddevice.h"
#include "support/fixtures.h"
#include "support/ntfsimage.h"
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

// Read through a file stream, as a save reads: the bytes the file got.
std::vector<uint8_t> ReadToFile(const TFileEntry& E, bool& Result, TReadFindings* Findings = nullptr) {
  const std::string path = ScratchPath("readfile-to-file");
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
// come out as the cluster-by-cluster read gives them; a piece with an unreadable sector is read
// again a cluster at a time, so only the cluster that holds it is lost (zeros, one line in the log).
TEST_F(ReadFileTest, ClustersInARowAreReadInOnePieceAndABadOneAlone) {
  UseMappedDrivesOnly();
  for (const char* fixture : {"fat32.img", "ntfs-4k.img"}) {
    SCOPED_TRACE(fixture);
    std::ifstream in(FixturePath(fixture), std::ios::binary);
    auto bytes = std::make_shared<const std::vector<uint8_t>>(std::istreambuf_iterator<char>(in),
                                                               std::istreambuf_iterator<char>());
    ASSERT_GT(bytes->size(), 1u << 20);
    const bool fat = std::string(fixture).rfind("fat", 0) == 0;
    for (const bool badSector : {false, true}) {
      auto reads = std::make_shared<std::vector<size_t>>();
      auto bad = std::make_shared<uint64_t>(UINT64_MAX);
      MapDriveDevice("T", [=] { return std::make_unique<TBadSectorDevice>(bytes, bad, reads); });
      std::unique_ptr<TGenericFileSystem> fs;
      if (fat) fs = std::make_unique<TFAT32>();
      else fs = std::make_unique<TNTFS>();
      fs->Disk->Open("T");
      ASSERT_TRUE(fs->Initialise());
      const int64_t unit = fs->Disk->BytesPerCluster, first = 40;
      const uint64_t firstSector =
          fat ? fs->Disk->FirstDataSector + (first - 2) * fs->Disk->SectorsPerCluster
              : first * fs->Disk->SectorsPerCluster;
      // What the clusters hold, read one at a time.
      std::vector<uint8_t> expected(static_cast<size_t>(6 * unit));
      for (int k = 0; k < 6; ++k) ASSERT_TRUE(fs->ReadCluster(expected.data() + k * unit, first + k));
      if (badSector) {
        *bad = firstSector + fs->Disk->SectorsPerCluster * 2 + fs->Disk->SectorsPerCluster / 2;  // in the third cluster
        std::fill_n(expected.begin() + 2 * unit, unit, 0);
        fs->Disk->AllocateCache();  // nothing from before the fault
      }
      reads->clear();
      Host.Lines.clear();
      TMemoryStream out;
      ASSERT_TRUE(ReadGenericFile(Entry(fs.get(), 6 * unit - 100, {{first, 6}}), out));
      expected.resize(static_cast<size_t>(6 * unit - 100));
      EXPECT_EQ(out.Bytes(), expected);
      // The five whole clusters in one read, the cut last one through the cache (windows of 32
      // sectors). A piece that fails is not read again, whole or in smaller pieces or sector by
      // sector: its clusters are read as each alone would be (the unreadable one by sectors).
      ASSERT_FALSE(reads->empty());
      EXPECT_EQ((*reads)[0], static_cast<size_t>(5 * unit));
      EXPECT_EQ(std::count_if(reads->begin(), reads->end(),
                              [&](size_t n) {
                                return n != 32 * 512 && n > static_cast<size_t>(unit) && n <= static_cast<size_t>(5 * unit);
                              }),
                1);
      EXPECT_LE(std::count(reads->begin(), reads->end(), size_t{512}), badSector ? 3 + fs->Disk->SectorsPerCluster : 0);
      EXPECT_EQ(std::count_if(Host.Lines.begin(), Host.Lines.end(),
                              [](const std::string& l) { return l.find("Error reading") == 0; }),
                badSector ? 1 : 0);
      if (badSector) EXPECT_TRUE(Host.Logged("Error reading cluster/sector " + std::to_string(first + 2) + " in file."));
    }
  }
  UseMappedDrivesOnly();
}
