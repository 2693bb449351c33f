// The folder search: the existing files of the folders the user checked in the drive tree are
// examined as they are. A counting pass of the folder scanner learns how many files there are
// (the progress range), then a search pass identifies each file by its content with the
// file-type drivers and lists the recognised ones as found files of kind 5 in their folder's
// group under "User Folders". Such an entry is saved by copying the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/filescan.h"
#include "volume/sgrep.h"

struct TSearchContext;

// The folder scanner's counting pass is running.
extern bool CountPass;
// Files counted in the checked folders by the counting pass.
extern int32_t FolderFileCount;

// Files from this size on are read through the file itself, smaller ones into memory.
constexpr int64_t FolderMemoryLimit = 41943040;
// Files from this size on are passed over: no found file of a folder is that large.
constexpr int64_t FolderSizeLimit = int64_t{1} << 31;

class TFolderSearch {
public:
  explicit TFolderSearch(TSearchContext& Context);

  // The counting pass over every folder, then the search pass (folder paths, UTF-8, as the
  // drive tree gives them; each is also the name of its result group).
  void SearchFolders(const std::vector<std::string>& Folders);

  // The scanner's events.
  void mFileScan1FileFound(const std::string& FileName);
  void mFileScan1Ready(const std::vector<std::string>& SearchResult);
  // Examines one file and, when a driver recognises it, lists it in the group GroupName.
  void SearchFile(const std::u16string& GroupName, const std::string& FileName);

  TmFileScan mFileScan1;
  // Files handed to the drivers, for the bench.
  int64_t FilesExamined = 0;

private:
  void Scan(const std::string& Folder, const char* StatusFormat);

  TSearchContext& Ctx;
  TSGrepStr OwnMatcher;
};
