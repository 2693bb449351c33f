// Facts the shell and the file system give about files and folders: GetFileInformation fills a
// TODFileInformation with what the file system knows about one existing file (its times as
// date-time values in local time), and TSpecialFolders names the user's special folders (on
// this system the XDG user folders).
#pragma once

#include <cstdint>
#include <string>

#include "volume/utils.h"

// Attribute flags of TODFileInformation.
enum : uint8_t {
  faReadOnly = 1, faHidden = 2, faSysFile = 4, faVolumeID = 8, faDirectory = 16, faArchive = 32,
};

struct TODFileInformation {
  std::string Name;          // the file's name without folder (UTF-8)
  TDateTime Modified = 0;    // last write, local time in two-second steps
  int32_t Size = 0;          // the low 32 bits of the size
  int64_t Size64 = 0;        // the whole size
  TDateTime Created = 0;
  TDateTime Accessed = 0;
  TDateTime Written = 0;
  std::string ShortName;     // there are no 8.3 names here: the name itself
  uint8_t Attributes = 0;
};

// Looks up exactly Path (no character of it is a wildcard; a symbolic link is described, not
// followed). True when it exists; Info is then filled, otherwise left as it was.
bool GetFileInformation(const std::string& Path, TODFileInformation& Info);

// The user's special folders by their shell numbers (CSIDL).
class TSpecialFolders {
public:
  enum : int {
    CSIDL_DESKTOP = 0, CSIDL_PROGRAMS = 2, CSIDL_CONTROLS = 3, CSIDL_PRINTERS = 4,
    CSIDL_PERSONAL = 5, CSIDL_STARTUP = 7, CSIDL_RECENT = 8, CSIDL_SENDTO = 9,
    CSIDL_BITBUCKET = 10, CSIDL_STARTMENU = 11, CSIDL_DESKTOPDIRECTORY = 16, CSIDL_DRIVES = 17,
    CSIDL_NETWORK = 18, CSIDL_NETHOOD = 19, CSIDL_FONTS = 20, CSIDL_TEMPLATES = 21,
    CSIDL_INTERNET_CACHE = 32,
  };
  // The folder's path (UTF-8). A folder that has no place in the file system here (the
  // printers, the network) gives an empty string; a folder number that is not one of the above,
  // or a user folder that has no location at all, throws std::runtime_error.
  static std::string GetFolder(int CSIDL);

  // The user's documents folder: the XDG documents folder.
  std::string Personal() const { return GetFolder(CSIDL_PERSONAL); }
  std::string Desktop() const { return GetFolder(CSIDL_DESKTOP); }
  std::string DesktopDirectory() const { return GetFolder(CSIDL_DESKTOPDIRECTORY); }
  std::string Fonts() const { return GetFolder(CSIDL_FONTS); }
  std::string Templates() const { return GetFolder(CSIDL_TEMPLATES); }
  std::string InternetCache() const { return GetFolder(CSIDL_INTERNET_CACHE); }
  std::string Recent() const { return GetFolder(CSIDL_RECENT); }
  std::string BitBucket() const { return GetFolder(CSIDL_BITBUCKET); }
  std::string Controls() const { return GetFolder(CSIDL_CONTROLS); }
  std::string Drives() const { return GetFolder(CSIDL_DRIVES); }
  std::string NetHood() const { return GetFolder(CSIDL_NETHOOD); }
  std::string Network() const { return GetFolder(CSIDL_NETWORK); }
  std::string Printers() const { return GetFolder(CSIDL_PRINTERS); }
  std::string Programs() const { return GetFolder(CSIDL_PROGRAMS); }
  std::string SendTo() const { return GetFolder(CSIDL_SENDTO); }
  std::string StartMenu() const { return GetFolder(CSIDL_STARTMENU); }
  std::string Startup() const { return GetFolder(CSIDL_STARTUP); }
};
