// The driver base: search and read routines with their exact result positions, selection with
// sub-drivers, result reset, and the date text.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cstring>
#include <random>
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

// ---- The block searches against the byte loops they replaced

// A stream for the comparison: reads give at most Chunk bytes, stop at the first byte of the
// hole [HoleFrom, HoleTo) and give nothing from Dead on, while the stream claims Claimed bytes.
// Its scan memo answers Skip bytes further than asked for, and every memo call is logged.
class TTrialStream : public TStream {
public:
  int64_t Read(void* Buffer, int64_t Count) override {
    if (Count <= 0 || Pos < 0) return 0;
    int64_t stop = std::min(Dead, static_cast<int64_t>(Data.size()));
    if (Pos < HoleTo) stop = std::min(stop, std::max(Pos, HoleFrom));
    const int64_t n = std::min({Count, Chunk, stop - Pos});
    if (n <= 0) return 0;
    std::memcpy(Buffer, Data.data() + Pos, static_cast<size_t>(n));
    Pos += n;
    return n;
  }
  int64_t Size() const override { return Claimed; }
  int64_t KnownClean(uint64_t Key, int64_t At) override {
    Log.push_back({0, static_cast<int64_t>(Key), At, At + Skip});
    return At + Skip;
  }
  void MarkClean(uint64_t Key, int64_t From, int64_t To) override {
    Log.push_back({1, static_cast<int64_t>(Key), From, To});
  }
  std::vector<uint8_t> Data;
  int64_t Chunk = int64_t{1} << 40;
  int64_t HoleFrom = 0, HoleTo = 0;
  int64_t Dead = int64_t{1} << 40;
  int64_t Claimed = 0;
  int64_t Skip = 0;
  std::vector<std::array<int64_t, 4>> Log;
};

// The byte-at-a-time cursor and loops the drivers searched with before: the reference.
class TOldCursor {
public:
  TOldCursor(TStream& Source, int64_t Origin) : S(Source), Origin(Origin) {}
  bool Get(int64_t Pos, uint8_t& B) {
    if (Pos < Start || Pos >= Start + Length) {
      if (!Fill(Pos)) return false;
    }
    B = Buf[static_cast<size_t>(Pos - Start)];
    return true;
  }
  bool Span(int64_t Pos, int64_t Least, const uint8_t*& Bytes, int64_t& Count) {
    if (Pos < Start || Pos + Least > Start + Length) {
      if (!Fill(Pos)) return false;
    }
    Bytes = Buf.data() + (Pos - Start);
    Count = Start + Length - Pos;
    return true;
  }

private:
  bool Fill(int64_t Pos) {
    if (Pos < 0) return false;
    Start = std::max(Origin, Pos - 4);
    if (Start > Pos) Start = Pos;
    S.Seek(Start, soBeginning);
    Length = std::max<int64_t>(S.Read(Buf.data(), static_cast<int64_t>(Buf.size())), 0);
    return Pos < Start + Length;
  }
  TStream& S;
  int64_t Origin;
  int64_t Start = 0;
  int64_t Length = 0;
  std::array<uint8_t, 32768> Buf{};
};

int64_t OldFindWord(TStream& Stream, uint16_t W, int64_t Limit) {
  int64_t pos = Stream.Position();
  if (pos < 0) return -1;
  const int64_t size = Limit >= 0 ? std::min(Limit, Stream.Size()) : Stream.Size();
  const int64_t end = size - 1;
  const uint8_t lo = static_cast<uint8_t>(W & 0xFF);
  const uint8_t hi = static_cast<uint8_t>(W >> 8);
  const uint64_t key = (uint64_t{2} << 32) | W;
  const int64_t start = pos;
  pos = std::max(pos, Stream.KnownClean(key, pos));
  TOldCursor cur(Stream, pos);
  bool found = false;
  while (pos < end && !found) {
    uint8_t b0, b1;
    if (!cur.Get(pos, b0) || !cur.Get(pos + 1, b1)) break;
    found = b0 == lo && b1 == hi;
    pos += b1 == lo ? 1 : 2;
  }
  if (!found) Stream.MarkClean(key, start, std::min(pos, end));
  Stream.Seek(pos, soBeginning);
  return found ? pos : -1;
}

