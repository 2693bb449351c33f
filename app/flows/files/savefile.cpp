#include "app/flows/files/savefile.h"

#include <QString>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/flows/files/folderfile.h"
#include "platform/writeall.h"
#include "volume/fileentry.h"
#include "volume/generic.h"
#include "volume/host.h"

namespace {

constexpr size_t MaxNameBytes = 255;
// FILETIME of 1970-01-01 00:00 UTC.
constexpr int64_t UnixEpochFileTime = 116444736000000000LL;

// Cuts Utf8 to at most Limit bytes without splitting a character.
std::string CutUtf8(const std::string& Utf8, size_t Limit) {
  if (Utf8.size() <= Limit) return Utf8;
  size_t n = Limit;
  while (n > 0 && (static_cast<unsigned char>(Utf8[n]) & 0xC0) == 0x80) --n;
  return Utf8.substr(0, n);
}

// A name no file or folder may have: it would name the folder itself or its parent.
bool DotName(const QString& Name) {
  return Name.isEmpty() || Name == QLatin1String(".") || Name == QLatin1String("..");
}

// Separators, NUL and control characters out; the dots of "." and ".." become "_" ("_", "__"),
// an empty name "_".
QString CleanText(QString Name) {
  for (QChar& c : Name) {
    const char16_t u = c.unicode();
    if (u == u'/' || u == u'\\' || u == u':' || u < 0x20 || u == 0x7F) c = QLatin1Char('_');
  }
  if (DotName(Name)) Name = Name.isEmpty() ? QStringLiteral("_") : Name.replace(QLatin1Char('.'), QLatin1Char('_'));
  return Name;
}

// A cleaned name of at most 255 bytes; a long name keeps its last Keep characters (the suffix).
std::string Fit(const QString& Clean, int Keep) {
  std::string all = Clean.toStdString();
  if (all.size() <= MaxNameBytes) return all;
  QString suffix = Keep > 0 && Keep < Clean.size() ? Clean.right(Keep) : QString();
  std::string tail = suffix.toStdString();
  if (tail.size() >= MaxNameBytes / 2) tail.clear();
  std::string stem = Clean.left(Clean.size() - (tail.empty() ? 0 : suffix.size())).toStdString();
  std::string out = CutUtf8(stem, MaxNameBytes - tail.size()) + tail;
  return out.empty() ? std::string("_") : out;
}

QString Undotted(const std::u16string& Name) {
  return QString::fromStdU16String(Name).replace(QLatin1Char('.'), QLatin1Char('_'));
}

int64_t UnixSeconds(int64_t FileTime, long& Nanoseconds) {
  int64_t t = FileTime - UnixEpochFileTime;
  int64_t s = t / 10000000;
  int64_t r = t % 10000000;
  if (r < 0) {
    r += 10000000;
    --s;
  }
  Nanoseconds = static_cast<long>(r * 100);
  return s;
}

}  // namespace

std::string CleanComponent(const std::u16string& Name) {
  return Fit(CleanText(QString::fromStdU16String(Name)), 0);
}

std::string CleanComponent(const std::string& Utf8Name) {
  return Fit(CleanText(QString::fromStdString(Utf8Name)), 0);
}

