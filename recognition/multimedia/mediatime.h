// Dates that sound and video containers store as a count of seconds after an epoch of their own
// (QuickTime: 1904-01-01, ASF: 1601-01-01), written in the drivers' date format.
#pragma once

#include <cstdint>
#include <string>

#include "recognition/filedriver.h"

// Seconds after midnight of the first of January of EpochYear, in DriverDateFormat; empty when
// the date cannot be written.
inline std::string FormatSecondsAfter(int EpochYear, uint64_t Seconds) {
  TDateTime epoch;
  if (!TryEncodeDateTime(EpochYear, 1, 1, 0, 0, 0, 0, epoch)) return {};
  const uint64_t days = Seconds / 86400;
  // About 8,200 years: every epoch used here stays below the year 10000 that the format can write.
  if (days > 3000000) return {};
  const uint64_t rest = Seconds % 86400;
  // Whole days and the time of day apart, so the minutes never round up into the next hour.
  const TDateTime value = epoch + static_cast<double>(days) + (static_cast<double>(rest) + 0.5) / 86400.0;
  return FormatDriverDate(value);
}
