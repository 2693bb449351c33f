#include "platform/drives.h"

#include "platform/bytes.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <sstream>

#include "platform/codepage.h"
#include "platform/partitions.h"

namespace fs = std::filesystem;

// ---- Devices

bool TMemoryDevice::ReadAt(uint64_t Offset, void* Buffer, size_t Length) {
  auto* out = static_cast<uint8_t*>(Buffer);
  const uint64_t size = Data->size();
  size_t have = 0;
  if (Offset < size) have = static_cast<size_t>(std::min<uint64_t>(Length, size - Offset));
  if (have) std::memcpy(out, Data->data() + Offset, have);
  if (have < Length) std::memset(out + have, 0, Length - have);
  return have == Length;
}

TFileDevice::~TFileDevice() {
  if (Fd >= 0) ::close(Fd);
  if (DirectFd >= 0) ::close(DirectFd);
}

namespace {

int ErrnoToError(int e) {
  switch (e) {
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    case ENOMEDIUM:
    case ENXIO:
    case EBUSY:
    case ENODEV: return ERROR_NOT_READY;
    default: return ERROR_FILE_NOT_FOUND;
  }
}

}  // namespace

int TFileDevice::Open(const std::string& Path, bool Removable) {
  if (Fd >= 0) ::close(Fd);
  if (DirectFd >= 0) ::close(DirectFd.exchange(-1));
  Opened = Path;
  // Non-blocking and no controlling terminal: a map entry that names a FIFO or a terminal must
  // not hang the program at open; only regular files and block devices are kept below.
  Fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (Fd < 0) return ErrnoToError(errno);
  struct stat st{};
  if (::fstat(Fd, &st) != 0) {
    int e = errno;
    ::close(Fd);
    Fd = -1;
    return ErrnoToError(e);
  }
  Media = Removable ? 11 : 12;
  Regular = S_ISREG(st.st_mode);
  Block = S_ISBLK(st.st_mode);
  if (S_ISBLK(st.st_mode)) {
    uint64_t len = 0;
    int ssz = 0;
    if (::ioctl(Fd, BLKGETSIZE64, &len) == 0) Bytes = len;
    if (::ioctl(Fd, BLKSSZGET, &ssz) == 0 && ssz >= 512 && ssz <= 65536) Sector = static_cast<uint32_t>(ssz);
  } else if (S_ISREG(st.st_mode)) {
    Bytes = static_cast<uint64_t>(st.st_size);
    Media = 12;  // an image is fixed media
  } else {
    ::close(Fd);
    Fd = -1;
    return ERROR_FILE_NOT_FOUND;
  }
  return ERROR_SUCCESS;
}

bool TFileDevice::ReadAt(uint64_t Offset, void* Buffer, size_t Length) {
  return ReadPrefix(Offset, Buffer, Length) == Length;
}

bool TFileDevice::ReadDirect(uint64_t Offset, uint8_t* Buffer, size_t Length, size_t& Got) {
  Got = 0;
  const int fd = DirectFd;
  if (fd < 0 || Offset % Sector != 0 || Length % Sector != 0 || Length == 0) return false;
  // Direct reads go through memory aligned to the page.
  void* room = std::aligned_alloc(4096, (Length + 4095) / 4096 * 4096);
  if (!room) return false;
  bool taken = true;
  while (Got < Length) {
    const ssize_t got = ::pread(fd, static_cast<uint8_t*>(room) + Got, Length - Got, static_cast<off_t>(Offset + Got));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EINVAL && Got == 0) taken = false;
    if (got <= 0) break;
    Got += static_cast<size_t>(got) / Sector * Sector;
    if (static_cast<size_t>(got) % Sector != 0) break;
  }
  if (taken) {
    std::memcpy(Buffer, room, Got);
    std::memset(Buffer + Got, 0, Length - Got);
  }
  std::free(room);
  return taken;
}

size_t TFileDevice::ReadPrefix(uint64_t Offset, void* Buffer, size_t Length) {
  auto* out = static_cast<uint8_t*>(Buffer);
  size_t done = 0;
  if (size_t got = 0; ReadDirect(Offset, out, Length, got)) return got;
  if (Fd >= 0 && Offset <= static_cast<uint64_t>(INT64_MAX) - Length) {
    // A read that stops short is followed by one from where it stopped: that one fails at once
    // when an unreadable sector stopped the first.
    while (done < Length) {
      ssize_t got = ::pread(Fd, out + done, Length - done, static_cast<off_t>(Offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      done += static_cast<size_t>(got);
    }
  }
  if (done < Length) std::memset(out + done, 0, Length - done);
  return done;
}

int64_t TFileDevice::ReadCached(uint64_t Offset, void* Buffer, size_t Length) {
  if (Fd < 0 || NoWaitRefused || Offset > static_cast<uint64_t>(INT64_MAX) - Length) return -1;
  auto* out = static_cast<uint8_t*>(Buffer);
  size_t done = 0;
  while (done < Length) {
    iovec piece{out + done, Length - done};
    const ssize_t got = ::preadv2(Fd, &piece, 1, static_cast<off_t>(Offset + done), RWF_NOWAIT);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EOPNOTSUPP || errno == EINVAL) && done == 0) {
      // Reads that must not wait are not taken here: every read waits for the medium.
      NoWaitRefused = true;
      return -1;
    }
    if (got <= 0) break;  // not in the cache (EAGAIN), an error, or the end
    done += static_cast<size_t>(got);
  }
  return static_cast<int64_t>(done);
}

void TFileDevice::Advise(TReadPattern Pattern) {
  if (Fd < 0) return;
  if (Pattern == rpFailing && Block && DirectFd < 0) {
    // A block device's cache reads whole pages and ahead of them: a failing one is read past it.
    const int fd = ::open(Opened.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_DIRECT);
    if (fd >= 0) DirectFd = fd;
  }
  const int advice = Pattern == rpScattered || Pattern == rpFailing ? POSIX_FADV_RANDOM
                     : Pattern == rpSequential                      ? POSIX_FADV_SEQUENTIAL
                                                                    : POSIX_FADV_NORMAL;
  // Only a hint: a source that takes none is read all the same.
  (void)::posix_fadvise(Fd, 0, 0, advice);
}

