#include "platform/filescan.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

namespace {

std::string Join(const std::string& Folder, const std::string& Name) {
  if (!Folder.empty() && Folder.back() == '/') return Folder + Name;
  return Folder + "/" + Name;
}

std::string ErrorText(int Error) { return std::strerror(Error); }

}  // namespace

bool TmFileScan::Matches(const std::string& Name) const {
  for (const std::string& f : Filters) {
    // On the other platform "*.*" also matches names without a dot.
    if (f == "*.*" || f == "*") return true;
    if (::fnmatch(f.c_str(), Name.c_str(), FNM_CASEFOLD) == 0) return true;
  }
  return false;
}

void TmFileScan::Skip(uint8_t Level, const std::string& Path, const std::string& Reason) {
  if (OnSkipped && !FStop) OnSkipped(Level, Path, Reason);
}

void TmFileScan::Stop() {
  FStop = true;
  FBusy = false;
}

void TmFileScan::Start() {
  FStop = false;
  FBusy = true;
  std::vector<std::string> found;
  // Folders already walked, by device and inode: a folder reached a second time (through a
  // bind mount, say) is not walked again, so no walk can go round for ever.
  std::set<std::pair<dev_t, ino_t>> visited;

  for (const std::string& start : Paths) {
    if (FStop) break;
    FCurrentPath = start;
    // Folders still to walk; the last is next, so subfolders are pushed in reverse name order.
    std::vector<std::string> pending{start};
    bool first = true;
    while (!pending.empty() && !FStop) {
      const std::string folder = std::move(pending.back());
      pending.pop_back();
      FCurrentFolder = folder;
      // The start path is the user's own choice and may be a link to a folder; below it no
      // link is ever followed.
      const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (first ? 0 : O_NOFOLLOW);
      first = false;
      const int fd = ::open(folder.c_str(), flags);
      if (fd < 0) {
        Skip(1, folder, "folder cannot be read (" + ErrorText(errno) + ")");
        continue;
      }
      struct stat self {};
      if (::fstat(fd, &self) != 0) {
        Skip(1, folder, "folder cannot be read (" + ErrorText(errno) + ")");
        ::close(fd);
        continue;
      }
      if (!visited.insert({self.st_dev, self.st_ino}).second) {
        Skip(1, folder, "folder was searched already");
        ::close(fd);
        continue;
      }
      DIR* dir = ::fdopendir(fd);
      if (!dir) {
        Skip(1, folder, "folder cannot be read (" + ErrorText(errno) + ")");
        ::close(fd);
        continue;
      }
      std::vector<std::string> names;
      for (;;) {
        errno = 0;
        const dirent* e = ::readdir(dir);
        if (!e) {
          if (errno != 0) Skip(1, folder, "folder cannot be read to its end (" + ErrorText(errno) + ")");
          break;
        }
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        names.emplace_back(e->d_name);
      }
      std::sort(names.begin(), names.end());
      std::vector<std::string> subfolders;
      const int dfd = ::dirfd(dir);
      for (const std::string& name : names) {
        if (FStop) break;
        if (OnIdle) OnIdle();
        if (FStop) break;
        const std::string full = Join(folder, name);
        struct stat st {};
        if (::fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
          Skip(1, full, "cannot be read (" + ErrorText(errno) + ")");
          continue;
        }
        if (S_ISLNK(st.st_mode)) {
          Skip(2, full, "symbolic link, not followed");
        } else if (S_ISDIR(st.st_mode)) {
          if (SubFolders) subfolders.push_back(full);
        } else if (S_ISREG(st.st_mode)) {
          if (!Matches(name)) continue;
          found.push_back(full);
          if (OnFileFound) OnFileFound(full);
        } else {
          Skip(1, full, "not a regular file");
        }
      }
      ::closedir(dir);
      for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it) pending.push_back(std::move(*it));
    }
  }
  const bool stopped = FStop;
  FBusy = false;
  FCurrentPath.clear();
  FCurrentFolder.clear();
  if (!stopped && OnReady) OnReady(found);
}
