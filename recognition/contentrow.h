// Helpers of the drivers that list what a file holds (archives, mail folders): the content rows
// of TInformation.Contents, one tab-separated line per member or message.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

// Column text with every control character (bytes below 32 and 127) replaced by a blank, so a
// name holding a tab, a line break or a 0 byte cannot shift the columns of the row.
std::string CleanColumn(const std::string& Text);
// The columns, each cleaned, joined by tabs.
std::string ContentRow(std::initializer_list<std::string> Columns);
// A size column: the unsigned decimal number, empty for 0.
std::string SizeColumn(uint64_t Value);
// A DOS date and time in DriverDateFormat (milliseconds 0); empty when the date cannot be
// encoded. With ZeroAsOne a day or month of 0 is taken as 1.
std::string DosDateColumn(uint16_t Date, uint16_t Time, bool ZeroAsOne = false);
