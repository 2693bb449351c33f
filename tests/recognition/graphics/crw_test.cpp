// The Canon raw driver: a file built from the CIFF layout found at its own end, in a stream of
// its length and in a longer one; camera details and the embedded JPEG's place; a heap without
// the decoder table; sub-heaps that name their own heap or nest without end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "recognition/graphics/crw.h"
#include "../samples.h"

namespace {

void Put16(std::vector<uint8_t>& B, uint16_t V) {
  B.push_back(static_cast<uint8_t>(V));
  B.push_back(static_cast<uint8_t>(V >> 8));
}
void Put32(std::vector<uint8_t>& B, uint32_t V) {
  Put16(B, static_cast<uint16_t>(V));
  Put16(B, static_cast<uint16_t>(V >> 16));
}

// A heap: the entries' data, the directory, and its offset in the last four bytes. An entry
// with an offset given uses it instead of its own data.
struct TEntry {
  uint16_t Tag;
  std::vector<uint8_t> Data;
  int64_t Offset = -1, Size = -1;
};
std::vector<uint8_t> Heap(const std::vector<TEntry>& Entries) {
  std::vector<uint8_t> data, dir;
  Put16(dir, static_cast<uint16_t>(Entries.size()));
  for (const TEntry& e : Entries) {
    Put16(dir, e.Tag);
    Put32(dir, static_cast<uint32_t>(e.Size >= 0 ? e.Size : static_cast<int64_t>(e.Data.size())));
    Put32(dir, static_cast<uint32_t>(e.Offset >= 0 ? e.Offset : static_cast<int64_t>(data.size())));
    data.insert(data.end(), e.Data.begin(), e.Data.end());
  }
  const uint32_t at = static_cast<uint32_t>(data.size());
  data.insert(data.end(), dir.begin(), dir.end());
  Put32(data, at);
  return data;
}

std::vector<uint8_t> File(const std::vector<uint8_t>& Root) {
  const std::string h = std::string("II\x1A", 3) + std::string(3, '\0') + "HEAPCCDR";
  std::vector<uint8_t> b(h.begin(), h.end());
  b.insert(b.end(), {2, 0, 1, 0});
  b.resize(26, 0);
  b.insert(b.end(), Root.begin(), Root.end());
  return b;
}

std::vector<uint8_t> Words(std::initializer_list<uint16_t> W) {
  std::vector<uint8_t> b;
  for (uint16_t w : W) Put16(b, w);
  return b;
}

// The four records a complete file needs, some left out on request.
std::vector<TEntry> Records(bool Decoder = true) {
  std::vector<TEntry> e = {{0x080A, {'M', 0, 'X', 0}},
                           {0x1031, Words({0, 640, 480, 0})},
                           {0x2005, std::vector<uint8_t>(40, 7)}};
  if (Decoder) e.push_back({0x1835, Words({1, 2})});
  return e;
}

TEST(CRWDriver, Identity) {
  TCRWDriver d;
  EXPECT_EQ(d.Info.Name, "CRW Driver");
  EXPECT_EQ(d.Info.ShortName, "CRW");
  EXPECT_EQ(d.Info.PreviewKind, pkEmbeddedImage);
  EXPECT_EQ(d.Info.MaxSize, 11534336);
  EXPECT_FALSE(d.Info.Selected);
}

TEST(CRWDriver, BuiltFile) {
  const std::vector<uint8_t> file = Sample("crw-ciff.crw");
  const int64_t size = static_cast<int64_t>(file.size());
  for (size_t extra : {size_t{0}, size_t{20000}}) {
    SCOPED_TRACE(extra);
    std::vector<uint8_t> b = file;
    for (size_t i = 0; i < extra; ++i) b.push_back(static_cast<uint8_t>(i * 151 + 7));
    TDriverRun<TCRWDriver> r(b);
    ASSERT_TRUE(r.Identify());
    ASSERT_TRUE(r.Analyse());
    EXPECT_EQ(r.Driver.FoundSize, size);
    EXPECT_EQ(r.Detail("Found filesize as:"), std::to_string(size));
    EXPECT_EQ(r.Detail("Camera Make:"), "Canon");
    EXPECT_EQ(r.Detail("Camera Model:"), "Canon EOS D30");
    EXPECT_EQ(r.Detail("Width"), "2224");
    EXPECT_EQ(r.Detail("Height"), "1456");
    EXPECT_EQ(r.Detail("White Balance:"), "Daylight");
    EXPECT_EQ(r.Detail("TimeDate:"), "14/11/2023 22:13:20");
    // The JPEG preview is the root heap's first data: right behind the 26-byte header.
    EXPECT_EQ(r.Detail("JPEG"), "26");
    EXPECT_EQ(r.Driver.JpegOffset, 26);
    ASSERT_GT(r.Driver.JpegLength, 0);
    EXPECT_EQ(b[26], 0xFF);
    EXPECT_EQ(b[27], 0xD8);
    EXPECT_EQ(b[static_cast<size_t>(26 + r.Driver.JpegLength - 2)], 0xFF);
    EXPECT_EQ(b[static_cast<size_t>(26 + r.Driver.JpegLength - 1)], 0xD9);
  }
  TDriverRun<TCRWDriver> quick(file);
  ASSERT_TRUE(quick.Analyse(true));
  EXPECT_EQ(quick.Driver.FoundSize, 11534336);
}

// A stream that says it is longer than the bytes it can give, as a sweep's window that runs
// past the end of the volume.
class TLongerStream : public TStream {
public:
  TLongerStream(std::vector<uint8_t> Bytes, int64_t Claimed)
      : Data(std::move(Bytes)), Claimed(Claimed) {}
  int64_t Read(void* Buffer, int64_t Count) override {
    const int64_t have = static_cast<int64_t>(Data.size());
    if (Count <= 0 || Pos < 0 || Pos >= have) return 0;
    const int64_t n = std::min(Count, have - Pos);
    std::memcpy(Buffer, Data.data() + Pos, static_cast<size_t>(n));
    Pos += n;
    ++Reads;
    return n;
  }
  int64_t Size() const override { return Claimed; }
  std::vector<uint8_t> Data;
  int64_t Claimed;
  int64_t Reads = 0;
};

TEST(CRWDriver, StreamThatEndsEarlierThanItsSize) {
  const std::vector<uint8_t> file = Sample("crw-ciff.crw");
  TLongerStream s(file, 11534336);
  TCRWDriver d;
  d.Stream = &s;
  ASSERT_TRUE(d.Identify(false));
  ASSERT_TRUE(d.Analyse(false));
  EXPECT_EQ(d.FoundSize, static_cast<int64_t>(file.size()));
  // The missing part is not asked for again and again, once per candidate end.
  EXPECT_LT(s.Reads, 10000);
}

TEST(CRWDriver, IncompleteHeaps) {
  TDriverRun<TCRWDriver> noDecoder(File(Heap(Records(false))));
  ASSERT_TRUE(noDecoder.Identify());
  EXPECT_FALSE(noDecoder.Analyse());
  EXPECT_EQ(noDecoder.Detail("Camera Make:"), "");

  // The JPEG's stored length runs past the stream: the length kept ends at the stream's end.
  std::vector<TEntry> e = Records();
  e.push_back({0x2007, {0xFF, 0xD8, 0xFF}, -1, 100000});
  const std::vector<uint8_t> b = File(Heap(e));
  TDriverRun<TCRWDriver> r(b);
  ASSERT_TRUE(r.Analyse());
  EXPECT_EQ(r.Driver.JpegOffset + r.Driver.JpegLength, static_cast<int64_t>(b.size()));
}

TEST(CRWDriver, SubHeapsThatLoopOrNestDeep) {
  // A sub-heap entry naming the root heap itself, as a heap (tag 300A).
  std::vector<TEntry> e = Records();
  std::vector<uint8_t> probe = Heap(e);
  e.push_back({0x300A, {}, 0, static_cast<int64_t>(probe.size() + 10)});
  std::vector<uint8_t> root = Heap(e);
  e.back().Size = static_cast<int64_t>(root.size());
  root = Heap(e);
  TDriverRun<TCRWDriver> self(File(root));
  ASSERT_TRUE(self.Analyse());
  EXPECT_EQ(self.Driver.FoundSize, static_cast<int64_t>(File(root).size()));

  // Records 20 heaps deep are not reached from the outermost heap: past eight levels nothing
  // more is parsed. The end of a heap eight levels or less around them is found instead.
  std::vector<uint8_t> inner = Heap(Records());
  for (int i = 0; i < 20; ++i) inner = Heap({{0x300A, inner}});
  TDriverRun<TCRWDriver> deep(File(inner));
  EXPECT_TRUE(deep.Analyse());
  EXPECT_LT(deep.Driver.FoundSize, static_cast<int64_t>(File(inner).size()) - 12 * 12);
  std::vector<uint8_t> shallow = Heap(Records());
  for (int i = 0; i < 5; ++i) shallow = Heap({{0x300A, shallow}});
  TDriverRun<TCRWDriver> ok(File(shallow));
  EXPECT_TRUE(ok.Analyse());
}

// A root directory of 256 sub-heaps that all lead back to it, behind which the stream holds
// zeros: every candidate end names that same directory, which is parsed once, not once per end.
// A real file followed by zeros is still found at its own end.
TEST(CRWDriver, ZerosBehindADirectoryOfSubHeaps) {
  std::vector<uint8_t> dir;
  Put16(dir, 256);
  for (uint16_t i = 0; i < 256; ++i) {
    Put16(dir, static_cast<uint16_t>(0x2800 + i));
    Put32(dir, 3000u + 10u * i);
    Put32(dir, 0);
  }
  std::vector<uint8_t> b = File({});
  b.insert(b.end(), dir.begin(), dir.end());
  // The four records' tags are in the stream, though in no directory.
  const std::vector<uint8_t> tags = Words({0x080A, 0x1031, 0x2005, 0x1835});
  b.insert(b.end(), tags.begin(), tags.end());
  b.resize(1 << 20, 0);
  TLongerStream s(b, static_cast<int64_t>(b.size()));
  TCRWDriver d;
  d.Stream = &s;
  ASSERT_TRUE(d.Identify(false));
  EXPECT_FALSE(d.Analyse(false));
  EXPECT_LT(s.Reads, 5000000);

  const std::vector<uint8_t> file = Sample("crw-ciff.crw");
  std::vector<uint8_t> zeros = file;
  zeros.resize(file.size() + 300000, 0);
  TDriverRun<TCRWDriver> r(zeros);
  ASSERT_TRUE(r.Analyse());
  EXPECT_EQ(r.Driver.FoundSize, static_cast<int64_t>(file.size()));
  EXPECT_EQ(r.Detail("Camera Model:"), "Canon EOS D30");
}

}  // namespace
