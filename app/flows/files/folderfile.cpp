/*
 * Builds the UTF-8 path of a file found in a searched folder and opens it read-only, but only when
 * it is a regular file and is the same file on both checks.
 */
#include "app/flows/files/folderfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/codepage.h"
#include "volume/fileentry.h"

std::string FolderFilePath(const TFileEntry& Entry) {
  std::string folder = WideToUtf8(Entry.Folder);
  while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  return folder + "/" + WideToUtf8(Entry.Name);
}

int OpenRegularFile(const std::string& Path) {
  struct stat before {};
  if (::stat(Path.c_str(), &before) != 0 || !S_ISREG(before.st_mode)) return -1;
  // O_NONBLOCK keeps the open from waiting if a FIFO has replaced the file since the stat.
  const int fd = ::open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat opened {};
  // Matching device and inode shows the opened file is the one stat looked at, not one swapped in
  // between.
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != before.st_dev ||
      opened.st_ino != before.st_ino) {
    ::close(fd);
    return -1;
  }
  return fd;
}
