#include "platform/deviceidentity.h"

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/drives.h"

namespace fs = std::filesystem;

namespace {

std::string SysDevBlock = "/sys/dev/block";
std::string MountInfo = "/proc/self/mountinfo";

std::string DevKey(dev_t Dev) {
  return std::to_string(major(Dev)) + ":" + std::to_string(minor(Dev));
}

bool ReadDevFile(const fs::path& File, dev_t& Dev) {
  std::ifstream in(File);
  unsigned maj = 0, min = 0;
  char colon = 0;
  if (!(in >> maj >> colon >> min) || colon != ':') return false;
  Dev = makedev(maj, min);
  return true;
}

// Every device that a file system on Dev stands on, and the image files behind loop devices.
void CollectUnderlying(dev_t Dev, std::set<dev_t>& Devices, std::set<std::pair<dev_t, ino_t>>& Files,
                       int Depth) {
  if (Depth > 16 || !Devices.insert(Dev).second) return;
  std::error_code ec;
  const fs::path base = fs::path(SysDevBlock) / DevKey(Dev);
  const fs::path real = fs::canonical(base, ec);
  if (ec) return;
  // A partition: the whole disk is the folder above it.
  if (fs::exists(real / "partition", ec)) {
    dev_t parent;
    if (ReadDevFile(real.parent_path() / "dev", parent)) CollectUnderlying(parent, Devices, Files, Depth + 1);
  }
  // Device mapper, md and the like: the devices it is built on.
  for (fs::directory_iterator it(real / "slaves", ec), end; !ec && it != end; it.increment(ec)) {
    dev_t slave;
    if (ReadDevFile(it->path() / "dev", slave)) CollectUnderlying(slave, Devices, Files, Depth + 1);
  }
  // A loop device: the file behind it.
  std::ifstream backing(real / "loop" / "backing_file");
  std::string file;
  if (backing && std::getline(backing, file) && !file.empty()) {
    struct stat st{};
    if (::stat(file.c_str(), &st) == 0) Files.insert({st.st_dev, st.st_ino});
  }
}

// A field of the mount table with its octal escapes ("\040" for a blank) undone.
std::string Unescape(const std::string& Field) {
  std::string out;
  for (size_t i = 0; i < Field.size(); ++i) {
    if (Field[i] == '\\' && i + 3 < Field.size() &&
        Field[i + 1] >= '0' && Field[i + 1] <= '3' && Field[i + 2] >= '0' && Field[i + 2] <= '7' &&
        Field[i + 3] >= '0' && Field[i + 3] <= '7') {
      out.push_back(static_cast<char>((Field[i + 1] - '0') * 64 + (Field[i + 2] - '0') * 8 + (Field[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(Field[i]);
    }
  }
  return out;
}

// The sources of the mounts whose device number is Dev. File systems such as btrfs and those
// served through FUSE (ntfs-3g) give their files a device number of their own that names no
// block device; the mount table says what they stand on.
std::vector<std::string> MountSources(dev_t Dev) {
  std::vector<std::string> out;
  std::ifstream in(MountInfo);
  const std::string key = DevKey(Dev);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string id, parent, device, word;
    if (!(fields >> id >> parent >> device) || device != key) continue;
    while (fields >> word && word != "-") {}
    std::string type, source;
    if (word == "-" && fields >> type >> source) out.push_back(Unescape(source));
  }
  return out;
}

}  // namespace

void SetSysDevBlockDir(const std::string& Dir) { SysDevBlock = Dir.empty() ? "/sys/dev/block" : Dir; }

void SetMountInfoFile(const std::string& File) { MountInfo = File.empty() ? "/proc/self/mountinfo" : File; }

TSourceIdentity SourceIdentities(const std::vector<std::string>& Drives) {
  TSourceIdentity out;
  for (const std::string& drive : Drives) {
    TDriveSource source;
    if (!LookupDrive(drive, source) || source.Path.empty()) continue;
    struct stat st{};
    if (::stat(source.Path.c_str(), &st) != 0) continue;
    if (S_ISBLK(st.st_mode))
      out.Devices.insert(st.st_rdev);
    else if (S_ISREG(st.st_mode))
      out.Files.insert({st.st_dev, st.st_ino});
  }
  return out;
}

bool OnSearchedSource(dev_t Dev, const TSourceIdentity& Sources) {
  if (Sources.Devices.empty() && Sources.Files.empty()) return false;
  std::set<dev_t> devices;
  std::set<std::pair<dev_t, ino_t>> files;
  CollectUnderlying(Dev, devices, files, 0);
  for (const std::string& source : MountSources(Dev)) {
    struct stat st{};
    if (source.empty() || source[0] != '/' || ::stat(source.c_str(), &st) != 0) continue;
    if (S_ISBLK(st.st_mode))
      CollectUnderlying(st.st_rdev, devices, files, 0);
    else if (S_ISREG(st.st_mode))
      files.insert({st.st_dev, st.st_ino});
  }
  for (dev_t d : devices)
    if (Sources.Devices.count(d)) return true;
  for (const auto& f : files)
    if (Sources.Files.count(f)) return true;
  return false;
}

bool IsNetworkFolder(int DirFd, const std::string& Path) {
  if (Path.rfind("//", 0) == 0 || Path.rfind("\\\\", 0) == 0) return true;
  struct statfs sf{};
  if (DirFd < 0 || ::fstatfs(DirFd, &sf) != 0) return false;
  switch (static_cast<unsigned long>(sf.f_type)) {
    case 0x6969UL:      // NFS
    case 0x517BUL:      // SMB
    case 0xFF534D42UL:  // CIFS
    case 0xFE534D42UL:  // SMB2
    case 0x564CUL:      // NCP
    case 0x5346414FUL:  // AFS
    case 0x6B414653UL:  // kAFS
    case 0x00C36400UL:  // Ceph
    case 0x73757245UL:  // Coda
      return true;
    default: return false;
  }
}