std::vector<std::pair<uint64_t, uint64_t>> TFileDevice::Holes(size_t Max) const {
  std::vector<std::pair<uint64_t, uint64_t>> holes;
  if (Fd < 0 || !Regular) return holes;
  // From each hole to the data after it; a file system that knows no holes answers that the
  // whole file is data.
  uint64_t at = 0;
  while (at < Bytes && holes.size() < Max) {
    const off_t hole = ::lseek(Fd, static_cast<off_t>(at), SEEK_HOLE);
    if (hole < 0 || static_cast<uint64_t>(hole) >= Bytes) break;
    off_t data = ::lseek(Fd, hole, SEEK_DATA);
    if (data < 0 && errno != ENXIO) break;
    const uint64_t end = data < 0 ? Bytes : std::min<uint64_t>(static_cast<uint64_t>(data), Bytes);
    if (end <= static_cast<uint64_t>(hole)) break;
    holes.emplace_back(static_cast<uint64_t>(hole), end);
    at = end;
  }
  return holes;
}

bool TWindowDevice::ReadAt(uint64_t At, void* Buffer, size_t Length) {
  return ReadPrefix(At, Buffer, Length) == Length;
}

size_t TWindowDevice::ReadPrefix(uint64_t At, void* Buffer, size_t Length) {
  // What lies past the stretch is not read.
  const size_t inside = At >= Bytes ? 0 : static_cast<size_t>(std::min<uint64_t>(Length, Bytes - At));
  const size_t got = inside ? Whole->ReadPrefix(Offset + At, Buffer, inside) : 0;
  if (inside < Length) std::memset(static_cast<uint8_t*>(Buffer) + inside, 0, Length - inside);
  return got;
}

int64_t TWindowDevice::ReadCached(uint64_t At, void* Buffer, size_t Length) {
  if (At >= Bytes) return 0;
  return Whole->ReadCached(Offset + At, Buffer, static_cast<size_t>(std::min<uint64_t>(Length, Bytes - At)));
}

std::vector<std::pair<uint64_t, uint64_t>> TWindowDevice::Holes(size_t Max) const {
  std::vector<std::pair<uint64_t, uint64_t>> out;
  for (const auto& [first, end] : Whole->Holes(Max)) {
    const uint64_t from = std::max(first, Offset), to = std::min(end, Offset + Bytes);
    if (from < to) out.emplace_back(from - Offset, to - Offset);
  }
  return out;
}

// ---- The drive map