int64_t OldFindDWord(TStream& Stream, uint32_t D, int64_t Limit) {
  int64_t pos = Stream.Position();
  if (pos < 0) return -1;
  const int64_t size = Limit >= 0 ? std::min(Limit, Stream.Size()) : Stream.Size();
  const int64_t end = size - 3;
  uint8_t d[4];
  for (int i = 0; i < 4; ++i) d[i] = static_cast<uint8_t>(D >> (8 * i));
  const uint64_t key = (uint64_t{4} << 32) | D;
  const int64_t start = pos;
  pos = std::max(pos, Stream.KnownClean(key, pos));
  const int64_t step = (d[1] == d[0] && d[2] == d[1] && d[3] == d[2]) ? 1
                       : (d[2] == d[0] && d[3] == d[1])                ? 2
                       : (d[3] == d[0])                                ? 3
                                                                        : 4;
  TOldCursor cur(Stream, pos);
  bool found = false;
  while (pos < end && !found) {
    const uint8_t* bytes = nullptr;
    int64_t held = 0;
    if (!cur.Span(pos, 4, bytes, held)) break;
    const int64_t usable = std::min(held, end - pos + 3);
    if (usable < 4) break;
    const void* hit = memmem(bytes, static_cast<size_t>(usable), d, 4);
    if (hit) {
      pos += static_cast<const uint8_t*>(hit) - bytes + step;
      found = true;
    } else {
      pos += usable - 3;
    }
  }
  if (!found) Stream.MarkClean(key, start, std::min(pos, end));
  Stream.Seek(pos, soBeginning);
  return found ? pos : -1;
}

// One random trial: data over a few bytes biased toward the pattern's, runs of its first byte,
// copies of it planted near the cursor's 32 KiB blocks and the ends, and a stream that may
// read short, stop early, leave a hole or skip ahead by its memo.
struct TTrial {
  std::vector<uint8_t> Data;
  int64_t Start = 0, Limit = -1;
  TTrialStream Setup;  // all but the data
};

TTrial MakeTrial(std::mt19937& Random, const std::vector<uint8_t>& Pattern) {
  const auto pick = [&](int64_t Below) {
    return Below <= 0 ? 0 : static_cast<int64_t>(Random() % static_cast<uint64_t>(Below));
  };
  TTrial t;
  const int64_t sizes[] = {pick(80), 32768 + pick(80) - 40, 65536 + pick(80) - 40, pick(100000)};
  const int64_t size = std::max<int64_t>(sizes[pick(4)], 0);
  const int64_t patternBias = pick(5);  // in eighths
  const uint8_t others[] = {0x00, 0xFF, 0x20, 0xD9};
  t.Data.resize(static_cast<size_t>(size));
  for (int64_t i = 0; i < size;) {
    if (pick(200) == 0) {  // a run of the pattern's first byte
      const int64_t run = std::min(size - i, 1 + pick(3000));
      std::fill_n(t.Data.begin() + i, run, Pattern[0]);
      i += run;
      continue;
    }
    t.Data[static_cast<size_t>(i++)] = pick(8) < patternBias
                                           ? Pattern[static_cast<size_t>(pick(Pattern.size()))]
                                           : others[pick(4)];
  }
  const int64_t plant = pick(4);
  for (int64_t k = 0; k < plant; ++k) {
    const int64_t places[] = {32768 * pick(4) + pick(40) - 20, size - pick(20), pick(size + 1)};
    const int64_t at = places[pick(3)];
    for (size_t j = 0; j < Pattern.size(); ++j)
      if (at >= 0 && at + static_cast<int64_t>(j) < size) t.Data[static_cast<size_t>(at) + j] = Pattern[j];
  }
  const int64_t starts[] = {0, pick(40), size - pick(40), pick(size + 1), 32764 + pick(10) - 5};
  t.Start = std::max<int64_t>(starts[pick(5)], 0);
  if (pick(3) == 0) t.Limit = std::max<int64_t>(pick(size + 20) - 10, 0);
  t.Setup.Claimed = size;
  switch (pick(6)) {
    case 0:  // a disk that stops answering
      t.Setup.Dead = pick(size + 1);
      t.Setup.Claimed = size + pick(70000);
      break;
    case 1:  // an unreadable stretch
      t.Setup.HoleFrom = pick(size + 1);
      t.Setup.HoleTo = t.Setup.HoleFrom + 1 + pick(5000);
      break;
    case 2:  // reads in pieces
      t.Setup.Chunk = std::vector<int64_t>{1, 3, 5, 6, 7, 100, 4097}[static_cast<size_t>(pick(7))];
      break;
    default:
      break;
  }
  if (pick(4) == 0) t.Setup.Skip = pick(300);
  return t;
}

