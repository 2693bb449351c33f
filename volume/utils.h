// Small routines shared by the readers, drivers and the application: the system class, DOS and
// Windows file times, text shortening, and the little string and integer list classes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// 3: the file read path (the only one on this platform).
uint8_t GetOSVersionClass();

void DecodeDosTime(uint16_t Time, uint16_t& Hour, uint16_t& Minute, uint16_t& Second);
void DecodeDosDate(uint16_t Date, uint16_t& Day, uint16_t& Month, uint16_t& YearSince1980);
// A local DOS date and time as a count of 100 ns since 1601-01-01 (no time-zone change).
int64_t DosDateTimeToFileTime64(uint16_t Date, uint16_t Time);

// Date-time values as the rest of the program uses them: days since 1899-12-30, the fraction
// the time of day.
using TDateTime = double;
TDateTime EncodeDateTime(int Year, int Month, int Day, int Hour, int Minute, int Second, int Ms);
bool TryEncodeDateTime(int Year, int Month, int Day, int Hour, int Minute, int Second, int Ms,
                       TDateTime& Result);
void DecodeDateTime(TDateTime Value, int& Year, int& Month, int& Day, int& Hour, int& Minute,
                    int& Second, int& Ms);
int64_t DateTimeToFileTime64(TDateTime Value);
// Minute field of Value in local time; 0 when it cannot be converted.
uint16_t FileTimeLocalMinute(int64_t Value);
// Value in local time, in 2-second steps between 1980 and 2107; 0 when it cannot be converted.
TDateTime FileTimeToLocalDateTime(int64_t Value);
// Bias of the local time zone at the given UTC file time, in minutes (UTC = local + bias).
int32_t LocalTimeBiasMinutes(int64_t UtcFileTime);
// The same for a local file time (as a FAT entry holds one): the bias in force when the local
// clock read that time, summer time or not by the zone's rules for that date.
int32_t LocalTimeBiasAtLocal(int64_t LocalFileTime);

// Measures the width of a text in pixels (the font of the window that draws it).
using TTextWidth = std::function<int(const std::string&)>;
// Shortens Text to fit Width pixels: Mode 0 in its middle (a path), Mode 1 at its end, with
// "...". Empty when there is no measure, Text is empty or Width is 0 or less.
void EllipsizeText(const TTextWidth& Measure, const std::string& Text, int32_t Width,
                   std::string& Result, uint8_t Mode);

// Splits a text at a delimiter, dropping empty pieces.
class TBrkApart {
public:
  std::string Source;
  std::string Delimiter = " ";
  bool KeepEmpty = false;
  std::vector<std::string> Parts;

  void SetDelimiter(const std::string& NewDelimiter) { Delimiter = NewDelimiter; }
  void Split(const std::string& Text);
  // 1-based; empty when out of range.
  std::string Item(int32_t Index) const;
  int32_t Count() const { return static_cast<int32_t>(Parts.size()); }
};

// A list of 32-bit values in insertion order.
class TIntegerList {
public:
  int32_t IndexOf(int32_t Value) const;
  int32_t Add(int32_t Value);
  int32_t Count() const { return static_cast<int32_t>(Items.size()); }
  void Clear() { Items.clear(); }
  std::vector<int32_t> Items;
};

// Without leading and trailing blanks and control characters (bytes up to ' ').
std::string Trim(const std::string& S);

// Sector numbers (in order) as a log line names them: runs joined, "40-41, 97"; past MaxRuns
// runs, how many sectors more.
std::string SectorList(const std::vector<uint64_t>& Sectors, size_t MaxRuns = 16);
