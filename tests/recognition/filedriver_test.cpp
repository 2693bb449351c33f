// The driver base: search and read routines with their exact result positions, selection with
// sub-drivers, result reset, and the date text.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>
#include <vector>

#include "recognition/filedriver.h"
#include "volume/stream.h"
#include "volume/utils.h"

namespace {

// A bare driver over given bytes.
struct Probe {
  explicit Probe(std::vector<uint8_t> Bytes) : S(std::move(Bytes)) { D.Stream = &S; }
  TMemoryStream S;
  TFileDriver D;
};

std::vector<uint8_t> Text(const std::string& T) { return {T.begin(), T.end()}; }

// A stream that hands out at most Chunk bytes per read, and nothing at all from Dead on, while
// claiming a larger size: a disk that stops answering.
class TFailingStream : public TStream {
public:
  TFailingStream(std::vector<uint8_t> Bytes, int64_t Dead, int64_t Claimed)
      : Data(std::move(Bytes)), Dead(Dead), Claimed(Claimed) {}
  int64_t Read(void* Buffer, int64_t Count) override {
    ++Reads;
    if (Count <= 0 || Pos < 0 || Pos >= Dead || Pos >= static_cast<int64_t>(Data.size())) return 0;
    int64_t n = std::min({Count, Dead - Pos, static_cast<int64_t>(Data.size()) - Pos});
    std::memcpy(Buffer, Data.data() + Pos, static_cast<size_t>(n));
    Pos += n;
    return n;
  }
  int64_t Size() const override { return Claimed; }
  std::vector<uint8_t> Data;
  int64_t Dead;
  int64_t Claimed;
  int64_t Reads = 0;
};

TEST(FindWord, ResultPositions) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int64_t start;
    uint16_t word;
    int64_t result;
  } cases[] = {
      {"3B00 on 00 3B: two bytes further", {0x00, 0x3B}, 0, 0x3B00, 2},
      {"0 on 00 00: one byte further", {0x00, 0x00}, 0, 0x0000, 1},
      {"odd offset", {1, 2, 3, 0x00, 0x3B, 9}, 0, 0x3B00, 5},
      {"overlapping low byte", {0x00, 0x00, 0x3B}, 0, 0x3B00, 3},
      {"from the current position", {0x00, 0x3B, 7, 0x00, 0x3B}, 1, 0x3B00, 5},
      {"absent", {1, 2, 3, 4}, 0, 0x3B00, -1},
      {"one byte only", {0x00}, 0, 0x3B00, -1},
      {"empty", {}, 0, 0x3B00, -1},
      {"last pair", {5, 5, 5, 0xFF, 0xD9}, 0, 0xD9FF, 5},
  };
  for (const Case& c : cases) {
    Probe p(c.bytes);
    p.S.Seek(c.start, soBeginning);
    EXPECT_EQ(p.D.FindWord(c.word), c.result) << c.name;
    if (c.result >= 0) {
      EXPECT_EQ(p.S.Position(), c.result) << c.name;
    }
  }
}

// The search reads blocks: a match is found wherever it lies against their edges.
TEST(FindDWord, MatchesAcrossReadBlocks) {
  const uint32_t iend = 'I' | 'E' << 8 | 'N' << 16 | 'D' << 24;
  for (size_t at : {size_t{0}, size_t{32760}, size_t{32764}, size_t{32765}, size_t{32766}, size_t{32767},
                    size_t{32768}, size_t{65530}, size_t{65532}, size_t{99996}}) {
    std::vector<uint8_t> b(100000, 'x');
    std::memcpy(&b[at], "IEND", 4);
    Probe p(b);
    EXPECT_EQ(p.D.FindDWord(iend), static_cast<int64_t>(at + 4)) << at;
  }
}

TEST(FindDWord, ResultPositions) {
  const uint32_t iend = 'I' | 'E' << 8 | 'N' << 16 | 'D' << 24;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    uint32_t dword;
    int64_t result;
  } cases[] = {
      {"IEND at an odd offset", Text("xyzIENDabc"), iend, 7},
      {"IEND at the end", Text("abIEND"), iend, 6},
      {"partial match first", Text("IENIEND"), iend, 7},
      {"absent", Text("IENxIEN"), iend, -1},
      {"three bytes", Text("IEN"), iend, -1},
      {"empty", {}, iend, -1},
      {"repeated prefix AAAA", Text("xAAAAA"), 0x41414141, 2},  // match at 1, stepped by one
      {"repeated pair ABAB", Text("ABABAB"), 0x42414241, 2},    // match at 0, stepped by two
  };
  for (const Case& c : cases) {
    Probe p(c.bytes);
    EXPECT_EQ(p.D.FindDWord(c.dword), c.result) << c.name;
  }
}

