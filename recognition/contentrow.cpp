#include "recognition/contentrow.h"

#include "recognition/filedriver.h"
#include "volume/utils.h"

std::string CleanColumn(const std::string& Text) {
  std::string out(Text);
  for (char& c : out) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 32 || b == 127) c = ' ';
  }
  return out;
}

std::string ContentRow(std::initializer_list<std::string> Columns) {
  std::string row;
  bool first = true;
  for (const std::string& c : Columns) {
    if (!first) row += '\t';
    first = false;
    row += CleanColumn(c);
  }
  return row;
}

std::string SizeColumn(uint64_t Value) { return Value == 0 ? std::string() : std::to_string(Value); }

std::string DosDateColumn(uint16_t Date, uint16_t Time, bool ZeroAsOne) {
  uint16_t day, month, year, hour, minute, second;
  DecodeDosDate(Date, day, month, year);
  DecodeDosTime(Time, hour, minute, second);
  if (ZeroAsOne) {
    if (day == 0) day = 1;
    if (month == 0) month = 1;
  }
  TDateTime value;
  if (!TryEncodeDateTime(1980 + year, month, day, hour, minute, second, 0, value)) return {};
  return FormatDriverDate(value);
}
