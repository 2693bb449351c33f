// The folder scanner: walks the folder trees of its start paths and reports every regular file
// it finds there. It stands in for the threaded scanner component of the other platform; here it
// runs in the calling thread and delivers its events synchronously while Start runs, so the
// caller's work between two files (status text, message pump, the stop test) goes into OnIdle.
//
// The walk lists regular files only, in byte order of their names, the files of a folder before
// its subfolders; it never follows a symbolic link (the start paths themselves, chosen by the
// user, may be links), keeps a set of the folders it has walked so that a loop through a bind
// mount cannot walk one twice, and reports folders it cannot read, symbolic links and special
// files (FIFOs, sockets, device nodes) through OnSkipped instead of ending the walk.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TmFileScan {
public:
  // The folders to walk (UTF-8 paths) and the name patterns a file must match (glob patterns;
  // "*.*" and "*" match every name, with or without a dot).
  std::vector<std::string> Paths;
  std::vector<std::string> Filters{"*.*"};
  bool SubFolders = true;

  // A regular file was found (its full name: start path, subfolders and name).
  std::function<void(const std::string& FileName)> OnFileFound;
  // The walk of all start paths ended without a stop; the names found, in the order found.
  std::function<void(const std::vector<std::string>& SearchResult)> OnReady;
  // Runs between two entries of a folder while the walk is busy.
  std::function<void()> OnIdle;
  // Something was passed over: Path and a short English reason; Level 1 for what the user
  // should hear of (unreadable folders, special files, folders met twice), 2 for symbolic links.
  std::function<void(uint8_t Level, const std::string& Path, const std::string& Reason)> OnSkipped;

  // Walks every start path; returns when the walk is done or stopped.
  void Start();
  // Ends the walk: the busy state clears at once and no further event is delivered.
  void Stop();
  bool Busy() const { return FBusy; }
  // The start path being walked (empty when idle).
  const std::string& CurrentPath() const { return FCurrentPath; }
  // The folder being read.
  const std::string& CurrentFolder() const { return FCurrentFolder; }

  // Whether Name matches one of Filters.
  bool Matches(const std::string& Name) const;

private:
  void Skip(uint8_t Level, const std::string& Path, const std::string& Reason);

  bool FBusy = false;
  bool FStop = false;
  std::string FCurrentPath;
  std::string FCurrentFolder;
};