TEST(FindBytes, ResultAndPosition) {
  Probe p(Text("hello world"));
  p.S.Seek(6, soBeginning);
  EXPECT_EQ(p.D.FindBytes(Text("world")), 7);  // match start + 1
  EXPECT_EQ(p.S.Position(), 6);                 // position restored
  p.S.Seek(0, soBeginning);
  EXPECT_EQ(p.D.FindBytes(Text("hello")), 1);
  EXPECT_EQ(p.D.FindBytes(Text("dlrow")), -1);
  EXPECT_EQ(p.S.Position(), 0);
  EXPECT_EQ(p.D.FindBytes(Text("hello world and more")), -1);  // longer than the stream
  EXPECT_EQ(p.D.FindBytes({}), -1);
}

// The ends are signed: a stream shorter than the pattern has nothing to search. Read unsigned,
// size - 3 or size - n + 1 wraps around and the loop runs for ever. A stream that claims more
// than it gives stops the search at the first short read.
TEST(SearchRoutines, ShortStreamsAndShortReadsEnd) {
  for (int64_t size = 0; size < 4; ++size) {
    Probe p(std::vector<uint8_t>(static_cast<size_t>(size), 0x49));
    EXPECT_EQ(p.D.FindDWord(0x444E4549), -1) << size;
    p.S.Seek(0, soBeginning);
    EXPECT_EQ(p.D.FindBytes(std::vector<uint8_t>(5, 0x49)), -1) << size;
    p.S.Seek(0, soBeginning);
    EXPECT_EQ(p.D.FindWord(0x3B00), -1) << size;
  }
  // 64 real bytes, a claimed size of 1 TiB.
  TFailingStream s(std::vector<uint8_t>(64, 0x20), 64, int64_t{1} << 40);
  TFileDriver d;
  d.Stream = &s;
  EXPECT_EQ(d.FindDWord(0x444E4549), -1);
  s.Seek(0, soBeginning);
  EXPECT_EQ(d.FindWord(0x3B00), -1);
  s.Seek(0, soBeginning);
  EXPECT_EQ(d.FindBytes(Text("xyz")), -1);
  EXPECT_LT(s.Reads, 100);
}

TEST(SearchRoutines, NegativePositionsAreRefused) {
  Probe p(Text("\x00;IEND"));
  p.S.Seek(-5, soBeginning);
  EXPECT_EQ(p.D.FindWord(0x3B00), -1);
  p.S.Seek(-5, soBeginning);
  EXPECT_EQ(p.D.FindDWord(0x444E4549), -1);
  p.S.Seek(-5, soBeginning);
  EXPECT_EQ(p.D.FindBytes(Text("IEND")), -1);
  std::string s = "old";
  p.D.ReadString(-1, '\0', s);
  EXPECT_EQ(s, "");
}

TEST(SearchRoutines, WithoutStream) {
  TFileDriver d;
  EXPECT_EQ(d.FindWord(1), -1);
  EXPECT_EQ(d.FindDWord(1), -1);
  EXPECT_EQ(d.FindBytes({1}), -1);
  std::string s = "x";
  d.ReadString(0, 0, s);
  EXPECT_EQ(s, "");
}

TEST(ReadString, TerminatorLimitAndEnd) {
  Probe p(Text(std::string("name\0rest", 9)));
  std::string s;
  p.D.ReadString(0, '\0', s);
  EXPECT_EQ(s, "name");
  EXPECT_EQ(p.S.Position(), 5);  // behind the terminator
  p.D.ReadString(5, '\0', s);
  EXPECT_EQ(s, "rest");         // the end of the stream ends it
  p.D.ReadString(9, '\0', s);
  EXPECT_EQ(s, "");
  p.D.ReadString(100, '\0', s);
  EXPECT_EQ(s, "");

  Probe q(std::vector<uint8_t>(300, 'a'));
  q.D.ReadString(0, '\0', s);
  EXPECT_EQ(s, std::string(254, 'a'));
  EXPECT_EQ(q.S.Position(), 254);
  q.D.ReadString(40, 'a', s);  // the terminator comes first
  EXPECT_EQ(s, "");
}

// The reads every driver goes through: a zero-filled buffer, all or nothing, no negative
// positions.
struct TReader : TFileDriver {
  using TFileDriver::ReadAt;
  using TFileDriver::ReadNext;
};

