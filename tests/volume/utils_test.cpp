// Small routines: system class, DOS and file times, text shortening, splitter, integer list.
#include "volume/utils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

TEST(Utils, SystemClassIsTheFileReadPath) { EXPECT_EQ(GetOSVersionClass(), 3); }

TEST(Utils, DecodeDosTimeAndDate) {
  struct {
    uint16_t Time, H, M, S;
  } times[] = {{0x7FBF, 15, 1, 0}, {0xC000, 24, 0, 0}, {0xC800, 1, 0, 0}, {0x0000, 0, 0, 0},
               {0x5A3C, 11, 17, 56}, {0xFFFF, 1, 1, 0}};
  for (const auto& c : times) {
    uint16_t h, m, s;
    // The time packs hour in bits 11 to 15, minute in bits 5 to 10 and seconds / 2 in bits 0 to 4:
    // 0x5A3C gives 11, 17 and 28 * 2 = 56.
    DecodeDosTime(c.Time, h, m, s);
    EXPECT_EQ(h, c.H) << std::hex << c.Time;
    EXPECT_EQ(m, c.M) << std::hex << c.Time;
    EXPECT_EQ(s, c.S) << std::hex << c.Time;
  }
  struct {
    uint16_t Date, D, M, Y;
  } dates[] = {{0x3D21, 1, 9, 30}, {0x01A1, 1, 1, 0}, {0x0021, 1, 1, 0}, {0xFFFF, 31, 1, 127}};
  for (const auto& c : dates) {
    uint16_t d, m, y;
    // The date packs years since 1980 in bits 9 to 15, month in bits 5 to 8 and day in bits 0 to
    // 4: 0x3D21 gives 30, 9 and 1. An out-of-range month, such as 13 in 0x01A1 or 15 in 0xFFFF,
    // comes back as 1.
    DecodeDosDate(c.Date, d, m, y);
    EXPECT_EQ(d, c.D) << std::hex << c.Date;
    EXPECT_EQ(m, c.M) << std::hex << c.Date;
    EXPECT_EQ(y, c.Y) << std::hex << c.Date;
  }
}

TEST(Utils, DosDateTimeToFileTime) {
  const auto dosDate = [](int y, int m, int d) { return static_cast<uint16_t>(((y - 1980) << 9) | (m << 5) | d); };
  const auto dosTime = [](int h, int m, int s) { return static_cast<uint16_t>((h << 11) | (m << 5) | (s / 2)); };
  struct {
    uint16_t Date, Time;
    int64_t Want;
  } cases[] = {
      {0x0021, 0, 119600064000000000LL},
      {0x0020, 0, 0},                                  // day 0
      {dosDate(1980, 2, 30), 0, 0},                    // no such day
      {dosDate(2024, 3, 5), dosTime(9, 0, 0), 133541028000000000LL},
      {dosDate(2000, 2, 29), dosTime(23, 59, 58), 125963423980000000LL},
      {dosDate(2024, 3, 5), 0xC000, 0},                // hour 24
      {dosDate(2107, 12, 31), dosTime(23, 59, 58), 0}, // placeholder replaced below
  };
  // 2107-12-31 23:59:58 computed from the calendar: days from 1601 to 2107-12-31.
  {
    std::tm t{};
    t.tm_year = 2107 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 31;
    t.tm_hour = 23;
    t.tm_min = 59;
    t.tm_sec = 58;
    int64_t unix = static_cast<int64_t>(timegm(&t));
    // timegm gives Unix seconds; 11644473600 is the number of seconds from 1601-01-01 to
    // 1970-01-01, and multiplying by 10000000 turns seconds into the 100-ns ticks the expected
    // values use.
    cases[6].Want = (unix + 11644473600LL) * 10000000LL;
  }
  // Impossible dates (day 0, 30 February) and hour 24 all give 0 rather than a rolled-over time.
  for (const auto& c : cases) EXPECT_EQ(DosDateTimeToFileTime64(c.Date, c.Time), c.Want) << std::hex << c.Date << " " << c.Time;
}

