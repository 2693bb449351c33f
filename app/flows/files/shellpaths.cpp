#include "app/flows/files/shellpaths.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QStandardPaths>
#include <QString>
#include <stdexcept>

namespace {

constexpr int64_t UnixEpochIn1601 = 11644473600LL;  // seconds from 1601-01-01 to 1970-01-01

// A statx time as a count of 100 ns since 1601-01-01 (UTC); -1 before 1601 or past the range.
int64_t FileTime(const struct statx_timestamp& T) {
  const int64_t s = T.tv_sec + UnixEpochIn1601;
  if (s < 0 || s > INT64_MAX / 10000000 - 1) return -1;
  return s * 10000000 + T.tv_nsec / 100;
}

TDateTime LocalDateTime(const struct statx_timestamp& T) {
  const int64_t v = FileTime(T);
  return v < 0 ? 0 : FileTimeToLocalDateTime(v);
}

std::string Located(QStandardPaths::StandardLocation Location) {
  return QStandardPaths::writableLocation(Location).toStdString();
}

}  // namespace

bool GetFileInformation(const std::string& Path, TODFileInformation& Info) {
  // The exact name is looked up: a name holding "*", "?" or "[" means that file and no other.
  struct statx st {};
  if (Path.empty() ||
      ::statx(AT_FDCWD, Path.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
              STATX_BASIC_STATS | STATX_BTIME, &st) != 0)
    return false;
  const size_t slash = Path.find_last_of('/');
  Info.Name = slash == std::string::npos ? Path : Path.substr(slash + 1);
  Info.Modified = LocalDateTime(st.stx_mtime);
  Info.Size64 = static_cast<int64_t>(st.stx_size);
  Info.Size = static_cast<int32_t>(static_cast<uint32_t>(st.stx_size));
  // The creation time is the birth time where the file system keeps one (ext4, btrfs, xfs,
  // tmpfs); elsewhere it is the time of the last change of the inode, the nearest this system
  // has.
  Info.Created = LocalDateTime((st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_ctime);
  Info.Accessed = LocalDateTime(st.stx_atime);
  Info.Written = LocalDateTime(st.stx_mtime);
  Info.ShortName = Info.Name;
  uint8_t a = 0;
  if ((st.stx_mode & 0222) == 0) a |= faReadOnly;
  if (!Info.Name.empty() && Info.Name[0] == '.') a |= faHidden;
  if (S_ISDIR(st.stx_mode)) a |= faDirectory;
  Info.Attributes = a;
  return true;
}

std::string TSpecialFolders::GetFolder(int CSIDL) {
  switch (CSIDL) {
    case CSIDL_PERSONAL: {
      const std::string path = Located(QStandardPaths::DocumentsLocation);
      if (path.empty()) throw std::runtime_error("The documents folder has no location");
      return path;
    }
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY: return Located(QStandardPaths::DesktopLocation);
    case CSIDL_FONTS: return Located(QStandardPaths::FontsLocation);
    case CSIDL_PROGRAMS:
    case CSIDL_STARTMENU: return Located(QStandardPaths::ApplicationsLocation);
    case CSIDL_INTERNET_CACHE: return Located(QStandardPaths::GenericCacheLocation);
    // These have no place in the file system here.
    case CSIDL_CONTROLS:
    case CSIDL_PRINTERS:
    case CSIDL_STARTUP:
    case CSIDL_RECENT:
    case CSIDL_SENDTO:
    case CSIDL_BITBUCKET:
    case CSIDL_DRIVES:
    case CSIDL_NETWORK:
    case CSIDL_NETHOOD:
    case CSIDL_TEMPLATES: return {};
    default: throw std::runtime_error("Unknown special folder " + std::to_string(CSIDL));
  }
}
