// Writing a whole buffer to a file descriptor.
#pragma once

#include <cstddef>

// Writes all Size bytes of Data to Fd, again after a write that was cut short or interrupted by
// a signal; false when a write fails or writes nothing.
bool WriteAll(int Fd, const void* Data, size_t Size);