TEST(Utils, DateTimeValuesAndFileTimes) {
  // 1899-12-30 is day 0; 1601-01-01 gives 0.
  EXPECT_EQ(DateTimeToFileTime64(EncodeDateTime(1601, 1, 1, 0, 0, 0, 0)), 0);
  EXPECT_EQ(DateTimeToFileTime64(EncodeDateTime(1980, 1, 1, 0, 0, 0, 0)), 119600064000000000LL);
  // The 999 ms are dropped: the result is exactly one second, 10000000 ticks, after 1980-01-01.
  EXPECT_EQ(DateTimeToFileTime64(EncodeDateTime(1980, 1, 1, 0, 0, 1, 999)), 119600064010000000LL);  // whole seconds
  EXPECT_DOUBLE_EQ(EncodeDateTime(1899, 12, 30, 0, 0, 0, 0), 0.0);
  // Before day 0 the day counts down and the time of day is added as a positive fraction: the day
  // is -1 and 06:00 adds 0.25, giving -1.25.
  EXPECT_DOUBLE_EQ(EncodeDateTime(1899, 12, 29, 6, 0, 0, 0), -1.25);
  // 1900-01-01 is two days after 1899-12-30, and noon adds 0.5.
  EXPECT_DOUBLE_EQ(EncodeDateTime(1900, 1, 1, 12, 0, 0, 0), 2.5);
  TDateTime v;
  EXPECT_FALSE(TryEncodeDateTime(2023, 2, 29, 0, 0, 0, 0, v));
  EXPECT_TRUE(TryEncodeDateTime(2024, 2, 29, 0, 0, 0, 0, v));
  int y, mo, d, h, mi, s, ms;
  DecodeDateTime(EncodeDateTime(2024, 2, 29, 13, 45, 30, 250), y, mo, d, h, mi, s, ms);
  EXPECT_EQ(std::vector<int>({y, mo, d, h, mi, s, ms}), std::vector<int>({2024, 2, 29, 13, 45, 30, 250}));
  // Decoding reads -1.25 back the same way: day -1, quarter day, so 1899-12-29 at 06:00.
  DecodeDateTime(-1.25, y, mo, d, h, mi, s, ms);
  EXPECT_EQ(std::vector<int>({y, mo, d, h}), std::vector<int>({1899, 12, 29, 6}));
}

TEST(Utils, FileTimeToLocalTimes) {
  const char* old = std::getenv("TZ");
  std::string saved = old ? old : "";
  // The TZ rule "JST-9" fixes local time at nine hours ahead of UTC with no summer time, so the
  // results do not depend on the machine's zone.
  setenv("TZ", "JST-9", 1);
  tzset();
  // 2024-03-05 09:00:01 UTC is 18:00:01 in Japan; the DOS form drops the odd second.
  const int64_t ft = (1709629201LL + 11644473600LL) * 10000000LL;
  // Seventeen minutes after 18:00:01 local time, the local minute is 17.
  EXPECT_EQ(FileTimeLocalMinute(ft + 17 * 60 * 10000000LL), 17);
  TDateTime local = FileTimeToLocalDateTime(ft);
  int y, mo, d, h, mi, s, ms;
  DecodeDateTime(local, y, mo, d, h, mi, s, ms);
  EXPECT_EQ(std::vector<int>({y, mo, d, h, mi, s}), std::vector<int>({2024, 3, 5, 18, 0, 0}));
  EXPECT_EQ(FileTimeToLocalDateTime(0), 0.0);  // 1601: outside what a DOS date holds
  EXPECT_EQ(FileTimeToLocalDateTime(-5), 0.0);
  EXPECT_EQ(FileTimeLocalMinute(-5), 0);
  // The bias is UTC minus local time in minutes: nine hours ahead of UTC gives -540.
  EXPECT_EQ(LocalTimeBiasMinutes(ft), -540);
  // TZ is restored, or removed if it was unset, and tzset is run again, so later tests see the
  // machine's own zone.
  if (old) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

// The bias in force at a local clock reading, by the zone's rules for that date: either side of
// the changes to and from summer time, in zones east and west of Greenwich and in one without
// summer time (the zones given by their rules: no time-zone database needed).
TEST(Utils, LocalTimeBiasAtALocalTime) {
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  auto local = [](int Y, int M, int D, int h, int m) {
    return DateTimeToFileTime64(EncodeDateTime(Y, M, D, h, m, 0, 0));
  };
  struct TCase {
    const char* Zone;
    int64_t Local;
    int32_t Bias;
  };
  // POSIX TZ rules: summer time starts on the last Sunday of March at 02:00 and ends on the last
  // Sunday of October at 03:00.
  const char* berlin = "CET-1CEST,M3.5.0,M10.5.0/3";
  const char* newYork = "EST5EDT,M3.2.0,M11.1.0";
  const TCase cases[] = {
      {berlin, local(2024, 1, 15, 14, 30), -60},
      {berlin, local(2024, 7, 15, 14, 30), -120},
      {berlin, local(2024, 3, 31, 1, 59), -60},   // the last minute before 02:00 became 03:00
      {berlin, local(2024, 3, 31, 3, 0), -120},
      {berlin, local(2024, 10, 27, 1, 30), -120},
      {berlin, local(2024, 10, 27, 3, 30), -60},  // after 03:00 went back to 02:00
      {newYork, local(2024, 3, 10, 1, 30), 300},
      {newYork, local(2024, 3, 10, 3, 30), 240},
      {newYork, local(2024, 11, 3, 5, 30), 300},
      {"JST-9", local(2024, 7, 15, 14, 30), -540},
      {"JST-9", local(2024, 1, 15, 14, 30), -540},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Zone) + " " + std::to_string(c.Local));
    setenv("TZ", c.Zone, 1);
    tzset();
    // The local reading is fed in as if it were a UTC file time, so each case is a wall-clock
    // reading in the zone set just above.
    EXPECT_EQ(LocalTimeBiasAtLocal(c.Local), c.Bias);
  }
  // A negative time gives a bias of 0.
  EXPECT_EQ(LocalTimeBiasAtLocal(-1), 0);
  if (old) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

