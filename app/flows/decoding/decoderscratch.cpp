/*
 * Makes a sized anonymous memory file on the starting side and, after exec, finds it again on the
 * program's side by its name among the open descriptors.
 */
#include "app/flows/decoding/decoderscratch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr char ScratchName[] = "salvadex-scratch";

}  // namespace

int MakeDecoderScratch(int64_t Bytes) {
  // Zero or less, the size every decoder but the workbook one gets, means no file.
  if (Bytes <= 0) return -1;
  const int fd = ::memfd_create(ScratchName, MFD_CLOEXEC);
  if (fd < 0) return -1;
  // Sized here, before the child's file-size limit of 0 is set, because the program cannot grow it
  // afterwards.
  if (::ftruncate(fd, static_cast<off_t>(Bytes)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void KeepDecoderScratch(int Fd) {
  // Clearing FD_CLOEXEC keeps the descriptor open in the started program.
  if (Fd >= 0) ::fcntl(Fd, F_SETFD, 0);
}

int DecoderScratch(int64_t& Bytes) {
  Bytes = 0;
  // Found among the program's descriptors by its name: "/memfd:salvadex-scratch (deleted)".
  DIR* fds = ::opendir("/proc/self/fd");
  if (!fds) return -1;
  const std::string name = std::string("/memfd:") + ScratchName + " ";
  int found = -1;
  while (dirent* entry = ::readdir(fds)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    // Skips entries that are not whole numbers, such as "." and "..", and the standard descriptors
    // 0 to 2.
    if (end == entry->d_name || *end != '\0' || fd < 3) continue;
    char target[256] = {};
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    struct stat info {};
    if (length <= 0 || std::strncmp(target, name.c_str(), name.size()) != 0 ||
        ::fstat(static_cast<int>(fd), &info) != 0 || !S_ISREG(info.st_mode))
      continue;
    found = static_cast<int>(fd);
    Bytes = info.st_size;
    break;
  }
  ::closedir(fds);
  return found;
}