namespace {

std::mutex MapLock;
std::map<std::string, TDriveSource> ProgramMap;
std::map<std::string, TDriveSource> BuiltMap;  // variable + file + discovery, merged
bool Built = false;
bool Discovery = true;
bool UseEnvironment = true;
std::string BlockClassDir = "/sys/class/block";
std::string MapFile;

// "c", "C:", "c:\" -> "C"; "3" -> "3"; empty when not a drive name.
std::string DriveKey(const std::string& Drive) {
  if (Drive.empty()) return {};
  char c = static_cast<char>(std::toupper(static_cast<unsigned char>(Drive[0])));
  std::string rest = Drive.substr(1);
  if (c >= '0' && c <= '9') return rest.empty() ? std::string(1, c) : std::string();
  if (c < 'A' || c > 'Z') return {};
  if (rest.empty() || rest == ":" || rest == ":\\" || rest == ":/") return std::string(1, c);
  return {};
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

std::string ReadSysFile(const fs::path& p) {
  std::ifstream in(p);
  std::string s;
  std::getline(in, s);
  return Trim(s);
}

// Sysfs knowledge of a block device node: removable, CD-ROM.
uint8_t SysfsTypeOf(const std::string& Path) {
  struct stat st{};
  if (::stat(Path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return 0;
  std::error_code ec;
  fs::path dir = fs::canonical(fs::path("/sys/dev/block") /
                                   (std::to_string(major(st.st_rdev)) + ":" +
                                    std::to_string(minor(st.st_rdev))), ec);
  if (ec) return DRIVE_FIXED;
  std::string name = dir.filename().string();
  if (name.rfind("sr", 0) == 0) return DRIVE_CDROM;
  fs::path disk = fs::exists(dir / "partition") ? dir.parent_path() : dir;
  return ReadSysFile(disk / "removable") == "1" ? DRIVE_REMOVABLE : DRIVE_FIXED;
}

bool IsBlockDevicePath(const std::string& Path) {
  struct stat st{};
  return ::stat(Path.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
}

// Natural order: "sda2" before "sda10".
bool NaturalLess(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (std::isdigit(static_cast<unsigned char>(a[i])) && std::isdigit(static_cast<unsigned char>(b[j]))) {
      size_t i2 = i, j2 = j;
      while (i2 < a.size() && std::isdigit(static_cast<unsigned char>(a[i2]))) ++i2;
      while (j2 < b.size() && std::isdigit(static_cast<unsigned char>(b[j2]))) ++j2;
      std::string na = a.substr(i, i2 - i), nb = b.substr(j, j2 - j);
      while (na.size() > 1 && na[0] == '0') na.erase(0, 1);
      while (nb.size() > 1 && nb[0] == '0') nb.erase(0, 1);
      if (na.size() != nb.size()) return na.size() < nb.size();
      if (na != nb) return na < nb;
      i = i2;
      j = j2;
    } else {
      if (a[i] != b[j]) return a[i] < b[j];
      ++i;
      ++j;
    }
  }
  return a.size() - i < b.size() - j;
}

// The machine's block devices: volumes (partitions, CD-ROM drives, device-mapper and RAID
// volumes) and whole disks, in natural name order; the partitions of the disks SkipDisks names
// (their device paths) are left out.
void DiscoverBlockDevices(const std::set<std::string>& SkipDisks, std::vector<TDriveSource>& Volumes,
                          std::vector<TDriveSource>& Disks) {
  std::error_code ec;
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(BlockClassDir, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end(), NaturalLess);
  for (const std::string& n : names) {
    if (n.rfind("ram", 0) == 0 || n.rfind("zram", 0) == 0) continue;
    fs::path dir = fs::path(BlockClassDir) / n;
    std::string sizeText = ReadSysFile(dir / "size");
    const bool cd = n.rfind("sr", 0) == 0;
    if (!cd && (sizeText.empty() || sizeText == "0")) continue;  // no medium, unused loop device
    TDriveSource s;
    s.Path = "/dev/" + n;
    s.BlockDevice = true;
    const bool partition = fs::exists(dir / "partition", ec);
    if (cd) {
      s.Type = DRIVE_CDROM;
      Volumes.push_back(s);
    } else if (partition || n.rfind("dm-", 0) == 0 || n.rfind("md", 0) == 0) {
      fs::path disk = partition ? fs::canonical(dir, ec).parent_path() : dir;
      if (partition && SkipDisks.count("/dev/" + disk.filename().string())) continue;
      s.Type = ReadSysFile(disk / "removable") == "1" ? DRIVE_REMOVABLE : DRIVE_FIXED;
      Volumes.push_back(s);
    } else {
      s.Type = ReadSysFile(dir / "removable") == "1" ? DRIVE_REMOVABLE : DRIVE_FIXED;
      Disks.push_back(s);
    }
  }
}

bool IsDigitDrive(const std::string& Key) { return !Key.empty() && Key[0] >= '0' && Key[0] <= '9'; }

std::unique_ptr<TBlockDevice> OpenSource(const TDriveSource& S, int& Error);
std::vector<TPartitionSpan> DiskPartitions(const TDriveSource& Source);

// The first key from From to To that no drive holds; empty when there is none.
std::string FreeKey(char From, char To) {
  for (char c = From; c <= To; ++c)
    if (!BuiltMap.count(std::string(1, c))) return std::string(1, c);
  return {};
}

// Every whole disk that a mapping names becomes a physical drive and its partitions drive letters
// (drives.h); DiskPaths receives the paths of those disks.
void MapDisks(std::set<std::string>& DiskPaths) {
  const std::map<std::string, TDriveSource> named = BuiltMap;
  for (const auto& entry : named) {
    const std::string& key = entry.first;
    const TDriveSource& disk = entry.second;
    const std::vector<TPartitionSpan> parts = DiskPartitions(disk);
    if (parts.empty()) continue;
    if (!disk.Path.empty()) DiskPaths.insert(disk.Path);
    auto partition = [&disk](const TPartitionSpan& Span) {
      TDriveSource s = disk;
      s.Part = true;
      s.Offset = static_cast<uint64_t>(Span.First) * 512;
      s.Length = static_cast<uint64_t>(Span.Count) * 512;
      return s;
    };
    size_t next = 0;
    char from = 'C';
    if (!IsDigitDrive(key)) {
      BuiltMap[key] = partition(parts[next++]);
      const std::string number = FreeKey('0', '9');
      if (!number.empty()) BuiltMap[number] = disk;
      from = static_cast<char>(key[0] + 1);
    }
    for (; next < parts.size(); ++next) {
      std::string letter = FreeKey(from, 'Z');
      if (letter.empty()) letter = FreeKey('C', 'Z');
      if (letter.empty()) break;
      BuiltMap[letter] = partition(parts[next]);
    }
  }
}

void BuildMap() {
  BuiltMap.clear();
  std::map<std::string, TDriveSource> file, env;
  if (!MapFile.empty()) {
    std::ifstream in(MapFile);
    std::stringstream ss;
    ss << in.rdbuf();
    ParseDriveMap(ss.str(), file);
  }
  if (UseEnvironment) {
    if (const char* v = std::getenv("SALVADEX_DRIVES")) ParseDriveMap(v, env);
  }
  BuiltMap = file;
  for (auto& [k, v] : env) BuiltMap[k] = v;
  for (auto& [k, v] : ProgramMap) BuiltMap[k] = v;
  std::set<std::string> disks;
  MapDisks(disks);
  if (Discovery) {
    std::vector<TDriveSource> volumes, found;
    DiscoverBlockDevices(disks, volumes, found);
    // Discovered devices take the letters and numbers that no mapping holds.
    std::set<std::string> explicitPaths;
    for (auto& [k, v] : BuiltMap) explicitPaths.insert(v.Path);
    char letter = 'C';
    for (auto& v : volumes) {
      if (explicitPaths.count(v.Path)) continue;
      while (letter <= 'Z' && BuiltMap.count(std::string(1, letter))) ++letter;
      if (letter > 'Z') break;
      BuiltMap[std::string(1, letter++)] = v;
    }
    char digit = '0';
    for (auto& v : found) {
      if (explicitPaths.count(v.Path)) continue;
      while (digit <= '9' && BuiltMap.count(std::string(1, digit))) ++digit;
      if (digit > '9') break;
      BuiltMap[std::string(1, digit++)] = v;
    }
  }
  Built = true;
}

void EnsureBuilt() {
  if (!Built) BuildMap();
}

}  // namespace

void ParseDriveMap(const std::string& Text, std::map<std::string, TDriveSource>& Out) {
  std::string entry;
  auto flush = [&]() {
    std::string e = Trim(entry);
    entry.clear();
    if (e.empty() || e[0] == '#') return;
    size_t eq = e.find('=');
    if (eq == std::string::npos) return;
    std::string key = DriveKey(Trim(e.substr(0, eq)));
    std::string path = Trim(e.substr(eq + 1));
    if (key.empty()) return;
    TDriveSource s;
    size_t comma = path.rfind(',');
    if (comma != std::string::npos) {
      std::string t = Trim(path.substr(comma + 1));
      for (auto& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      uint8_t type = t == "removable" ? DRIVE_REMOVABLE : t == "cdrom" ? DRIVE_CDROM : t == "fixed" ? DRIVE_FIXED : 0;
      if (type) {
        s.Type = type;
        path = Trim(path.substr(0, comma));
      }
    }
    if (path.empty()) return;
    s.Path = path;
    Out[key] = s;
  };
  for (char c : Text) {
    if (c == ';' || c == '\n') flush();
    else entry.push_back(c);
  }
  flush();
}

void MapDrive(const std::string& Drive, const std::string& Path, uint8_t Type) {
  std::string k = DriveKey(Drive);
  if (k.empty()) return;
  std::lock_guard<std::mutex> g(MapLock);
  TDriveSource s;
  s.Path = Path;
  s.Type = Type;
  ProgramMap[k] = s;
  Built = false;  // discovered devices may have to move to another letter
}

void MapDriveMemory(const std::string& Drive, std::shared_ptr<const std::vector<uint8_t>> Bytes,
                    uint8_t Type) {
  std::string k = DriveKey(Drive);
  if (k.empty()) return;
  std::lock_guard<std::mutex> g(MapLock);
  TDriveSource s;
  s.Memory = Bytes ? std::move(Bytes) : std::make_shared<const std::vector<uint8_t>>();
  s.Type = Type;
  ProgramMap[k] = s;
  Built = false;
}

void MapDriveDevice(const std::string& Drive, TDeviceFactory Factory, uint8_t Type) {
  std::string k = DriveKey(Drive);
  if (k.empty() || !Factory) return;
  std::lock_guard<std::mutex> g(MapLock);
  TDriveSource s;
  s.Factory = std::move(Factory);
  s.Type = Type;
  ProgramMap[k] = s;
  Built = false;
}

void MapDriveMemory(const std::string& Drive, std::vector<uint8_t> Bytes, uint8_t Type) {
  MapDriveMemory(Drive, std::make_shared<const std::vector<uint8_t>>(std::move(Bytes)), Type);
}

void UnmapDrive(const std::string& Drive) {
  std::lock_guard<std::mutex> g(MapLock);
  ProgramMap.erase(DriveKey(Drive));
  Built = false;
}

void ClearDriveMappings() {
  std::lock_guard<std::mutex> g(MapLock);
  ProgramMap.clear();
  Built = false;
}

void SetAutoDiscovery(bool On) {
  std::lock_guard<std::mutex> g(MapLock);
  Discovery = On;
  Built = false;
}

void SetBlockDeviceClassDir(const std::string& Dir) {
  std::lock_guard<std::mutex> g(MapLock);
  BlockClassDir = Dir.empty() ? "/sys/class/block" : Dir;
  Built = false;
}

void SetDriveEnvironment(bool On) {
  std::lock_guard<std::mutex> g(MapLock);
  UseEnvironment = On;
  Built = false;
}

void SetDriveMapFile(const std::string& Path) {
  std::lock_guard<std::mutex> g(MapLock);
  MapFile = Path;
  Built = false;
}

void UseMappedDrivesOnly() {
  std::lock_guard<std::mutex> g(MapLock);
  Discovery = false;
  UseEnvironment = false;
  MapFile.clear();
  ProgramMap.clear();
  Built = false;
}

void RefreshDriveMap() {
  std::lock_guard<std::mutex> g(MapLock);
  Built = false;
}

bool LookupDrive(const std::string& Drive, TDriveSource& Source) {
  std::string k = DriveKey(Drive);
  if (k.empty()) return false;
  std::lock_guard<std::mutex> g(MapLock);
  EnsureBuilt();
  auto b = BuiltMap.find(k);
  if (b == BuiltMap.end()) return false;
  Source = b->second;
  if (!Source.Memory && !Source.Factory && !Source.BlockDevice) Source.BlockDevice = IsBlockDevicePath(Source.Path);
  return true;
}

std::vector<std::string> MappedDrives() {
  std::lock_guard<std::mutex> g(MapLock);
  EnsureBuilt();
  std::vector<std::string> letters, digits;
  for (const auto& [k, v] : BuiltMap) (std::isdigit(static_cast<unsigned char>(k[0])) ? digits : letters).push_back(k);
  letters.insert(letters.end(), digits.begin(), digits.end());
  return letters;
}

// ---- Opening

namespace {

// The source itself: the image file, block device or bytes that a drive names.
std::unique_ptr<TBlockDevice> OpenWhole(const TDriveSource& S, int& Error) {
  Error = ERROR_SUCCESS;
  if (S.Factory) {
    auto dev = S.Factory();
    if (!dev) Error = ERROR_NOT_READY;
    return dev;
  }
  if (S.Memory || S.Path.empty()) return std::make_unique<TMemoryDevice>(S.Memory);
  auto dev = std::make_unique<TFileDevice>();
  bool removable = S.Type == DRIVE_REMOVABLE || S.Type == DRIVE_CDROM;
  if (S.BlockDevice && S.Type == 0) {
    uint8_t t = SysfsTypeOf(S.Path);
    removable = t == DRIVE_REMOVABLE || t == DRIVE_CDROM;
  }
  Error = dev->Open(S.Path, removable);
  if (Error != ERROR_SUCCESS) return nullptr;
  return dev;
}

// A partition: the stretch of its disk, cut where the disk ends now.
std::unique_ptr<TBlockDevice> OpenSource(const TDriveSource& S, int& Error) {
  std::unique_ptr<TBlockDevice> whole = OpenWhole(S, Error);
  if (!whole || !S.Part) return whole;
  const uint64_t length = whole->Length();
  const uint64_t offset = std::min(S.Offset, length);
  return std::make_unique<TWindowDevice>(std::move(whole), offset, std::min(S.Length, length - offset));
}

}  // namespace

std::unique_ptr<TBlockDevice> OpenDriveDevice(const std::string& Drive, int* Error) {
  int err = ERROR_SUCCESS;
  TDriveSource s;
  std::unique_ptr<TBlockDevice> dev;
  if (!LookupDrive(Drive, s)) err = ERROR_PATH_NOT_FOUND;
  else dev = OpenSource(s, err);
  if (Error) *Error = err;
  return dev;
}

// ---- Probing a volume's own structures

int FatBitsByClusters(uint64_t Clusters) { return Clusters < 4085 ? 12 : 16; }

namespace {


bool IsPow2(uint64_t v) { return v && !(v & (v - 1)); }
bool ValidSectorSize(uint32_t v) { return v == 512 || v == 1024 || v == 2048 || v == 4096; }

std::string TrimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

// Reads Length bytes at Offset; false when they lie beyond the device or cannot be read.
bool ReadBytes(TBlockDevice& D, uint64_t Offset, void* Buffer, size_t Length) {
  uint64_t len = D.Length();
  if (Offset > len || Length > len - Offset) {
    std::memset(Buffer, 0, Length);
    return false;
  }
  return D.ReadAt(Offset, Buffer, Length);
}

// Limits of the walks below: a hostile volume cannot make them read more than this.
constexpr uint64_t MaxRootDirBytes = 4u << 20;
constexpr uint64_t MaxCountBytes = 256ull << 20;  // FAT or $Bitmap read to count free space

// ---- FAT

struct TFatInfo {
  uint32_t BytesPerSector, SectorsPerCluster, Reserved, FatCount, RootEntries;
  uint64_t SectorsPerFat, TotalSectors, FirstDataSector, Clusters;  // Clusters: data clusters
  uint32_t RootCluster;
  bool Fat32;
  int FatBits;
};

bool ParseFat(const uint8_t* bs, uint64_t DeviceLength, TFatInfo& F) {
  if (!(bs[0] == 0xEB || bs[0] == 0xE9)) return false;
  F.BytesPerSector = GetLE16(bs + 0x0B);
  F.SectorsPerCluster = bs[0x0D];
  F.Reserved = GetLE16(bs + 0x0E);
  F.FatCount = bs[0x10];
  F.RootEntries = GetLE16(bs + 0x11);
  const uint8_t media = bs[0x15];
  if (!ValidSectorSize(F.BytesPerSector) || !IsPow2(F.SectorsPerCluster) || F.Reserved == 0 ||
      F.FatCount == 0 || (media != 0xF0 && media < 0xF8))
    return false;
  uint32_t fat16 = GetLE16(bs + 0x16);
  F.Fat32 = fat16 == 0;
  F.SectorsPerFat = F.Fat32 ? GetLE32(bs + 0x24) : fat16;
  if (F.SectorsPerFat == 0) return false;
  F.TotalSectors = GetLE16(bs + 0x13) ? GetLE16(bs + 0x13) : GetLE32(bs + 0x20);
  const uint64_t rootSectors = F.Fat32 ? 0 : (uint64_t(F.RootEntries) * 32 + F.BytesPerSector - 1) / F.BytesPerSector;
  F.FirstDataSector = F.Reserved + uint64_t(F.FatCount) * F.SectorsPerFat + rootSectors;
  if (F.TotalSectors <= F.FirstDataSector) return false;
  // A volume cannot hold more than its device: the cluster count is cut to what the device holds.
  const uint64_t deviceSectors = DeviceLength / F.BytesPerSector;
  const uint64_t sectors = std::min(F.TotalSectors, deviceSectors);
  F.Clusters = sectors > F.FirstDataSector ? (sectors - F.FirstDataSector) / F.SectorsPerCluster : 0;
  F.RootCluster = F.Fat32 ? GetLE32(bs + 0x2C) : 0;
  // FAT12 or FAT16 by the count of clusters the boot sector defines (not the part of it the
  // device holds).
  F.FatBits = F.Fat32 ? 32 : FatBitsByClusters((F.TotalSectors - F.FirstDataSector) / F.SectorsPerCluster);
  // The FAT must have room for every cluster.
  uint64_t fatBytes = F.SectorsPerFat * F.BytesPerSector;
  if ((F.Clusters + 2) * F.FatBits / 8 > fatBytes + 1) F.Clusters = fatBytes * 8 / F.FatBits - 2;
  return true;
}

// FAT entry n out of a FAT held in memory.
uint32_t FatEntry(const std::vector<uint8_t>& Fat, int Bits, uint64_t n) {
  if (Bits == 32) {
    uint64_t o = n * 4;
    return o + 4 <= Fat.size() ? GetLE32(&Fat[o]) & 0x0FFFFFFF : 0x0FFFFFFF;
  }
  if (Bits == 16) {
    uint64_t o = n * 2;
    return o + 2 <= Fat.size() ? GetLE16(&Fat[o]) : 0xFFFF;
  }
  uint64_t o = n + n / 2;
  if (o + 2 > Fat.size()) return 0xFFF;
  uint16_t v = GetLE16(&Fat[o]);
  return n & 1 ? v >> 4 : v & 0xFFF;
}

std::string FatLabelFromRoot(TBlockDevice& D, const TFatInfo& F) {
  const uint64_t bps = F.BytesPerSector;
  std::vector<uint8_t> buf;
  auto scan = [&](const std::vector<uint8_t>& b, bool& end) -> std::string {
    for (size_t o = 0; o + 32 <= b.size(); o += 32) {
      const uint8_t* e = &b[o];
      if (e[0] == 0) {
        end = true;
        return {};
      }
      if (e[0] == 0xE5 || e[11] == 0x0F || !(e[11] & 0x08)) continue;
      std::string name(reinterpret_cast<const char*>(e), 11);
      if (static_cast<uint8_t>(name[0]) == 0x05) name[0] = static_cast<char>(0xE5);
      return TrimRight(name);
    }
    return {};
  };
  bool end = false;
  if (!F.Fat32) {
    uint64_t bytes = std::min<uint64_t>(uint64_t(F.RootEntries) * 32, MaxRootDirBytes);
    uint64_t off = (F.Reserved + uint64_t(F.FatCount) * F.SectorsPerFat) * bps;
    if (!bytes || off > D.Length() || bytes > D.Length() - off) return {};
    buf.resize(bytes);
    if (!ReadBytes(D, off, buf.data(), buf.size())) return {};
    return scan(buf, end);
  }
  // FAT32: follow the root's cluster chain through the first FAT.
  const uint64_t clusterBytes = bps * F.SectorsPerCluster;
  buf.resize(clusterBytes);
  uint32_t c = F.RootCluster;
  for (uint64_t walked = 0; walked < MaxRootDirBytes; walked += clusterBytes) {
    if (c < 2 || c >= F.Clusters + 2) return {};
    uint64_t off = (F.FirstDataSector + uint64_t(c - 2) * F.SectorsPerCluster) * bps;
    if (!ReadBytes(D, off, buf.data(), buf.size())) return {};
    std::string l = scan(buf, end);
    if (!l.empty() || end) return l;
    uint64_t fo = F.Reserved * bps + uint64_t(c) * 4;
    uint8_t e[4];
    if (!ReadBytes(D, fo, e, 4)) return {};
    c = GetLE32(e) & 0x0FFFFFFF;
  }
  return {};
}

bool ProbeFat(TBlockDevice& D, const uint8_t* bs, TVolumeInformation& Info, int64_t* Total, int64_t* Free) {
  TFatInfo F{};
  if (!ParseFat(bs, D.Length(), F)) return false;
  Info.FileSystemName = F.Fat32 ? "FAT32" : "FAT";
  const uint8_t* ext = bs + (F.Fat32 ? 0x40 : 0x24);  // the extended boot record
  std::string bpbLabel;
  if (ext[2] == 0x29 || ext[2] == 0x28) Info.Serial = GetLE32(ext + 3);
  if (ext[2] == 0x29) bpbLabel = TrimRight(std::string(reinterpret_cast<const char*>(ext + 7), 11));
  std::string label = FatLabelFromRoot(D, F);
  if (label.empty() && bpbLabel != "NO NAME") label = bpbLabel;
  Info.VolumeLabel = label;
  const uint64_t clusterBytes = uint64_t(F.BytesPerSector) * F.SectorsPerCluster;
  if (Total) *Total = static_cast<int64_t>(F.Clusters * clusterBytes);
  if (Free) {
    *Free = -1;
    uint64_t fatBytes = std::min<uint64_t>((F.Clusters + 2) * F.FatBits / 8 + 2, F.SectorsPerFat * F.BytesPerSector);
    const uint64_t fatStart = uint64_t(F.Reserved) * F.BytesPerSector;
    if (fatBytes <= MaxCountBytes && fatStart + fatBytes <= D.Length()) {
      std::vector<uint8_t> fat(static_cast<size_t>(fatBytes));
      if (ReadBytes(D, uint64_t(F.Reserved) * F.BytesPerSector, fat.data(), fat.size())) {
        uint64_t freeCount = 0;
        for (uint64_t n = 2; n < F.Clusters + 2; ++n)
          if (FatEntry(fat, F.FatBits, n) == 0) ++freeCount;
        *Free = static_cast<int64_t>(freeCount * clusterBytes);
      }
    }
  }
  return true;
}

// ---- NTFS

struct TNtfsInfo {
  uint64_t BytesPerSector, ClusterBytes, TotalSectors, MftCluster, RecordBytes;
};

bool ParseNtfs(const uint8_t* bs, TNtfsInfo& N) {
  if (std::memcmp(bs + 3, "NTFS    ", 8) != 0) return false;
  N.BytesPerSector = GetLE16(bs + 0x0B);
  if (!ValidSectorSize(static_cast<uint32_t>(N.BytesPerSector))) return false;
  int8_t spc = static_cast<int8_t>(bs[0x0D]);
  uint64_t sectors = spc > 0 ? uint64_t(spc) : spc < 0 && spc >= -20 ? (uint64_t(1) << -spc) : 0;
  if (!IsPow2(sectors)) return false;
  N.ClusterBytes = sectors * N.BytesPerSector;
  if (N.ClusterBytes > (2u << 20)) return false;
  N.TotalSectors = GetLE64(bs + 0x28);
  N.MftCluster = GetLE64(bs + 0x30);
  int8_t rec = static_cast<int8_t>(bs[0x40]);
  N.RecordBytes = rec > 0 ? uint64_t(rec) * N.ClusterBytes : rec < 0 && rec >= -20 ? (uint64_t(1) << -rec) : 0;
  if (N.RecordBytes < 256 || N.RecordBytes > 65536 || !IsPow2(N.RecordBytes)) return false;
  if (N.TotalSectors == 0 || N.TotalSectors > (UINT64_MAX / 4096)) return false;
  return true;
}

// Reads MFT record Index with its update sequence applied; false when it is not sound.
bool ReadMftRecord(TBlockDevice& D, const TNtfsInfo& N, uint64_t Index, std::vector<uint8_t>& Rec) {
  Rec.assign(static_cast<size_t>(N.RecordBytes), 0);
  if (N.MftCluster > UINT64_MAX / N.ClusterBytes) return false;
  uint64_t off = N.MftCluster * N.ClusterBytes + Index * N.RecordBytes;
  if (off < N.MftCluster * N.ClusterBytes) return false;
  if (!ReadBytes(D, off, Rec.data(), Rec.size())) return false;
  if (std::memcmp(Rec.data(), "FILE", 4) != 0) return false;
  uint16_t usaOff = GetLE16(&Rec[4]), usaCount = GetLE16(&Rec[6]);
  if (usaCount < 1 || usaOff + uint64_t(usaCount) * 2 > Rec.size()) return false;
  if (uint64_t(usaCount - 1) * 512 > Rec.size()) return false;
  for (uint16_t i = 1; i < usaCount; ++i) {
    size_t end = size_t(i) * 512 - 2;
    if (Rec[end] != Rec[usaOff] || Rec[end + 1] != Rec[usaOff + 1]) return false;
    Rec[end] = Rec[usaOff + i * 2];
    Rec[end + 1] = Rec[usaOff + i * 2 + 1];
  }
  return true;
}

// The first unnamed attribute of Type in a record; offset of its header, or 0.
size_t FindAttribute(const std::vector<uint8_t>& Rec, uint32_t Type) {
  if (Rec.size() < 0x18) return 0;
  size_t o = GetLE16(&Rec[0x14]);
  for (int guard = 0; guard < 256 && o + 16 <= Rec.size(); ++guard) {
    uint32_t t = GetLE32(&Rec[o]);
    if (t == 0xFFFFFFFF) return 0;
    uint32_t len = GetLE32(&Rec[o + 4]);
    if (len < 16 || o + len > Rec.size()) return 0;
    if (t == Type && Rec[o + 9] == 0) return o;
    o += len;
  }
  return 0;
}

std::string NtfsLabel(TBlockDevice& D, const TNtfsInfo& N) {
  std::vector<uint8_t> rec;
  if (!ReadMftRecord(D, N, 3, rec)) return {};
  size_t a = FindAttribute(rec, 0x60);
  if (!a || rec[a + 8] != 0 || a + 0x18 > rec.size()) return {};
  uint32_t attrLen = GetLE32(&rec[a + 4]);
  uint32_t vlen = GetLE32(&rec[a + 0x10]);
  uint16_t voff = GetLE16(&rec[a + 0x14]);
  if (uint64_t(voff) + vlen > attrLen || vlen > 512) return {};
  std::u16string name;
  for (uint32_t i = 0; i + 1 < vlen; i += 2) name.push_back(static_cast<char16_t>(GetLE16(&rec[a + voff + i])));
  return WideToAnsi(name);
}

// Clear bits of $Bitmap (record 6) among the first Clusters bits; -1 when it cannot be read.
int64_t NtfsFreeClusters(TBlockDevice& D, const TNtfsInfo& N, uint64_t Clusters) {
  std::vector<uint8_t> rec;
  if (!ReadMftRecord(D, N, 6, rec)) return -1;
  size_t a = FindAttribute(rec, 0x80);
  if (!a) return -1;
  uint32_t attrLen = GetLE32(&rec[a + 4]);
  uint64_t want = (Clusters + 7) / 8;
  if (want > MaxCountBytes) return -1;
  std::vector<uint8_t> bits;
  if (rec[a + 8] == 0) {  // resident
    if (attrLen < 0x18) return -1;  // too short for the value's length and offset
    uint32_t vlen = GetLE32(&rec[a + 0x10]);
    uint16_t voff = GetLE16(&rec[a + 0x14]);
    if (uint64_t(voff) + vlen > attrLen) return -1;
    bits.assign(rec.begin() + a + voff, rec.begin() + a + voff + vlen);
  } else {
    if (attrLen < 0x40) return -1;
    size_t p = a + GetLE16(&rec[a + 0x20]), end = a + attrLen;
    int64_t lcn = 0;
    for (int guard = 0; guard < 4096 && p < end && rec[p] != 0 && bits.size() < want; ++guard) {
      uint8_t h = rec[p];
      unsigned ln = h & 0x0F, lo = h >> 4;
      if (ln == 0 || ln > 8 || lo > 8 || p + 1 + ln + lo > end) return -1;
      uint64_t count = 0;
      for (unsigned i = 0; i < ln; ++i) count |= uint64_t(rec[p + 1 + i]) << (8 * i);
      int64_t delta = 0;
      if (lo) {
        uint64_t v = 0;
        for (unsigned i = 0; i < lo; ++i) v |= uint64_t(rec[p + 1 + ln + i]) << (8 * i);
        if (lo < 8 && (v >> (8 * lo - 1)) & 1) v |= ~uint64_t(0) << (8 * lo);
        delta = static_cast<int64_t>(v);
      }
      p += 1 + ln + lo;
      uint64_t bytes = std::min<uint64_t>(count * N.ClusterBytes, want - bits.size());
      if (count > want) bytes = want - bits.size();
      size_t at = bits.size();
      bits.resize(at + static_cast<size_t>(bytes), 0);
      if (lo == 0) continue;  // sparse: reads as zeros
      lcn += delta;
      if (lcn < 0 || uint64_t(lcn) > UINT64_MAX / N.ClusterBytes) return -1;
      if (!ReadBytes(D, uint64_t(lcn) * N.ClusterBytes, bits.data() + at, static_cast<size_t>(bytes))) return -1;
    }
  }
  if (bits.size() < want) return -1;
  uint64_t used = 0;
  for (uint64_t i = 0; i < Clusters / 8; ++i) used += static_cast<uint64_t>(__builtin_popcount(bits[i]));
  for (uint64_t i = Clusters / 8 * 8; i < Clusters; ++i) used += (bits[i / 8] >> (i % 8)) & 1;
  return static_cast<int64_t>(Clusters - used);
}

bool ProbeNtfs(TBlockDevice& D, const uint8_t* bs, TVolumeInformation& Info, int64_t* Total, int64_t* Free) {
  TNtfsInfo N{};
  if (!ParseNtfs(bs, N)) return false;
  Info.FileSystemName = "NTFS";
  Info.Serial = GetLE32(bs + 0x48);
  Info.VolumeLabel = NtfsLabel(D, N);
  uint64_t clusters = std::min(N.TotalSectors, D.Length() / N.BytesPerSector) * N.BytesPerSector / N.ClusterBytes;
  if (Total) *Total = static_cast<int64_t>(clusters * N.ClusterBytes);
  if (Free) {
    int64_t f = NtfsFreeClusters(D, N, clusters);
    *Free = f < 0 ? -1 : static_cast<int64_t>(uint64_t(f) * N.ClusterBytes);
  }
  return true;
}

// ---- ISO 9660, UDF, exFAT

// The serial the system gives a CD: the bytes of the primary volume descriptor summed column by
// column in four 8-bit sums, most significant first.
uint32_t IsoSerial(const uint8_t* Pvd) {
  uint8_t sum[4] = {0, 0, 0, 0};
  for (int i = 0; i < 2048; i += 4)
    for (int k = 0; k < 4; ++k) sum[k] = static_cast<uint8_t>(sum[k] + Pvd[i + k]);
  return (uint32_t(sum[0]) << 24) | (uint32_t(sum[1]) << 16) | (uint32_t(sum[2]) << 8) | sum[3];
}

bool ProbeOptical(TBlockDevice& D, TVolumeInformation& Info, int64_t* Total, int64_t* Free) {
  std::vector<uint8_t> vd(2048);
  if (!ReadBytes(D, 32768, vd.data(), vd.size())) return false;
  if (vd[0] == 1 && std::memcmp(&vd[1], "CD001", 5) == 0) {
    Info.FileSystemName = "CDFS";
    Info.VolumeLabel = TrimRight(std::string(reinterpret_cast<const char*>(&vd[40]), 32));
    Info.Serial = IsoSerial(vd.data());
    if (Total) *Total = static_cast<int64_t>(uint64_t(GetLE32(&vd[80])) * 2048);
    if (Free) *Free = 0;
    return true;
  }
  // UDF: a volume recognition sequence of BEA01, NSR02/NSR03, TEA01 from block 16.
  for (int b = 0; b < 8; ++b) {
    if (b && !ReadBytes(D, 32768 + uint64_t(b) * 2048, vd.data(), vd.size())) return false;
    if (std::memcmp(&vd[1], "NSR02", 5) == 0 || std::memcmp(&vd[1], "NSR03", 5) == 0) {
      Info.FileSystemName = "UDF";
      if (Total) *Total = static_cast<int64_t>(D.Length());
      if (Free) *Free = 0;
      return true;
    }
    if (std::memcmp(&vd[1], "BEA01", 5) != 0 && std::memcmp(&vd[1], "CD001", 5) != 0 &&
        std::memcmp(&vd[1], "CDW02", 5) != 0)
      break;
  }
  return false;
}

bool ProbeExFat(TBlockDevice& D, const uint8_t* bs, TVolumeInformation& Info, int64_t* Total, int64_t* Free) {
  if (std::memcmp(bs + 3, "EXFAT   ", 8) != 0) return false;
  Info.FileSystemName = "EXFAT";
  Info.Serial = GetLE32(bs + 0x64);
  if (Total) *Total = static_cast<int64_t>(D.Length());
  if (Free) *Free = -1;
  return true;
}

// Whether the source's first sector is the boot sector of a volume that ProbeVolume recognises,
// or the source holds a CD's volume: such a source is one volume, even where its first sector
// could also be read as a partition table (a boot sector ends in 55 AA too).
bool HoldsVolume(TBlockDevice& D) {
  uint8_t bs[512];
  if (ReadBytes(D, 0, bs, sizeof bs)) {
    TNtfsInfo ntfs{};
    TFatInfo fat{};
    if (ParseNtfs(bs, ntfs) || std::memcmp(bs + 3, "EXFAT   ", 8) == 0 || ParseFat(bs, D.Length(), fat))
      return true;
  }
  TVolumeInformation info;
  return ProbeOptical(D, info, nullptr, nullptr);
}

// The partition table of a whole disk opened as a device (its length and sector size its own).
bool ReadDeviceTable(TBlockDevice& Device, std::vector<TPartitionSpan>& Partitions) {
  const TDiskSectorReader read = [&Device](uint64_t Sector, uint32_t Count, void* Buffer) {
    return Device.ReadAt(Sector * 512, Buffer, static_cast<size_t>(Count) * 512);
  };
  return ReadPartitionTable(read, static_cast<int64_t>(Device.Length() / 512), Device.SectorSize(), Partitions);
}

// The partitions of a whole disk that become drive letters, in the table's order (drives.h): none
// when the source cannot be read, holds a volume of its own or no partition table.
std::vector<TPartitionSpan> DiskPartitions(const TDriveSource& Source) {
  int error;
  std::unique_ptr<TBlockDevice> disk = OpenSource(Source, error);
  std::vector<TPartitionSpan> table, out;
  if (!disk) return out;
  // A few sectors at scattered places: nothing is read ahead of them.
  disk->Advise(rpScattered);
  if (HoldsVolume(*disk) || !ReadDeviceTable(*disk, table)) return out;
  // The partitions taken, by first sector, with their ends: they never overlap one another.
  std::map<int64_t, int64_t> taken;
  for (const TPartitionSpan& p : table) {
    if (p.First == 0) continue;  // it holds the table itself
    const auto after = taken.lower_bound(p.First + p.Count);
    if (after != taken.begin() && std::prev(after)->second > p.First) continue;
    taken.emplace(p.First, p.First + p.Count);
    out.push_back(p);
    if (out.size() == 26) break;  // more than there are letters
  }
  return out;
}

}  // namespace

int ProbeVolume(TBlockDevice& Device, TVolumeInformation& Info, int64_t* Total, int64_t* Free) {
  Info = TVolumeInformation{};
  if (Total) *Total = 0;
  if (Free) *Free = -1;
  uint8_t bs[512];
  bool haveBoot = ReadBytes(Device, 0, bs, sizeof bs);
  if (haveBoot) {
    if (ProbeNtfs(Device, bs, Info, Total, Free)) return ERROR_SUCCESS;
    if (ProbeExFat(Device, bs, Info, Total, Free)) return ERROR_SUCCESS;
    if (ProbeFat(Device, bs, Info, Total, Free)) return ERROR_SUCCESS;
  }
  Info = TVolumeInformation{};
  if (ProbeOptical(Device, Info, Total, Free)) return ERROR_SUCCESS;
  Info = TVolumeInformation{};
  return ERROR_UNRECOGNIZED_VOLUME;
}

int GetVolumeInformation(const std::string& Drive, TVolumeInformation& Info) {
  Info = TVolumeInformation{};
  std::string k = DriveKey(Drive);
  if (IsDigitDrive(k)) return ERROR_FILE_NOT_FOUND;
  TDriveSource s;
  if (k.empty() || !LookupDrive(k, s)) return ERROR_PATH_NOT_FOUND;
  int err;
  auto dev = OpenSource(s, err);
  if (!dev) return err == ERROR_ACCESS_DENIED ? ERROR_SUCCESS : ERROR_NOT_READY;
  return ProbeVolume(*dev, Info);
}

uint8_t GetDriveType(const std::string& Drive) {
  TDriveSource s;
  if (!LookupDrive(Drive, s)) return DRIVE_NO_ROOT_DIR;
  if (s.Type) return s.Type;
  if (s.BlockDevice) {
    uint8_t t = SysfsTypeOf(s.Path);
    if (t) return t;
  }
  // An image: a CD-ROM when it holds an ISO 9660 or a UDF volume.
  int err;
  auto dev = OpenSource(s, err);
  TVolumeInformation info;
  if (dev && ProbeOptical(*dev, info, nullptr, nullptr)) return DRIVE_CDROM;
  return DRIVE_FIXED;
}

bool GetDiskFreeSpace(const std::string& Drive, int64_t& Total, int64_t& Free) {
  Total = Free = 0;
  std::string k = DriveKey(Drive);
  TDriveSource s;
  if (k.empty() || IsDigitDrive(k) || !LookupDrive(k, s)) return false;
  int err;
  auto dev = OpenSource(s, err);
  if (!dev) return false;
  TVolumeInformation info;
  int64_t total = 0, free = -1;
  if (ProbeVolume(*dev, info, &total, &free) != ERROR_SUCCESS) return false;
  Total = total;
  Free = free < 0 ? 0 : free;  // free space that cannot be counted reads as none
  return true;
}

bool GetDiskGeometry(const TBlockDevice& Device, TDiskGeometry& Geometry) {
  Geometry.BytesPerSector = Device.SectorSize();
  if (Geometry.BytesPerSector == 0) return false;
  Geometry.MediaType = Device.MediaType();
  Geometry.TracksPerCylinder = 255;
  Geometry.SectorsPerTrack = 63;
  Geometry.Cylinders = static_cast<int64_t>(Device.Length() / (uint64_t(255) * 63 * Geometry.BytesPerSector));
  return true;
}

bool GetPartitionLength(const TBlockDevice& Device, int64_t& Length) {
  Length = static_cast<int64_t>(Device.Length());
  return true;
}
