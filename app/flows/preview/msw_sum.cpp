/*
 * Decodes the raw value bytes of a summary property set into TSMWordSummaryInformation fields.
 * SetProperty picks a field by property id and reads the bytes as a zero-ended text, a
 * little-endian 32-bit count or a 64-bit file time. A value shorter than its width is zero-filled,
 * not read past its end, so an empty value gives 0.
 */
#include "app/flows/preview/msw_sum.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/bytes.h"

namespace {

// A text ends at its first zero byte: "abc\0\0" gives "abc", and text without a zero is kept
// whole.
std::string UpToZero(const std::string& Value) {
  const size_t z = Value.find('\0');
  return z == std::string::npos ? Value : Value.substr(0, z);
}

uint32_t Int32Of(const std::string& Value) {
  uint8_t b[4] = {};
  // Only the bytes present are copied: the two bytes 05 00 give 5.
  std::memcpy(b, Value.data(), std::min<size_t>(4, Value.size()));
  return GetLE32(b);
}

int64_t FileTimeOf(const std::string& Value) {
  uint8_t b[8] = {};
  std::memcpy(b, Value.data(), std::min<size_t>(8, Value.size()));
  return static_cast<int64_t>(GetLE64(b));
}

}  // namespace

int32_t TSMWordSummaryInformation::FileTimeToMinute(int64_t Value) {
  if (Value <= 0) return 0;
  // One minute is 600,000,000 units of 100 ns, so 1,200,000,000 gives 2. Values of zero or below
  // give 0, and the result is capped at the int32 maximum.
  const int64_t minutes = Value / 600000000LL;
  return minutes > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                       : static_cast<int32_t>(minutes);
}

TDateTime TSMWordSummaryInformation::FileTimeToDateTime(int64_t Value) {
  return FileTimeToLocalDateTime(Value);
}

void TSMWordSummaryInformation::SetProperty(uint32_t Id, const std::string& Value) {
  // Ids not listed leave the object unchanged. The counts take the 32-bit value as signed, so
  // values above 0x7FFFFFFF come out negative.
  switch (Id) {
    case 2: Title = UpToZero(Value); break;
    case 3: Subject = UpToZero(Value); break;
    case 4: Author = UpToZero(Value); break;
    case 5: Keywords = UpToZero(Value); break;
    case 6: Comments = UpToZero(Value); break;
    case 7: Template = UpToZero(Value); break;
    case 8: LastAuthor = UpToZero(Value); break;
    case 9: RevNumber = UpToZero(Value); break;
    case 10: EditTime = FileTimeToMinute(FileTimeOf(Value)); break;
    case 11: LastPrinted = FileTimeToDateTime(FileTimeOf(Value)); break;
    case 12: Created = FileTimeToDateTime(FileTimeOf(Value)); break;
    case 13: LastSaved = FileTimeToDateTime(FileTimeOf(Value)); break;
    case 14: PageCount = static_cast<int32_t>(Int32Of(Value)); break;
    case 15: WordCount = static_cast<int32_t>(Int32Of(Value)); break;
    case 16: CharCount = static_cast<int32_t>(Int32Of(Value)); break;
    default: break;
  }
}
