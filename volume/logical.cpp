#include "volume/logical.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/bytes.h"
#include "platform/drives.h"
#include "volume/backgroundread.h"
#include "volume/host.h"
#include "volume/utils.h"

namespace {

constexpr uint32_t Unit = 512;                    // every sector number here counts 512 bytes
// A long read goes to the device in pieces of 128 KiB: one that fails is read again a sector at
// a time, so each of its unreadable sectors is asked for once more and no more.
constexpr uint32_t ChunkSectors = 256;
constexpr int32_t MaxCacheSectors = 4096;
constexpr const char* SupportAddress = "support@quorvane.example";
constexpr const char* NoAccessText = "Unable to read/write to disk - Administrator rights may be required.";


bool IsPow2(uint64_t v) { return v && !(v & (v - 1)); }
bool ValidSectorSize(uint32_t v) { return v == 512 || v == 1024 || v == 2048 || v == 4096; }

std::string Upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string TrimBlanks(const std::string& s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// A size field of an NTFS boot sector: a positive count of clusters, or a negative power of two
// of bytes (0xF6 = -10: 1024 bytes). 0 when neither.
uint64_t NtfsRecordBytes(const uint8_t* Field, uint64_t ClusterBytes) {
  int8_t low = static_cast<int8_t>(Field[0]);
  if (low < 0) return low >= -31 ? uint64_t(1) << -low : 0;
  return uint64_t(GetLE32(Field)) * ClusterBytes;
}

// The opened source read through the disk's own reads, for the count of its free space: what a
// failing medium could not give is learnt there once, as by any other read of the disk.
class TDiskReads : public TBlockDevice {
public:
  TDiskReads(TLogicalDisk& Disk, uint64_t Bytes) : Disk(Disk), Bytes(Bytes) {}
  bool ReadAt(uint64_t Offset, void* Buffer, size_t Length) override {
    if (Length == 0) return true;
    if (Offset > Bytes || Length > Bytes - Offset) {
      std::memset(Buffer, 0, Length);
      return false;
    }
    const uint64_t first = Offset / Unit, end = (Offset + Length + Unit - 1) / Unit;
    if (end - first > UINT32_MAX) return false;
    const auto count = static_cast<uint32_t>(end - first);
    if (Offset % Unit == 0 && Length % Unit == 0) return Disk.ReadSectorsDirect(first, count, Buffer);
    std::vector<uint8_t> sectors(size_t(count) * Unit);
    const bool read = Disk.ReadSectorsDirect(first, count, sectors.data());
    std::memcpy(Buffer, sectors.data() + Offset % Unit, Length);
    return read;
  }
  uint64_t Length() const override { return Bytes; }

private:
  TLogicalDisk& Disk;
  uint64_t Bytes;
};
}  // namespace

std::string HexByte(uint8_t Value) {
  static const char digits[] = "0123456789ABCDEF";
  return {digits[Value >> 4], digits[Value & 15]};
}

std::string HexWord(uint16_t Value) {
  return HexByte(static_cast<uint8_t>(Value >> 8)) + HexByte(static_cast<uint8_t>(Value));
}

std::string HexLongWord(uint32_t Value) {
  return HexWord(static_cast<uint16_t>(Value >> 16)) + HexWord(static_cast<uint16_t>(Value));
}

std::string FormatSerial(uint32_t Serial) {
  std::string h = HexLongWord(Serial);
  return h.substr(0, 4) + "-" + h.substr(4);
}

TLogicalDisk::TLogicalDisk() {
  AccessMode = GetOSVersionClass();
  if (AccessMode == 1 || AccessMode == 2) {
    // The Windows 9x disk services live in a device this platform does not have.
    Host().MessageBox("Error loading \"VWIN32\"", "Error", MB_ICONWARNING);
    std::exit(1);
  }
  AllocateCache();
  Open("C:");
}

TLogicalDisk::~TLogicalDisk() = default;

void TLogicalDisk::SetReadPattern(TReadPattern NewPattern) {
  Pattern = NewPattern;
  // A failing medium stays read as one.
  if (Device) Device->Advise(Failing ? rpFailing : Pattern);
}

TReadPatternScope::TReadPatternScope(TLogicalDisk& Disk, TReadPattern Pattern)
    : Disk(Disk), Before(Disk.ReadPattern()) {
  if (Pattern != Before) Disk.SetReadPattern(Pattern);
}

TReadPatternScope::~TReadPatternScope() {
  if (Disk.ReadPattern() != Before) Disk.SetReadPattern(Before);
}

int64_t TLogicalDisk::LastUnit(bool Sectors) const {
  if (Sectors) return TotalSectors - 1;
  const bool fat = FileSystemType == fsFAT12 || FileSystemType == fsFAT16 || FileSystemType == fsFAT32;
  return fat ? TotalClusters : TotalClusters - 1;
}

int64_t TLogicalDisk::DeviceSectors() const {
  return Device ? static_cast<int64_t>(Device->Length() / Unit) : 0;
}

std::vector<std::pair<uint64_t, uint64_t>> TLogicalDisk::UnwrittenSectors(size_t Max) const {
  std::vector<std::pair<uint64_t, uint64_t>> runs;
  if (!Device) return runs;
  // Only sectors wholly inside a hole.
  for (const auto& [first, end] : Device->Holes(Max)) {
    const uint64_t from = first / Unit + (first % Unit != 0), to = end / Unit;
    if (from < to) runs.emplace_back(from, to);
  }
  return runs;
}

bool TLogicalDisk::IsPhysicalDrive() const {
  return FileSystemType == fsOther && !Drive.empty() && std::isdigit(static_cast<unsigned char>(Drive[0]));
}

bool TLogicalDisk::AllocateCache() {
  CacheFirstSector = PreviousFirstSector = UINT64_MAX;
  Cache.clear();
  Cache.shrink_to_fit();
  PreviousCache.clear();
  PreviousCache.shrink_to_fit();
  if (CacheSectors <= 0) CacheSectors = 32;
  if (CacheSectors > MaxCacheSectors) CacheSectors = MaxCacheSectors;
  try {
    Cache.resize(static_cast<size_t>(CacheSectors) * (BytesPerSector ? BytesPerSector : Unit));
    PreviousCache.resize(Cache.size());
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool TLogicalDisk::OpenVolume(const std::string& Name) {
  if (AccessMode != 3) return false;
  Device.reset();
  Device = OpenDriveDevice(Name);
  if (Device && Pattern != rpNormal) Device->Advise(Pattern);
  return Device != nullptr;
}

bool TLogicalDisk::OpenPhysicalDrive(const std::string& Number) { return OpenVolume(Number); }

void TLogicalDisk::SetIdentity(const std::string& DriveName, const TVolumeInformation& Info) {
  DriveLetter = DriveName[0];
  Drive = DriveName;
  Serial = Info.Serial;
  SerialText = FormatSerial(Serial);
  VolumeLabel = Info.VolumeLabel;
  FileSystemName = TrimBlanks(Upper(Info.FileSystemName));
}

void TLogicalDisk::Forget() {
  DriveType = dtUnknown;
  FileSystemType = fsNone;
  // Nothing of the drive opened before may serve the next one: not its handle, not its geometry,
  // not what was learnt of its medium.
  Device.reset();
  CacheFirstSector = PreviousFirstSector = UINT64_MAX;
  Unreadable.clear();
  Failing = ShortReads = Stopped = false;
  ClearGeometry();
}

bool TLogicalDisk::OpenPart(const std::string& DriveName, uint64_t FirstSector, uint64_t Sectors) {
  const bool keepCache = CacheEnabled;
  CacheEnabled = false;
  Forget();
  const auto finish = [&](bool Opened) {
    if (!Opened) Forget();
    AllocateCache();
    CacheEnabled = keepCache;
    return Opened;
  };
  const std::string name = Upper(DriveName);
  if (AccessMode != 3 || name.size() != 1 || !std::isdigit(static_cast<unsigned char>(name[0]))) return finish(false);
  std::unique_ptr<TBlockDevice> whole = OpenDriveDevice(name);
  // The stretch must lie on the drive; a partition that runs past its end is cut there.
  const uint64_t length = whole ? whole->Length() : 0;
  if (!whole || Sectors == 0 || FirstSector >= length / Unit) return finish(false);
  const uint64_t bytes = std::min(Sectors, length / Unit - FirstSector) * Unit;
  Device = std::make_unique<TWindowDevice>(std::move(whole), FirstSector * Unit, bytes);
  if (Pattern != rpNormal) Device->Advise(Pattern);
  TVolumeInformation info;
  // The free space is not counted: it would read the whole table or bitmap once more.
  int64_t total = 0;
  if (ProbeVolume(*Device, info, &total) != ERROR_SUCCESS) return finish(false);
  SetIdentity(name, info);
  DriveType = dtFixed;
  DiskSize = total;
  DiskFree = 0;
  const bool sound = RecogniseVolume() == grOk;
  const bool known = FileSystemType == fsFAT12 || FileSystemType == fsFAT16 ||
                     FileSystemType == fsFAT32 || FileSystemType == fsNTFS;
  return finish(sound && known);
}

void TLogicalDisk::ClearGeometry() {
  SectorsPerCluster = 0;
  SectorsPerFAT = 0;
  FATCount = 0;
  TotalSectors = 0;
  TotalClusters = 0;
  ReservedSectors = 0;
  FirstDataSector = 0;
  BytesPerCluster = 0;
  DriveNumber = 0;
  MFTStartCluster = 0;
  MFTMirrorCluster = 0;
  IndexRecordSize = 0;
  MFTRecordSize = 0;
  RootCluster = 0;
  RootSector = 0;
  RootEntryCount = 0;
  FirstCluster = 0;
  BytesPerSector = Unit;
  NativeBytesPerSector = Unit;
}

void TLogicalDisk::SetRawGeometry(int64_t Sectors) {
  ClearGeometry();
  FileSystemType = fsOther;
  SectorsPerCluster = 1;
  BytesPerCluster = Unit;
  MFTRecordSize = 1024;
  IndexRecordSize = 4096;
  TotalSectors = Sectors < 0 ? 0 : Sectors;
  TotalClusters = TotalSectors;
  if (Device) NativeBytesPerSector = Device->SectorSize();
}

TLogicalDisk::TGeometryResult TLogicalDisk::DeriveGeometry(const uint8_t* Boot) {
  const uint32_t bps = GetLE16(Boot + 0x0B);
  const uint32_t spcByte = Boot[0x0D];
  const uint32_t reserved = GetLE16(Boot + 0x0E);
  const int64_t deviceSectors = DeviceSectors();
  ClearGeometry();

  switch (FileSystemType) {
    case fsFAT12:
    case fsFAT16:
    case fsFAT32: {
      const bool fat32 = FileSystemType == fsFAT32;
      if (bps == 0 || spcByte == 0) return grZeroDivisor;
      const uint32_t fats = Boot[0x10];
      const uint32_t rootEntries = fat32 ? 0 : GetLE16(Boot + 0x11);
      const uint64_t spf = fat32 ? GetLE32(Boot + 0x24) : GetLE16(Boot + 0x16);
      const uint64_t total = GetLE16(Boot + 0x13) ? GetLE16(Boot + 0x13) : GetLE32(Boot + 0x20);
      if (!ValidSectorSize(bps) || !IsPow2(spcByte) || fats == 0 || spf == 0) return grInvalid;
      const uint64_t f = bps / Unit;
      const uint64_t rootStart = reserved + spf * fats;
      const uint64_t firstData = rootStart + (uint64_t(rootEntries) * 32 + bps - 1) / bps;
      uint64_t sectors = total * f;
      if (deviceSectors > 0 && sectors > uint64_t(deviceSectors)) sectors = uint64_t(deviceSectors);
      if (firstData * f >= sectors || spf * f > UINT32_MAX) return grInvalid;
      NativeBytesPerSector = bps;
      BytesPerSector = Unit;
      SectorsPerCluster = spcByte * f;
      SectorsPerFAT = static_cast<uint32_t>(spf * f);
      FATCount = static_cast<uint8_t>(fats);
      ReservedSectors = static_cast<uint32_t>(reserved * f);
      TotalSectors = static_cast<int64_t>(sectors);
      FirstDataSector = firstData * f;
      TotalClusters = static_cast<int64_t>((sectors - FirstDataSector) / SectorsPerCluster + 1);
      BytesPerCluster = spcByte * bps;
      FirstCluster = 2;
      if (fat32) {
        RootCluster = GetLE32(Boot + 0x2C);
        DriveNumber = Boot[0x40];
        if (RootCluster < 2 || RootCluster > uint64_t(TotalClusters)) return grInvalid;
        RootSector = FirstDataSector + uint64_t(RootCluster - 2) * SectorsPerCluster;
      } else {
        // FAT12 or FAT16 by the count of data clusters the boot sector defines.
        FileSystemType = FatBitsByClusters((total - firstData) / spcByte) == 12 ? fsFAT12 : fsFAT16;
        RootEntryCount = static_cast<uint16_t>(rootEntries);
        DriveNumber = Boot[0x24];
        RootCluster = 1;
        RootSector = rootStart * f;
      }
      return grOk;
    }
    case fsNTFS: {
      if (bps == 0 || spcByte == 0) return grZeroDivisor;
      // Clusters above 64 KiB are written as a negative power of two.
      const int8_t spcSigned = static_cast<int8_t>(spcByte);
      const uint64_t spc = spcSigned > 0 ? spcByte : spcSigned >= -20 ? uint64_t(1) << -spcSigned : 0;
      if (!ValidSectorSize(bps) || !IsPow2(spc)) return grInvalid;
      const uint64_t f = bps / Unit;
      const uint64_t clusterBytes = spc * bps;
      if (clusterBytes > (2u << 20)) return grInvalid;
      const uint64_t total = GetLE64(Boot + 0x28);
      if (total == 0 || total > uint64_t(INT64_MAX) / 8) return grInvalid;
      uint64_t sectors = total * f;
      if (deviceSectors > 0 && sectors > uint64_t(deviceSectors)) sectors = uint64_t(deviceSectors);
      const uint64_t mft = GetLE64(Boot + 0x30);
      const uint64_t recordBytes = NtfsRecordBytes(Boot + 0x40, clusterBytes);
      if (!IsPow2(recordBytes) || recordBytes < 256 || recordBytes > 65536) return grInvalid;
      if (mft >= sectors / (spc * f)) return grInvalid;  // the MFT lies outside the volume
      NativeBytesPerSector = bps;
      BytesPerSector = Unit;
      SectorsPerCluster = static_cast<uint32_t>(spc * f);
      ReservedSectors = static_cast<uint32_t>(reserved * f);
      TotalSectors = static_cast<int64_t>(sectors);
      MFTStartCluster = static_cast<int64_t>(mft);
      const uint64_t mirror = GetLE64(Boot + 0x38);
      MFTMirrorCluster = mirror < sectors / (spc * f) ? static_cast<int64_t>(mirror) : 0;
      BytesPerCluster = static_cast<uint32_t>(clusterBytes);
      MFTRecordSize = static_cast<uint32_t>(recordBytes);
      TotalClusters = TotalSectors / SectorsPerCluster;
      IndexRecordSize = static_cast<int64_t>(std::min<uint64_t>(NtfsRecordBytes(Boot + 0x44, clusterBytes), UINT32_MAX));
      FirstCluster = 0;
      return grOk;
    }
    case fsCD: {
      uint8_t pvd[Unit];
      const bool read = ReadSectorsDirect(64, 1, pvd);
      const uint64_t blocks = read ? GetLE32(pvd + 0x50) : 0;
      int64_t sectors = blocks ? static_cast<int64_t>(blocks * 4) : deviceSectors;
      if (deviceSectors > 0 && sectors > deviceSectors) sectors = deviceSectors;
      BytesPerSector = Unit;
      NativeBytesPerSector = Device ? Device->SectorSize() : Unit;
      ReservedSectors = 64;
      TotalSectors = sectors;
      SectorsPerCluster = 4;
      BytesPerCluster = 2048;
      TotalClusters = sectors / 4;
      FirstCluster = 16;
      return grOk;
    }
    default:
      // Another file system: its sectors are read raw.
      SetRawGeometry(deviceSectors);
      return grOk;
  }
}

TLogicalDisk::TGeometryResult TLogicalDisk::RecogniseVolume() {
  BytesPerSector = Unit;
  uint8_t boot[Unit];
  if (!ReadSectorsDirect(0, 1, boot)) {
    FileSystemType = fsNone;
    return grUnreadable;
  }

  FileSystemType = fsOther;
  if (FileSystemName == "NTFS") {
    FileSystemType = fsNTFS;
  } else if (FileSystemName == "FAT32") {
    FileSystemType = fsFAT32;
  } else if (FileSystemName == "CDFS" || FileSystemName == "FS_UDF" || FileSystemName == "UDF") {
    // The platform names a UDF volume "UDF"; "FS_UDF" is kept for what else may say it.
    FileSystemType = fsCD;
  } else if (FileSystemName == "FAT") {
    // FAT12 or FAT16: the geometry tells which by the volume's count of clusters. The type
    // label at 0x36 is only informative (a boot record with signature 0x28 has none, some
    // formatters leave it blank), so it is not asked.
    FileSystemType = fsFAT16;
  }
  return DeriveGeometry(boot);
}

void TLogicalDisk::Open(const std::string& DriveName) {
  std::string name = Upper(DriveName);
  if (name.size() == 1 && !std::isdigit(static_cast<unsigned char>(name[0]))) name += ':';
  const bool digit = !name.empty() && std::isdigit(static_cast<unsigned char>(name[0]));

  const bool keepCache = CacheEnabled;
  CacheEnabled = false;
  Forget();

  auto finish = [&]() {
    if (BytesPerSector == 0) BytesPerSector = Unit;
    AllocateCache();
    CacheEnabled = keepCache;
  };

  TVolumeInformation info;
  const int error = name.empty() ? ERROR_PATH_NOT_FOUND : GetVolumeInformation(name, info);
  if (error == ERROR_SUCCESS) {
    SetIdentity(name, info);
    FileSystemType = fsNone;

    DriveType = GetDriveType(name);
    const bool known = DriveType == dtRemovable || DriveType == dtFixed || DriveType == dtCDROM;
    if (known) CacheSectors = 32;
    // The volume is opened before its free space is counted: a device keeps in the system's
    // cache what was read of it only while it is open, so the reader then finds the table the
    // count read there instead of reading it from the medium again.
    const bool opened = known && OpenVolume(name);
    if (opened) {
      // Counted through this disk's own reads.
      TDiskReads reads(*this, Device->Length());
      TVolumeInformation counted;
      int64_t free = -1;
      if (ProbeVolume(reads, counted, &DiskSize, &free) != ERROR_SUCCESS) DiskSize = free = 0;
      DiskFree = free < 0 ? 0 : free;
    } else {
      GetDiskFreeSpace(name, DiskSize, DiskFree);
    }
    if (known && !opened) {
      if (AccessMode == 3) Host().MessageBox(NoAccessText, "", MB_OK);
      finish();
      return;
    }

    switch (RecogniseVolume()) {
      case grOk: break;
      case grUnreadable: break;
      case grZeroDivisor:
        Host().MessageBox(std::string("Please contact Quorvane Support at ") + SupportAddress + ": Err 9", "",
                          MB_OK);
        SetRawGeometry(DeviceSectors());
        break;
      case grInvalid:
        Host().Log(1, "Drive " + Drive + ": the boot sector does not describe a sound volume; it is read raw.");
        SetRawGeometry(DeviceSectors());
        break;
    }
    finish();
    return;
  }

  // The volume query failed: only an unrecognised volume or a physical drive goes on, raw.
  if (!(error == ERROR_UNRECOGNIZED_VOLUME || (error == ERROR_FILE_NOT_FOUND && digit))) {
    finish();
    return;
  }
  const bool opened = digit ? OpenPhysicalDrive(name) : OpenVolume(name);
  TDiskGeometry geometry;
  if (!opened || !GetDiskGeometry(*Device, geometry)) {
    FileSystemType = fsNone;
    finish();
    return;
  }
  int64_t sectors = DeviceSectors();
  if (geometry.MediaType == 12) {
    int64_t length = 0;
    if (GetPartitionLength(*Device, length) && length >= 0) sectors = length / Unit;
  }
  DriveLetter = name[0];
  Drive = name;
  Serial = 0;
  SerialText.clear();
  VolumeLabel = digit ? "Physical" : "RAW";
  FileSystemName.clear();
  SetRawGeometry(sectors);
  DriveType = dtFixed;
  DiskSize = DiskFree = TotalSectors * Unit;
  finish();
}

uint64_t TLogicalDisk::UnreadableCount(uint64_t First, uint64_t Count) const {
  if (Unreadable.empty() || Count == 0) return 0;
  const uint64_t end = First > UINT64_MAX - Count ? UINT64_MAX : First + Count;
  uint64_t n = 0;
  for (auto it = Unreadable.lower_bound(First); it != Unreadable.end() && *it < end; ++it) ++n;
  return n;
}

std::vector<uint64_t> TLogicalDisk::UnreadableSectors(uint64_t First, uint64_t Count, size_t Max) const {
  std::vector<uint64_t> out;
  if (Unreadable.empty() || Count == 0) return out;
  const uint64_t end = First > UINT64_MAX - Count ? UINT64_MAX : First + Count;
  for (auto it = Unreadable.lower_bound(First); it != Unreadable.end() && *it < end && out.size() < Max; ++it)
    out.push_back(*it);
  return out;
}

bool TLogicalDisk::ReadSectors(uint64_t Sector, uint32_t Count, void* Buffer) {
  auto* out = static_cast<uint8_t*>(Buffer);
  const uint64_t window = static_cast<uint64_t>(CacheSectors);
  Stopped = false;
  if (Count == 0) return false;
  // A read asked for while one of this disk is waited for (by a handler of the window) leaves the
  // cache to the read under way.
  const bool cacheUsable = CacheEnabled && Waits == 0 && window > 0 && Cache.size() >= window * Unit &&
                           Sector <= uint64_t(INT64_MAX) && static_cast<int64_t>(Sector) <= TotalSectors - 34;
  if (!cacheUsable) return ReadSectorsDirect(Sector, Count, Buffer);
  if (CacheFirstSector == UINT64_MAX) {
    if (window > Count) return FillWindow(Sector, Count, out);
    return ReadSectorsDirect(Sector, Count, Buffer);
  }
  if (Count > window) return ReadSectorsDirect(Sector, Count, Buffer);
  const auto holds = [&](uint64_t First) {
    return First != UINT64_MAX && First <= Sector && Sector + Count <= First + window && Sector != 0;
  };
  if (!holds(CacheFirstSector) && holds(PreviousFirstSector) && PreviousCache.size() == Cache.size()) {
    // The window before holds it: it becomes the current one again.
    std::swap(Cache, PreviousCache);
    std::swap(CacheFirstSector, PreviousFirstSector);
  }
  if (holds(CacheFirstSector)) {
    std::memcpy(out, Cache.data() + (Sector - CacheFirstSector) * Unit, size_t(Count) * Unit);
    // The window holds zeros where its medium could not be read.
    return Unreadable.empty() || UnreadableCount(Sector, Count) == 0;
  }
  return FillWindow(Sector, Count, out);
}

bool TLogicalDisk::FillWindow(uint64_t Sector, uint32_t Count, uint8_t* Buffer) {
  const uint32_t window = static_cast<uint32_t>(CacheSectors);
  // The current window is kept as the previous one; the new one is read in its place.
  if (PreviousCache.size() == Cache.size() && CacheFirstSector != UINT64_MAX) {
    std::swap(Cache, PreviousCache);
    PreviousFirstSector = CacheFirstSector;
    CacheFirstSector = UINT64_MAX;
  }
  if (AccessMode != 3) {
    if (!ReadSectorsDirect(Sector, window, Cache.data())) return ReadSectorsDirect(Sector, Count, Buffer);
    CacheFirstSector = Sector;
    std::memcpy(Buffer, Cache.data(), size_t(Count) * Unit);
    return true;
  }
  const TReadOutcome read = ReadFromDevice(Sector, window, Cache.data());
  std::memcpy(Buffer, Cache.data(), size_t(Count) * Unit);
  if (read == roStopped) {
    // What a stopped read left unread is nothing the window may serve later.
    Stopped = true;
    return false;
  }
  // Every sector of the window that could be read is in it; those that could not are known.
  CacheFirstSector = Sector;
  return read == roRead || UnreadableCount(Sector, Count) == 0;
}

bool TLogicalDisk::ReadSectorsDirect(uint64_t Sector, uint32_t Count, void* Buffer) {
  auto* out = static_cast<uint8_t*>(Buffer);
  Stopped = false;
  switch (AccessMode) {
    case 3: {
      const TReadOutcome read = ReadFromDevice(Sector, Count, out);
      Stopped = read == roStopped;
      return read == roRead;
    }
    case 2: return ReadWin9xService(6, Sector, Count, out);
    case 1: return ReadWin9xService(2, Sector, Count, out);
    default:
      Host().MessageBox("Unable to read sector from this operating system.", "", MB_OK);
      return false;
  }
}

bool TLogicalDisk::ReadWin9xService(uint32_t, uint64_t, uint32_t Count, uint8_t* Buffer) {
  // The absolute-disk-read services of Windows 9x do not exist here: the call reports failure.
  std::memset(Buffer, 0, size_t(Count) * Unit);
  return false;
}

TLogicalDisk::TReadOutcome TLogicalDisk::ReadFromDevice(uint64_t Sector, uint32_t Count, uint8_t* Buffer) {
  if (Count == 0) return roUnreadable;
  if (!Device || Sector > UINT64_MAX / Unit - Count) {
    std::memset(Buffer, 0, size_t(Count) * Unit);
    return roUnreadable;
  }
  const uint64_t end = Sector + Count;
  // Sectors that begin past the end of the source hold nothing (they are not its faults).
  const uint64_t onDevice = (Device->Length() + Unit - 1) / Unit;
  TReadOutcome result = roRead;
  for (uint64_t s = Sector; s < end;) {
    uint8_t* p = Buffer + size_t(s - Sector) * Unit;
    if (s >= onDevice) {
      std::memset(p, 0, size_t(end - s) * Unit);
      return roUnreadable;
    }
    // A sector known to be unreadable is not asked for again.
    const auto bad = Unreadable.lower_bound(s);
    if (bad != Unreadable.end() && *bad == s) {
      std::memset(p, 0, Unit);
      result = roUnreadable;
      ++s;
      continue;
    }
    // The stretch up to the next one, in pieces the device takes.
    const uint64_t stretchEnd = std::min({end, onDevice, bad == Unreadable.end() ? end : *bad});
    const uint32_t n =
        static_cast<uint32_t>(std::min<uint64_t>(stretchEnd - s, Failing ? PieceSectors : ChunkSectors));
    uint32_t got = 0;
    bool told = false;
    if (!MediumRead(s, n, p, got, &told)) {
      std::memset(p + size_t(got) * Unit, 0, size_t(end - s - got) * Unit);
      return roStopped;
    }
    if (got >= n) {
      s += n;
      continue;
    }
    // The piece failed at sector s + got.
    if (!Failing) Device->Advise(rpFailing);
    Failing = true;
    if (told) ShortReads = true;
    s += got;
    p += size_t(got) * Unit;
    if (ShortReads) {
      // The source stops a read at the sector it cannot read: this one.
      Unreadable.insert(s);
      std::memset(p, 0, Unit);
      result = roUnreadable;
      ++s;
      continue;
    }
    const TReadOutcome found = FindUnreadable(s, n - got, p);
    if (found == roStopped) {
      std::memset(p + size_t(n - got) * Unit, 0, size_t(end - s - (n - got)) * Unit);
      return roStopped;
    }
    if (found == roUnreadable) result = roUnreadable;
    s += n - got;
  }
  return result;
}

TLogicalDisk::TReadOutcome TLogicalDisk::FindUnreadable(uint64_t Sector, uint32_t Count, uint8_t* Buffer) {
  TReadOutcome result = roRead;
  for (uint32_t at = 0; at < Count;) {
    const uint32_t n = std::min(Count - at, PieceSectors);
    uint8_t* p = Buffer + size_t(at) * Unit;
    uint32_t got = 0;
    // A piece longer than the device is asked for at a time (none of this disk's) is read
    // again in small ones first: most of them read.
    if (Count > ChunkSectors) {
      if (!Host().ReadsWanted() || !MediumRead(Sector + at, n, p, got)) {
        std::memset(p, 0, size_t(Count - at) * Unit);
        return roStopped;
      }
      if (got >= n) {
        at += n;
        continue;
      }
    }
    // The sectors of a failed piece, each on its own.
    for (uint32_t i = got; i < n; ++i) {
      uint8_t* q = p + size_t(i) * Unit;
      uint32_t one = 0;
      if (!Host().ReadsWanted() || !MediumRead(Sector + at + i, 1, q, one)) {
        std::memset(q, 0, size_t(Count - at - i) * Unit);
        return roStopped;
      }
      if (one == 0) {
        Unreadable.insert(Sector + at + i);
        std::memset(q, 0, Unit);
        result = roUnreadable;
      }
    }
    at += n;
  }
  return result;
}

bool TLogicalDisk::MediumRead(uint64_t Sector, uint32_t Count, uint8_t* Buffer, uint32_t& Got, bool* Told) {
  const size_t bytes = size_t(Count) * Unit;
  const uint64_t offset = Sector * Unit;
  THostSink& host = Host();
  if (Told) *Told = false;
  // Read where it is asked for: without a window to serve, and for a read asked for while
  // another of this disk is waited for (it comes from a handler of the window).
  if (!host.WaitsForReads() || Waits > 0) {
    const size_t got = Device->ReadPrefix(offset, Buffer, bytes);
    Got = static_cast<uint32_t>(got / Unit);
    if (Told) *Told = got > 0 && got < bytes;
    return true;
  }
  // What the system holds is read at once.
  const int64_t cached = Device->ReadCached(offset, Buffer, bytes);
  if (cached >= 0 && static_cast<size_t>(cached) >= bytes) {
    Got = Count;
    return true;
  }
  const size_t have = cached > 0 ? static_cast<size_t>(cached) / Unit * Unit : 0;
  Got = static_cast<uint32_t>(have / Unit);
  if (!host.ReadsWanted()) return false;
  // The rest on the reader's thread, while the window is served. A read given up before may
  // still keep the medium busy there: this one does not wait behind it, it gets a thread of its
  // own.
  if (!Reader || !Reader->Idle()) Reader = std::make_unique<TBackgroundReader>();
  const std::shared_ptr<TBackgroundRead> read = Reader->Start(Device, offset + have, bytes - have);
  ++Waits;
  ReadWaitStarted();
  bool given = false;
  while (!Reader->Wait(*read, WaitSliceMs)) {
    PumpMessagesNow();
    if (!host.ReadsWanted()) {
      given = true;
      break;
    }
  }
  if (!given) {
    std::memcpy(Buffer + have, read->Bytes.data(), bytes - have);
    Got = static_cast<uint32_t>((have + read->Got) / Unit);
    if (Told) *Told = read->Got > 0 && read->Got < bytes - have;
    // Many short reads serve the window too.
    PumpMessages();
  }
  ReadWaitEnded();
  --Waits;
  return !given;
}
