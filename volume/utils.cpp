#include "volume/utils.h"

#include <cmath>
#include <ctime>

uint8_t GetOSVersionClass() { return 3; }

void DecodeDosTime(uint16_t Time, uint16_t& Hour, uint16_t& Minute, uint16_t& Second) {
  Second = static_cast<uint16_t>((Time & 0x1F) * 2);
  if (Second > 60) Second = 0;
  Minute = static_cast<uint16_t>((Time >> 5) & 0x3F);
  if (Minute > 60) Minute = 1;
  Hour = static_cast<uint16_t>(Time >> 11);
  if (Hour > 24) Hour = 1;
}

void DecodeDosDate(uint16_t Date, uint16_t& Day, uint16_t& Month, uint16_t& YearSince1980) {
  Day = static_cast<uint16_t>(Date & 0x1F);
  Month = static_cast<uint16_t>((Date >> 5) & 0x0F);
  if (Month > 12) Month = 1;
  YearSince1980 = static_cast<uint16_t>(Date >> 9);
}

namespace {

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeapYear(y) ? 29 : days[m - 1];
}

// Days from 0001-01-01 to the given date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;  // days since 1970-01-01
}

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

const int64_t UnixEpochDaysFrom1899 = 25569;            // 1899-12-30 -> 1970-01-01
const int64_t FileTimeUnixOffsetSeconds = 11644473600;  // 1601-01-01 -> 1970-01-01
const int64_t TicksPerSecond = 10000000;

// Whole seconds between 1601-01-01 and a date-time value (signed).
int64_t SecondsFrom1601(TDateTime Value) {
  double secondsFrom1899 = Value * 86400.0;
  // A date-time before 1899-12-30 keeps its time of day as a positive fraction.
  if (Value < 0) {
    double days = std::ceil(Value);
    double frac = days - Value;
    secondsFrom1899 = days * 86400.0 + frac * 86400.0;
  }
  double s = secondsFrom1899 - static_cast<double>(UnixEpochDaysFrom1899) * 86400.0 +
             static_cast<double>(FileTimeUnixOffsetSeconds);
  return static_cast<int64_t>(std::floor(s + 1e-6));
}

}  // namespace

bool TryEncodeDateTime(int Year, int Month, int Day, int Hour, int Minute, int Second, int Ms,
                       TDateTime& Result) {
  if (Year < 1 || Year > 9999 || Month < 1 || Month > 12 || Day < 1 ||
      Day > DaysInMonth(Year, Month) || Hour < 0 || Hour > 23 || Minute < 0 || Minute > 59 ||
      Second < 0 || Second > 59 || Ms < 0 || Ms > 999)
    return false;
  int64_t days = DaysFromCivil(Year, Month, Day) + UnixEpochDaysFrom1899;
  double frac = (Hour * 3600000.0 + Minute * 60000.0 + Second * 1000.0 + Ms) / 86400000.0;
  Result = days >= 0 ? days + frac : days - frac;
  return true;
}

TDateTime EncodeDateTime(int Year, int Month, int Day, int Hour, int Minute, int Second, int Ms) {
  TDateTime r = 0;
  TryEncodeDateTime(Year, Month, Day, Hour, Minute, Second, Ms, r);
  return r;
}

void DecodeDateTime(TDateTime Value, int& Year, int& Month, int& Day, int& Hour, int& Minute,
                    int& Second, int& Ms) {
  double days = std::trunc(Value);
  double frac = std::fabs(Value - days);
  int64_t msOfDay = static_cast<int64_t>(std::llround(frac * 86400000.0));
  if (msOfDay >= 86400000) msOfDay = 86399999;
  CivilFromDays(static_cast<int64_t>(days) - UnixEpochDaysFrom1899, Year, Month, Day);
  Hour = static_cast<int>(msOfDay / 3600000);
  Minute = static_cast<int>(msOfDay / 60000 % 60);
  Second = static_cast<int>(msOfDay / 1000 % 60);
  Ms = static_cast<int>(msOfDay % 1000);
}

int64_t DateTimeToFileTime64(TDateTime Value) {
  int64_t s = SecondsFrom1601(Value);
  if (s < 0) s = -s;  // an absolute difference
  return s * TicksPerSecond;
}

int64_t DosDateTimeToFileTime64(uint16_t Date, uint16_t Time) {
  uint16_t day, month, year, hour, minute, second;
  DecodeDosDate(Date, day, month, year);
  DecodeDosTime(Time, hour, minute, second);
  if (month == 0 || day == 0) return 0;
  TDateTime v;
  if (!TryEncodeDateTime(1980 + year, month, day, hour, minute, second, 0, v)) return 0;
  int64_t s = SecondsFrom1601(v);
  return s < 0 ? 0 : s * TicksPerSecond;
}

namespace {

// UTC file time -> local broken-down time; false when out of range.
bool FileTimeToLocalTm(int64_t Value, std::tm& Out) {
  if (Value < 0) return false;
  int64_t unixSeconds = Value / TicksPerSecond - FileTimeUnixOffsetSeconds;
  std::time_t t = static_cast<std::time_t>(unixSeconds);
  return localtime_r(&t, &Out) != nullptr;
}

}  // namespace

