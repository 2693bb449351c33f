// The first place of a short byte pattern in a buffer, for the drivers' searches of end
// markers (two or four bytes over blocks of tens of kilobytes).
#pragma once

#include <cstdint>

// Offset of the first occurrence of the Length bytes at Pattern in the Size bytes at Data; -1
// when there is none, when Length is 0 and when Size is below Length. Compares the pattern's
// first and last byte at 16 places at once where the processor offers SSE2 and confirms the
// bytes between only there, so data full of either byte stays fast.
int64_t FindShortPattern(const uint8_t* Data, int64_t Size, const uint8_t* Pattern, int64_t Length);

// The same one place at a time: the portable version, and the tail of the vector one.
int64_t FindShortPatternPlain(const uint8_t* Data, int64_t Size, const uint8_t* Pattern,
                              int64_t Length);
