// TBWFileFinder: lists the files whose names match a mask in a folder and, optionally, in its
// sub-folders. The main window uses it at start-up to find the user's script ("*.pp") below
// the program's folder.
//
// Only regular files are listed, never folders, devices or links, and no link to a folder is
// followed. Names are listed in sorted (byte) order: a folder's own files first, then each
// sub-folder in turn, depth first, so the first entry is the same on every run. The walk is
// bounded in depth and in the entries it looks at.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

enum TFileAttrKind : uint8_t {
  ffaReadOnly, ffaHidden, ffaSysFile, ffaVolumeID, ffaDirectory, ffaArchive, ffaAnyFile,
};

class TBWFileFinder {
public:
  TBWFileFinder();

  // Which files match: ffaAnyFile every file; otherwise a file matches when it has one of the
  // attributes named (read-only: no write permission; hidden: a name starting with "."; every
  // regular file has the archive attribute; system, volume label and directory never apply).
  std::set<TFileAttrKind> FileAttr{ffaAnyFile};
  bool InSubFolders = false;
  // Wildcards * and ?, letter case ignored; "*.*" matches every name.
  std::string FileMask = "*.*";

  // The folder searched, always with a trailing "/" (the current directory at creation).
  const std::string& Path() const { return FPath; }
  // Ignores an empty value and the current one; takes an existing folder only.
  void SetPath(const std::string& Value);

  // Clears the list, searches Path and returns the list of full paths (UTF-8), which the
  // finder keeps.
  const std::vector<std::string>& Find();

  static constexpr int MaxDepth = 16;
  static constexpr int64_t MaxEntries = 100000;

private:
  void SearchFolder(const std::string& Folder, int Depth);
  bool Matches(const std::string& Name, const std::string& Full) const;

  std::string FPath;
  std::vector<std::string> Files;
  int64_t Seen = 0;
};
