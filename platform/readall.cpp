#include "platform/readall.h"

#include <unistd.h>

#include <cerrno>

bool ReadAll(int Fd, std::vector<uint8_t>& Bytes, int64_t Limit) {
  uint8_t buffer[65536];
  for (;;) {
    const ssize_t n = ::read(Fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (static_cast<int64_t>(Bytes.size()) + n > Limit) return false;
    Bytes.insert(Bytes.end(), buffer, buffer + n);
  }
}
