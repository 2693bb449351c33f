#include "platform/writeall.h"

#include <unistd.h>

#include <cerrno>

bool WriteAll(int Fd, const void* Data, size_t Size) {
  const auto* p = static_cast<const char*>(Data);
  while (Size > 0) {
    const ssize_t n = ::write(Fd, p, Size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    Size -= static_cast<size_t>(n);
  }
  return true;
}