std::vector<std::u16string> FolderNames(const std::u16string& Folder, char16_t Separator) {
  size_t at = 0;
  if (Folder.size() >= 2 && Folder[1] == u':' && QChar(Folder[0]).isLetterOrNumber()) at = 2;
  std::vector<std::u16string> out;
  while (at < Folder.size()) {
    size_t end = Folder.find(Separator, at);
    if (end == std::u16string::npos) end = Folder.size();
    if (end > at) out.push_back(Folder.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

bool NamedOnTheVolume(const TFileEntry& Entry) {
  if (Entry.Kind == fkDeleted || Entry.Kind == fkInFolder) return true;
  // A file rebuilt from its old file record is read like a lost file but keeps the record's
  // name and its place in the old folder tree; a file found by its content alone has neither.
  return (Entry.Kind == fkLostSector || Entry.Kind == fkLostCluster) && Entry.ParentId > 0 &&
         !Entry.Name.empty();
}

std::vector<std::u16string> FolderNames(const TFileEntry& Entry) {
  const std::u16string& folder = Entry.Folder;
  // A file found in a searched folder has this system's own path.
  if (Entry.Kind == fkInFolder) return FolderNames(folder, u'/');
  // The reader's drive name ("0" for a whole disk, "S:") stands in front of the folders of its
  // files; it is no folder of the file.
  if (Entry.FileSystem && Entry.FileSystem->Disk && !Entry.FileSystem->Disk->Drive.empty()) {
    const std::string& drive = Entry.FileSystem->Disk->Drive;
    const std::u16string wide(drive.begin(), drive.end());
    if (folder.compare(0, wide.size(), wide) == 0 && (folder.size() == wide.size() || folder[wide.size()] == u'\\'))
      return FolderNames(folder.substr(wide.size()));
  }
  return FolderNames(folder);
}

std::string SaveName(const TFileEntry& Entry, bool Rename) {
  QString name = QString::fromStdU16String(Entry.Name);
  const QString ext = QString::fromStdU16String(Entry.Extension);
  // A name that no file may have is no name to keep: the file is named as a lost one.
  const bool keep = NamedOnTheVolume(Entry) && !(!Entry.ExtensionMatches && Rename) && !DotName(name);
  int keepChars = 0;
  if (!keep) {
    name.replace(QLatin1Char('.'), QLatin1Char('_'));
    if (name.isEmpty()) name = QStringLiteral("_");  // no bare extension, which would hide the file
    if (!ext.isEmpty()) {
      name += QLatin1Char('.') + ext;
      keepChars = static_cast<int>(ext.size()) + 1;
    }
  } else {
    const int dot = static_cast<int>(name.lastIndexOf(QLatin1Char('.')));
    if (dot > 0) keepChars = static_cast<int>(name.size()) - dot;
  }
  return Fit(CleanText(name), keepChars);
}

std::string NumberedName(const std::u16string& Name, const std::u16string& Extension, int n) {
  QString name = Undotted(Name) + QLatin1Char('_') + QString::number(n);
  int keep = 0;
  if (!Extension.empty()) {
    const QString ext = QString::fromStdU16String(Extension);
    name += QLatin1Char('.') + ext;
    keep = static_cast<int>(ext.size()) + 1;
  }
  return Fit(CleanText(name), keep + static_cast<int>(QString::number(n).size()) + 1);
}

TSaveFolders::TSaveFolders(int TargetFd) : Target(TargetFd) {}

int TSaveFolders::Open(const std::vector<std::u16string>& Names, std::string& Made) {
  Made.clear();
  int fd = ::dup(Target);
  // Opens the folder Name below fd, never through a link; -1 with errno when it is no folder.
  auto openFolder = [&](const std::string& Name) {
    return ::openat(fd, Name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  };
  size_t at = 0;
  for (const std::u16string& raw : Names) {
    if (fd < 0) break;
    int next = -1;
    std::string name;
    const auto given = GivenIndex.find({at, raw});
    if (given != GivenIndex.end()) {
      // A folder of the volume met before: made again only when it went in the meantime.
      at = given->second;
      name = Given[at];
      if (::mkdirat(fd, name.c_str(), 0777) == 0 || errno == EEXIST) next = openFolder(name);
    } else {
      const std::string first = CleanComponent(raw);
      name = first;
      int& number = NextNumber[{at, first}];
      for (int n = number; n <= MaxNumberedNames; ++n) {
        const std::string candidate = n == 0 ? first : NumberedName(raw, std::u16string(), n);
        if (Taken.count({at, candidate})) continue;  // made for another folder of the volume
        if (::mkdirat(fd, candidate.c_str(), 0777) != 0 && errno != EEXIST) break;
        next = openFolder(candidate);
        if (next >= 0) {
          // Made now, or a folder the target held already: the files of the volume's folder
          // join it, as they would join it in a save after a stop.
          name = candidate;
          number = n;
          Taken.insert({at, name});
          GivenIndex.emplace(std::make_pair(at, raw), Given.size());
          at = Given.size();
          Given.push_back(name);
          break;
        }
        if (errno != ENOTDIR && errno != ELOOP) break;  // a file or a link has that name
      }
    }
    ::close(fd);
    fd = next;
    Made += (Made.empty() ? "" : "/") + name;
  }
  return fd;
}

int64_t TSaveFolders::Missing(const std::vector<std::u16string>& Names) {
  if (Counted.empty()) Counted.push_back({true, std::string()});
  int64_t missing = 0;
  size_t at = 0;
  for (const std::u16string& raw : Names) {
    const auto [it, added] = CountedIndex.try_emplace({at, raw}, Counted.size());
    if (added) {
      TCounted folder{false, std::string()};
      // Below a folder the target does not hold, nothing is held either.
      if (Counted[at].Held) {
        const std::string& parent = Counted[at].Path;
        std::string path = (parent.empty() ? std::string() : parent + "/") + CleanComponent(raw);
        struct stat st{};
        if (path.size() < PATH_MAX && ::fstatat(Target, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISDIR(st.st_mode))
          folder = {true, std::move(path)};
      }
      if (!folder.Held) ++missing;
      Counted.push_back(std::move(folder));
    }
    at = it->second;
  }
  return missing;
}

bool CopyFolderFile(const TFileEntry& Entry, int Fd, std::string& Failure) {
  const std::string source = FolderFilePath(Entry);
  const int in = OpenRegularFile(source);
  if (in < 0) {
    Failure = "Unable to open " + source;
    return false;
  }
  struct stat opened{};
  ::fstat(in, &opened);
  struct stat target{};
  if (::fstat(Fd, &target) == 0 && target.st_dev == opened.st_dev && target.st_ino == opened.st_ino) {
    ::close(in);
    return false;  // never onto itself
  }
  // A file whose length is no longer the one the search found has changed since: it is
  // reported, and nothing of it is kept.
  if (Entry.AllocatedSize > 0 && opened.st_size != Entry.AllocatedSize) {
    Failure = "File " + source + " has changed since the search";
    ::close(in);
    return false;
  }
  int64_t copied = 0;
  std::vector<char> buffer(1 << 20);
  bool ok = true;
  while (ok) {
    PumpMessages();
    if (SearchAborted) {
      ok = false;
      break;
    }
    const ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ok = false;
    if (got <= 0) break;
    if (!WriteAll(Fd, buffer.data(), static_cast<size_t>(got))) ok = false;
    copied += got;
  }
  // A file written to while it was copied gives a copy of neither version.
  struct stat after{};
  if (ok && (::fstat(in, &after) != 0 || copied != opened.st_size || after.st_size != opened.st_size ||
             after.st_mtim.tv_sec != opened.st_mtim.tv_sec || after.st_mtim.tv_nsec != opened.st_mtim.tv_nsec)) {
    Failure = "File " + source + " changed while it was copied";
    ok = false;
  }
  ::close(in);
  return ok;
}

bool StampFileTimes(int DirFd, const std::string& Name, const TFileEntry& Entry, const TTimeBias& Bias) {
  struct timespec times[2];
  const int64_t values[2] = {Entry.AccessTime, Entry.WriteTime};
  for (int i = 0; i < 2; ++i) {
    // A time read off a disk can be any 64-bit value: one before 1601 (negative) or one that
    // the bias would carry past the range is left as it is.
    int64_t value = 0;
    const int64_t b = values[i] != 0 && Bias ? static_cast<int64_t>(Bias(values[i])) * 600000000LL : 0;
    if (values[i] == 0 || __builtin_add_overflow(values[i], b, &value) || value < 0) {
      times[i].tv_sec = 0;
      times[i].tv_nsec = UTIME_OMIT;
      continue;
    }
    long ns = 0;
    times[i].tv_sec = static_cast<time_t>(UnixSeconds(value, ns));
    times[i].tv_nsec = ns;
  }
  return ::utimensat(DirFd, Name.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}
