// Reading a file descriptor to its end.
#pragma once

#include <cstdint>
#include <vector>

// Appends everything Fd gives until its end to Bytes, again after a read interrupted by a signal;
// false when a read fails or Bytes would hold more than Limit bytes.
bool ReadAll(int Fd, std::vector<uint8_t>& Bytes, int64_t Limit);
