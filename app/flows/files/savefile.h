// Writing found files safely, without a window: the cleaned names a found file is saved under,
// the copy of a file found in a searched folder, and the times stamped on a saved file. The
// save window and its flow (save.h) sit over these.
//
// Names read off a disk are hostile: every folder component and the final name are cleaned
// (separators, colons, NUL and control characters become "_"; the dots of "", "." and ".." become
// "_") and cut to what a file name may hold. A folder is made only below the target, and one whose
// cleaned name meets a file, a link or a folder made for another folder gets a name of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

class TFileEntry;

// Free names tried for one file or folder before it is given up.
constexpr int MaxNumberedNames = 100000;

// One cleaned path component (UTF-8): separators, colons, NUL and control characters become "_",
// the dots of a name that is nothing but "." or ".." become "_" (an empty name becomes "_"), and
// the result is cut to at most 255 bytes.
std::string CleanComponent(const std::u16string& Name);
std::string CleanComponent(const std::string& Utf8Name);
// The names of the folders in a volume's folder path, outermost first, as the volume holds them,
// without the drive part ("C:", "0:"); empty for the volume root. The readers join names with
// Separator ("\\"), so any other separator in a name is part of that name.
std::vector<std::u16string> FolderNames(const std::u16string& Folder, char16_t Separator = u'\\');
// The same for a found file's folder, without its reader's drive name ("0\\Photos" of a whole
// disk gives Photos); the path of a file found in a searched folder is split at "/".
std::vector<std::u16string> FolderNames(const TFileEntry& Entry);
// True for a file that has the name it had on its volume: a deleted file, a file found in a
// folder, a file rebuilt from its old file record after a format. A lost file found by its
// content alone has a made-up name.
bool NamedOnTheVolume(const TFileEntry& Entry);
// The first name a file is saved under (mode 1): the name as it was; for lost files with a
// made-up name (and, when RenameExtension is on, for a named file whose extension is not one
// its recognised type may carry: a name that hides its type; and for a name that no file may
// have: "", "." or "..") the dots made "_" and the type's extension appended.
std::string SaveName(const TFileEntry& Entry, bool RenameExtension);
// The n-th free name (n >= 1): the name with its dots made "_", "_" + n, then "." + Extension.
std::string NumberedName(const std::u16string& Name, const std::u16string& Extension, int n);

// The folders one save makes below its target. Each folder of the volume is made (or met, when
// the target holds a folder of its cleaned name already) once, and found again for every file
// in it. A cleaned name that meets a file, a link or a folder this save made for another folder
// of the volume (".." and "__" both clean to "__") gets the next free numbered name instead
// ("___1"): every folder keeps its own files apart, and none is left without a place.
class TSaveFolders {
public:
  // Target: the open target folder; it stays the caller's.
  explicit TSaveFolders(int Target);

  // Opens the folder of Names (FolderNames of a file) below the target, making what is missing,
  // never through a link: a new descriptor that the caller closes, or -1 when a folder could not
  // be made. Made receives the path below the target as made ("Users/Old"), up to the folder
  // that failed.
  int Open(const std::vector<std::u16string>& Names, std::string& Made);
  // Counts the folders of Names (FolderNames of a file) that Open would have to make: those not
  // counted before whose cleaned name the target holds no folder of yet. Nothing is made.
  int64_t Missing(const std::vector<std::u16string>& Names);

private:
  int Target;
  // The folders counted by Missing: each by the one it lies in (0: the target) and its name; a
  // folder the target holds keeps its path below the target, where its own folders are looked up.
  struct TCounted {
    bool Held;
    std::string Path;
  };
  std::vector<TCounted> Counted;
  std::map<std::pair<size_t, std::u16string>, size_t> CountedIndex;
  // The folders made (or met) by Open, each by the one it lies in (0: the target) and its name
  // on the volume: the name it got. Keyed by number, not by path, so a deep folder costs no
  // more than its own name.
  std::vector<std::string> Given{std::string()};
  std::map<std::pair<size_t, std::u16string>, size_t> GivenIndex;
  // Names this save took in each folder, and the next number to try for a cleaned name there.
  std::set<std::pair<size_t, std::string>> Taken;
  std::map<std::pair<size_t, std::string>, int> NextNumber;
};

// The time-zone bias in minutes (UTC = local time + bias) in force at a local file time, as
// LocalTimeBiasAtLocal (volume/utils.h) gives the local zone's.
using TTimeBias = std::function<int32_t(int64_t LocalFileTime)>;

// Copies a file found in a searched folder (a regular file only, never onto itself) into the
// open file Fd; pumps and stops on SearchAborted. False when not copied whole; Failure then
// holds a log line when there is one to say.
bool CopyFolderFile(const TFileEntry& Entry, int Fd, std::string& Failure);

// Stamps the file Name below the folder DirFd with Entry's access and write times (this system
// keeps no creation time). Local times are moved to UTC, each by the bias Bias gives for it;
// without Bias the times are UTC already. A time that cannot be shown is left as it is. False
// when the file system refused.
bool StampFileTimes(int DirFd, const std::string& Name, const TFileEntry& Entry, const TTimeBias& Bias);