TEST(Utils, EllipsizeText) {
  // Each character is 10 units wide, so a width limit of 100 leaves room for 10 characters.
  const TTextWidth width = [](const std::string& s) { return static_cast<int>(s.size()) * 10; };
  std::string r = "junk";
  // A width of 0, a null measuring function and empty text all clear the result, overwriting the
  // "junk" it held before.
  EllipsizeText(width, "C:\\Folder\\Sub\\file.txt", 0, r, 0);
  EXPECT_EQ(r, "");
  EllipsizeText(nullptr, "abc", 100, r, 0);
  EXPECT_EQ(r, "");
  EllipsizeText(width, "", 100, r, 0);
  EXPECT_EQ(r, "");
  EllipsizeText(width, "short", 100, r, 1);
  EXPECT_EQ(r, "short");
  EllipsizeText(width, "C:\\Folder\\Sub\\file.txt", 160, r, 0);
  // The result is 16 characters, 160 units: the start of the path, "...", and the last folder
  // separator with the file name.
  EXPECT_EQ(r, "C:\\F...\\file.txt");  // cut in the middle, the file name kept
  EllipsizeText(width, "C:\\Folder\\Sub\\file.txt", 100, r, 1);
  // The last argument 1 cuts at the end instead: 7 characters of the path plus "..." fill exactly
  // 100 units.
  EXPECT_EQ(r, "C:\\Fold...");          // cut at the end
  EXPECT_LE(width(r), 100);
}

TEST(Utils, BrkApartDropsEmptyPieces) {
  struct {
    const char* Text;
    const char* Delimiter;
    std::vector<std::string> Parts;
  } cases[] = {
      {"a  b ", " ", {"a", "b"}},
      {"", " ", {}},
      {"x, y,z", ", ", {"x", "y,z"}},
      {"abc", "", {"abc"}},
      {"\ta\t\tb\t", "\t", {"a", "b"}},
      {"::", ":", {}},
  };
  for (const auto& c : cases) {
    TBrkApart b;
    EXPECT_EQ(b.Delimiter, " ");
    b.SetDelimiter(c.Delimiter);
    b.Split(c.Text);
    EXPECT_EQ(b.Parts, c.Parts) << c.Text;
    EXPECT_EQ(b.Source, c.Text);
    EXPECT_EQ(b.Count(), static_cast<int32_t>(c.Parts.size()));
  }
  TBrkApart b;
  b.Split("a  b ");
  // Item counts from 1; 0, a negative index or one past Count gives an empty string.
  EXPECT_EQ(b.Item(1), "a");
  EXPECT_EQ(b.Item(2), "b");
  EXPECT_EQ(b.Item(0), "");
  EXPECT_EQ(b.Item(3), "");
  EXPECT_EQ(b.Item(-1), "");
}

TEST(Utils, IntegerListKeepsInsertionOrder) {
  TIntegerList l;
  EXPECT_EQ(l.IndexOf(5), -1);
  EXPECT_EQ(l.Add(5), 0);
  EXPECT_EQ(l.Add(-3), 1);
  // Add appends duplicates and returns the new index, and IndexOf returns the first match, so 5 is
  // found at 0.
  EXPECT_EQ(l.Add(5), 2);
  EXPECT_EQ(l.IndexOf(5), 0);
  EXPECT_EQ(l.IndexOf(-3), 1);
  EXPECT_EQ(l.Count(), 3);
}