void RunTrial(const TTrial& T, TTrialStream& S) {
  S.Data = T.Data;
  S.Chunk = T.Setup.Chunk;
  S.HoleFrom = T.Setup.HoleFrom;
  S.HoleTo = T.Setup.HoleTo;
  S.Dead = T.Setup.Dead;
  S.Claimed = T.Setup.Claimed;
  S.Skip = T.Setup.Skip;
  S.Seek(T.Start, soBeginning);
}

// Result, position left behind and memo calls as the byte loops gave them.
TEST(SearchRoutines, BlockSearchesAgreeWithTheByteLoops) {
  std::mt19937 random(1213);
  const uint16_t words[] = {0xD9FF, 0x3B00, 0x0000, 0xFFFF, 0x2020, 0x00FF};
  const uint32_t dwords[] = {0x444E4549, 0xD9FFD9FF, 0x00000000, 0xFFFFFFFF, 0x20FF20FF,
                             0xFF0000FF, 0x2000FF00};
  for (int trial = 0; trial < 3000; ++trial) {
    const bool dword = trial % 2 == 1;
    const uint32_t value = dword ? dwords[random() % 7] : words[random() % 6];
    std::vector<uint8_t> pattern;
    for (int i = 0; i < (dword ? 4 : 2); ++i) pattern.push_back(static_cast<uint8_t>(value >> (8 * i)));
    const TTrial t = MakeTrial(random, pattern);
    TTrialStream oldStream, newStream;
    RunTrial(t, oldStream);
    RunTrial(t, newStream);
    TFileDriver d;
    d.Stream = &newStream;
    const int64_t expected = dword ? OldFindDWord(oldStream, value, t.Limit)
                                   : OldFindWord(oldStream, static_cast<uint16_t>(value), t.Limit);
    const int64_t got = dword ? d.FindDWord(value, t.Limit)
                              : d.FindWord(static_cast<uint16_t>(value), t.Limit);
    const std::string what = "trial " + std::to_string(trial) + " size " +
                             std::to_string(t.Data.size()) + " start " + std::to_string(t.Start);
    ASSERT_EQ(got, expected) << what;
    ASSERT_EQ(newStream.Position(), oldStream.Position()) << what;
    ASSERT_EQ(newStream.Log, oldStream.Log) << what;
  }
}

// The position left behind when nothing is found: the byte-pair stepping ends on the last byte
// or one past it, depending on where it last landed on the low byte.
TEST(FindWord, PositionLeftWhenAbsent) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int64_t position;
  } cases[] = {
      {"even stretch without the low byte", {1, 2, 3, 4}, 4},
      {"odd stretch without the low byte", {1, 2, 3, 4, 5}, 4},
      {"low byte last", {1, 2, 3, 4, 0xFF}, 4},
      {"landing on the low byte", {1, 0xFF, 3, 4, 5}, 5},
      {"all low bytes", {0xFF, 0xFF, 0xFF, 0xFF}, 3},
  };
  for (const Case& c : cases) {
    Probe p(c.bytes);
    EXPECT_EQ(p.D.FindWord(0xD9FF), -1) << c.name;
    EXPECT_EQ(p.S.Position(), c.position) << c.name;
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
