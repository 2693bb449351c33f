// Writing found files safely, without a window: the cleaned names a found file is saved under,
// the copy of a file found in a searched folder, and the times stamped on a saved file. The
// save window and its flow (save.h) sit over these.
//
// Names read off a disk are hostile: every folder component and the final name are cleaned
// (separators, colons, NUL and control characters become "_"; "", "." and ".." become "_") and cut to
// what a file name may hold.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TFileEntry;

// One cleaned path component (UTF-8): separators, colons, NUL and control characters become "_", an
// empty name, "." and ".." become "_", and the result is cut to at most 255 bytes.
std::string CleanComponent(const std::u16string& Name);
std::string CleanComponent(const std::string& Utf8Name);
// The cleaned folder components of a found file's folder, without its drive part ("C:", "0:");
// empty for the volume root.
std::vector<std::string> FolderComponents(const std::u16string& Folder);
// The same for a found file's folder, without its reader's drive name ("0\\Photos" of a whole
// disk gives Photos): the folders a file is saved below.
std::vector<std::string> FolderComponents(const TFileEntry& Entry);
// True for a file that has the name it had on its volume: a deleted file, a file found in a
// folder, a file rebuilt from its old file record after a format. A lost file found by its
// content alone has a made-up name.
bool NamedOnTheVolume(const TFileEntry& Entry);
// The first name a file is saved under (mode 1): the name as it was; for lost files with a
// made-up name (and, when RenameExtension is on, for a named file whose extension is not one
// its recognised type may carry: a name that hides its type) the dots made "_" and the type's
// extension appended.
std::string SaveName(const TFileEntry& Entry, bool RenameExtension);
// The n-th free name (n >= 1): the name with its dots made "_", "_" + n, then "." + Extension.
std::string NumberedName(const std::u16string& Name, const std::u16string& Extension, int n);

// Bias of the local time zone in minutes: UTC = local time + Bias.
int32_t LocalTimeBias();

// Copies a file found in a searched folder (a regular file only, never onto itself) into the
// open file Fd; pumps and stops on SearchAborted. False when not copied whole; Failure then
// holds a log line when there is one to say.
bool CopyFolderFile(const TFileEntry& Entry, int Fd, std::string& Failure);

// Stamps the file Name below the folder DirFd with Entry's access and write times plus Bias
// minutes (this system keeps no creation time); a time that cannot be shown is left as it is.
// False when the file system refused.
bool StampFileTimes(int DirFd, const std::string& Name, const TFileEntry& Entry, int32_t Bias);
