#include "app/flows/files/bwfilefinder.h"

#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

std::string WithSlash(std::string Folder) {
  if (Folder.empty() || Folder.back() != '/') Folder += '/';
  return Folder;
}

}  // namespace

TBWFileFinder::TBWFileFinder() {
  std::error_code ec;
  FPath = WithSlash(fs::current_path(ec).string());
}

void TBWFileFinder::SetPath(const std::string& Value) {
  if (Value.empty() || Value == FPath) return;
  struct stat st{};
  if (::stat(Value.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  FPath = WithSlash(Value);
}

const std::vector<std::string>& TBWFileFinder::Find() {
  Files.clear();
  Seen = 0;
  SearchFolder(FPath, 0);
  return Files;
}

bool TBWFileFinder::Matches(const std::string& Name, const std::string& Full) const {
  const std::string mask = FileMask == "*.*" ? std::string("*") : FileMask;
  if (fnmatch(mask.c_str(), Name.c_str(), FNM_CASEFOLD) != 0) return false;
  if (FileAttr.count(ffaAnyFile)) return true;
  if (FileAttr.count(ffaArchive)) return true;
  if (FileAttr.count(ffaHidden) && Name[0] == '.') return true;
  if (FileAttr.count(ffaReadOnly) && ::access(Full.c_str(), W_OK) != 0) return true;
  return false;
}

void TBWFileFinder::SearchFolder(const std::string& Folder, int Depth) {
  std::vector<std::string> files, folders;
  std::error_code ec;
  for (fs::directory_iterator it(Folder, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    if (++Seen > MaxEntries) break;
    // The entry itself, not what a link points to.
    const fs::file_status st = it->symlink_status(ec);
    if (ec) {
      ec.clear();
      continue;
    }
    const std::string name = it->path().filename().string();
    if (fs::is_regular_file(st)) {
      files.push_back(name);
    } else if (fs::is_directory(st) && name != "." && name != "..") {
      folders.push_back(name);
    }
  }
  std::sort(files.begin(), files.end());
  for (const std::string& name : files)
    if (Matches(name, Folder + name)) Files.push_back(Folder + name);
  if (!InSubFolders || Depth >= MaxDepth) return;
  std::sort(folders.begin(), folders.end());
  for (const std::string& name : folders) {
    if (Seen > MaxEntries) return;
    SearchFolder(Folder + name + "/", Depth + 1);
  }
}