int32_t LocalTimeBiasMinutes(int64_t UtcFileTime) {
  std::tm tm{};
  if (!FileTimeToLocalTm(UtcFileTime, tm)) return 0;
  return static_cast<int32_t>(-tm.tm_gmtoff / 60);
}

int32_t LocalTimeBiasAtLocal(int64_t LocalFileTime) {
  if (LocalFileTime < 0) return 0;
  // The clock reading as calendar fields, then the zone's rules decide which offset was in
  // force then (whether summer time was: tm_isdst -1).
  const std::time_t reading = static_cast<std::time_t>(LocalFileTime / TicksPerSecond - FileTimeUnixOffsetSeconds);
  std::tm fields{};
  if (!gmtime_r(&reading, &fields)) return 0;
  fields.tm_isdst = -1;
  const std::time_t utc = std::mktime(&fields);
  if (utc == static_cast<std::time_t>(-1)) return LocalTimeBiasMinutes(LocalFileTime);
  return static_cast<int32_t>((utc - reading) / 60);
}

uint16_t FileTimeLocalMinute(int64_t Value) {
  std::tm tm{};
  if (!FileTimeToLocalTm(Value, tm)) return 0;
  return static_cast<uint16_t>(tm.tm_min);
}

TDateTime FileTimeToLocalDateTime(int64_t Value) {
  std::tm tm{};
  if (!FileTimeToLocalTm(Value, tm)) return 0;
  int year = tm.tm_year + 1900;
  if (year < 1980 || year > 2107) return 0;  // outside what a DOS date holds
  TDateTime r;
  if (!TryEncodeDateTime(year, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                         tm.tm_sec / 2 * 2, 0, r))
    return 0;
  return r;
}

void EllipsizeText(const TTextWidth& Measure, const std::string& Text, int32_t Width,
                   std::string& Result, uint8_t Mode) {
  Result.clear();
  if (!Measure || Text.empty() || Width <= 0) return;
  if (Measure(Text) <= Width) {
    Result = Text;
    return;
  }
  const std::string dots = "...";
  if (Mode == 1) {
    // Cut at the end.
    for (size_t keep = Text.size(); keep-- > 0;) {
      std::string t = Text.substr(0, keep) + dots;
      if (Measure(t) <= Width || keep == 0) {
        Result = t;
        return;
      }
    }
    return;
  }
  // A path: keep the last component whole where possible and cut the part before it.
  size_t slash = Text.find_last_of("\\/");
  std::string tail = slash == std::string::npos ? Text : Text.substr(slash);
  std::string head = slash == std::string::npos ? std::string() : Text.substr(0, slash);
  for (size_t keep = head.size(); keep-- > 0;) {
    std::string t = head.substr(0, keep) + dots + tail;
    if (Measure(t) <= Width) {
      Result = t;
      return;
    }
  }
  // Not even the last component fits: cut it at its end.
  std::string t = dots + tail;
  while (t.size() > dots.size() && Measure(t) > Width) t.pop_back();
  Result = t;
}

void TBrkApart::Split(const std::string& Text) {
  Parts.clear();
  Source = Text;
  std::string rest = Text;
  while (true) {
    size_t p = Delimiter.empty() ? std::string::npos : rest.find(Delimiter);
    std::string piece = p == std::string::npos ? rest : rest.substr(0, p);
    if (!piece.empty() || KeepEmpty) Parts.push_back(piece);
    if (p == std::string::npos) break;
    rest = rest.substr(p + Delimiter.size());
  }
}

std::string TBrkApart::Item(int32_t Index) const {
  if (Index <= 0 || Index > Count()) return {};
  return Parts[Index - 1];
}

int32_t TIntegerList::IndexOf(int32_t Value) const {
  for (size_t i = 0; i < Items.size(); ++i)
    if (Items[i] == Value) return static_cast<int32_t>(i);
  return -1;
}

int32_t TIntegerList::Add(int32_t Value) {
  Items.push_back(Value);
  return Count() - 1;
}

std::string Trim(const std::string& S) {
  size_t b = 0, e = S.size();
  while (b < e && static_cast<unsigned char>(S[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(S[e - 1]) <= ' ') --e;
  return S.substr(b, e - b);
}

std::string SectorList(const std::vector<uint64_t>& Sectors, size_t MaxRuns) {
  std::string out;
  size_t runs = 0;
  for (size_t i = 0; i < Sectors.size();) {
    size_t j = i + 1;
    while (j < Sectors.size() && Sectors[j] == Sectors[j - 1] + 1) ++j;
    if (runs == MaxRuns) {
      out += " and " + std::to_string(Sectors.size() - i) + " more";
      break;
    }
    if (runs++ > 0) out += ", ";
    out += std::to_string(Sectors[i]);
    if (j - i > 1) out += "-" + std::to_string(Sectors[j - 1]);
    i = j;
  }
  return out;
}