TEST(FileDriver, BoundsCheckedReads) {
  TMemoryStream s(Text("abcdef"));
  TReader d;
  uint8_t buf[4];
  std::memset(buf, 0xEE, sizeof buf);
  EXPECT_FALSE(d.ReadAt(0, buf, 4));  // no stream
  EXPECT_EQ(buf[0], 0);
  d.Stream = &s;
  EXPECT_TRUE(d.ReadAt(2, buf, 4));
  EXPECT_EQ(std::string(buf, buf + 4), "cdef");
  std::memset(buf, 0xEE, sizeof buf);
  EXPECT_FALSE(d.ReadAt(4, buf, 4));  // short: what came is kept, the rest is zero
  EXPECT_EQ(buf[1], 'f');
  EXPECT_EQ(buf[2], 0);
  std::memset(buf, 0xEE, sizeof buf);
  EXPECT_FALSE(d.ReadAt(-2, buf, 4));
  EXPECT_EQ(buf[0], 0);
  s.Seek(-3, soBeginning);
  EXPECT_FALSE(d.ReadNext(buf, 2));
  s.Seek(1, soBeginning);
  EXPECT_TRUE(d.ReadNext(buf, 2));
  EXPECT_EQ(buf[1], 'c');
}

TEST(FileDriver, DefaultsOfTheBase) {
  TFileDriver d;
  EXPECT_EQ(d.Info.Name, "Generic Driver");
  EXPECT_TRUE(d.Info.Selected);
  EXPECT_EQ(d.Info.MaxSize, 10485760);
  EXPECT_EQ(d.Category, -1);
  EXPECT_EQ(d.Priority, 1);
  EXPECT_TRUE(d.Listed);
  EXPECT_EQ(d.Stream, nullptr);
  EXPECT_TRUE(d.Analyse(false));
  EXPECT_EQ(d.FoundSize, 10485760);
  EXPECT_FALSE(d.Identify(false));
  EXPECT_EQ(d.FoundSize, 0);
  EXPECT_TRUE(d.FillPreview(nullptr));
}

TEST(FileDriver, SelectionFollowsSubDrivers) {
  TFileDriver d;
  d.Info.Selected = false;
  EXPECT_FALSE(d.IsSelected());
  d.AddSubDriver(std::make_unique<TSubDriver>());
  d.AddSubDriver(std::make_unique<TSubDriver>());
  EXPECT_EQ(d.SubDriverCount(), 2);
  EXPECT_FALSE(d.IsSelected());
  d.SubDriver(2)->Info.Selected = true;
  EXPECT_TRUE(d.IsSelected());  // the driver's own flag is ignored
  d.Info.Selected = true;
  d.SubDriver(2)->Info.Selected = false;
  EXPECT_FALSE(d.IsSelected());
  EXPECT_EQ(d.SubDriver(0), nullptr);
  EXPECT_EQ(d.SubDriver(3), nullptr);
}

TEST(FileDriver, ResetResultEmptiesContentRows) {
  TFileDriver d;
  d.SubIndex = 2;
  d.FoundSize = 99;
  d.Damaged = true;
  d.Details.AddString("a", "b");
  d.Details.Contents.push_back("member\t1");
  d.ResetResult();
  EXPECT_EQ(d.SubIndex, 0);
  EXPECT_EQ(d.FoundSize, 0);
  EXPECT_FALSE(d.Damaged);
  EXPECT_EQ(d.Details.Count(), 0);
  EXPECT_TRUE(d.Details.Contents.empty());
}

TEST(DriverDate, TwelveHourClockWithTwoBlanks) {
  std::setlocale(LC_TIME, "C");
  EXPECT_STREQ(DriverDateFormat, "dd-mmm-yyyy  hh:mm AM/PM");
  EXPECT_EQ(FormatDriverDate(EncodeDateTime(2024, 5, 6, 7, 8, 9, 0)), "06-May-2024  07:08 AM");
  EXPECT_EQ(FormatDriverDate(EncodeDateTime(1999, 12, 31, 23, 59, 0, 0)), "31-Dec-1999  11:59 PM");
  EXPECT_EQ(FormatDriverDate(EncodeDateTime(2001, 1, 2, 0, 5, 0, 0)), "02-Jan-2001  12:05 AM");
  EXPECT_EQ(FormatDriverDate(EncodeDateTime(2001, 1, 2, 12, 0, 0, 0)), "02-Jan-2001  12:00 PM");
}

TEST(DriverCategory, BranchTexts) {
  EXPECT_EQ(DriverCategoryText(dcGraphics), "Graphics");
  EXPECT_EQ(DriverCategoryText(dcDatabases), "Databases and Financials");
  EXPECT_EQ(DriverCategoryText(dcSystem), "System");
  EXPECT_EQ(DriverCategoryText(-1), "");
  EXPECT_EQ(DriverCategoryText(7), "");
}

}  // namespace
