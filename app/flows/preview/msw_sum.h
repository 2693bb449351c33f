// The summary information of a Word document: title, author, dates and counts, as read from the
// document's "~SummaryInformation" property set. Texts are kept as the file stores them (8-bit,
// in the property set's code page).
#pragma once

#include <cstdint>
#include <string>

#include "volume/utils.h"

class TSMWordSummaryInformation {
public:
  std::string Author;
  int32_t CharCount = 0;
  std::string Comments;
  TDateTime Created = 0;
  int32_t EditTime = 0;  // minutes spent editing
  std::string Keywords;
  std::string LastAuthor;
  TDateTime LastPrinted = 0;
  TDateTime LastSaved = 0;
  int32_t PageCount = 0;
  std::string RevNumber;
  std::string Subject;
  std::string Template;
  std::string Title;
  int32_t WordCount = 0;

  void Assign(const TSMWordSummaryInformation& Source) { *this = Source; }
  void Clear() { *this = TSMWordSummaryInformation(); }
  // Stores one property: Value holds the value's bytes as the property set gives them (a text
  // without its length, a 32-bit integer or an 8-byte file time).
  void SetProperty(uint32_t Id, const std::string& Value);

  // The edit time is a duration: whole minutes of a count of 100 ns.
  static int32_t FileTimeToMinute(int64_t Value);
  // Local date and time of a file time; 0 when it cannot be converted.
  static TDateTime FileTimeToDateTime(int64_t Value);
};
