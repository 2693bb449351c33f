// One drive letter or physical drive opened for raw reading in 512-byte sectors: recognition of
// its file system from the boot sector, the geometry the readers need, and a 32-sector cache.
//
// All sector numbers and counts of this class are in 512-byte units. A volume whose boot sector
// declares larger sectors (1024, 2048, 4096) is normalised at Open: the sector-valued fields are
// scaled to 512-byte units and SectorsPerCluster grows by the same factor, so every reader above
// works in one unit. The platform drive layer (platform/drives.h) supplies the bytes.
#pragma once

#include <cstdint>
#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

class TBackgroundReader;
class TBlockDevice;
struct TVolumeInformation;
enum TReadPattern : uint8_t;  // platform/drives.h

// File-system codes.
enum : uint8_t {
  fsNone = 0, fsFAT12 = 1, fsFAT16 = 2, fsFAT32 = 3, fsNTFS = 4, fsCD = 5, fsOther = 10,
};

// Drive types.
enum : uint8_t { dtUnknown = 0, dtRemovable = 2, dtFixed = 3, dtCDROM = 5 };

class TLogicalDisk {
public:
  TLogicalDisk();
  ~TLogicalDisk();
  TLogicalDisk(const TLogicalDisk&) = delete;
  TLogicalDisk& operator=(const TLogicalDisk&) = delete;

  // Opens "C", "C:" (any case) or a physical drive "0".."9" and fills every field for it.
  void Open(const std::string& DriveName);
  // Reads Count sectors from Sector into Buffer (Count x BytesPerSector bytes) through the cache.
  // True only when every byte was read; otherwise every sector that could be read is in Buffer
  // and the others are zeros (UnreadableSectors names them, unless the read was stopped).
  bool ReadSectors(uint64_t Sector, uint32_t Count, void* Buffer);
  // The same without the cache.
  //
  // A read of the medium that fails is split so that only the sectors that cannot be read are
  // lost: a source that stops a read at its first unreadable sector tells which one it is; of
  // any other the failed piece (at most 256 sectors) is read again a sector at a time, so that
  // each unreadable sector is asked for once more. A sector found unreadable is remembered while
  // the drive is open and never asked for again, and once a read has failed the drive is read in
  // pieces of PieceSectors: a failing medium is not asked for a long stretch around each of its
  // bad sectors, and the good sectors around one are read again in few reads.
  bool ReadSectorsDirect(uint64_t Sector, uint32_t Count, void* Buffer);
  // The last read was given up unfinished because its work was stopped (THostSink::ReadsWanted):
  // what it did not read is zero and not known to be unreadable.
  bool ReadWasStopped() const { return Stopped; }
  // How many of the Count sectors from First the medium could not give since the drive was
  // opened, and the first Max of them.
  uint64_t UnreadableCount(uint64_t First, uint64_t Count) const;
  std::vector<uint64_t> UnreadableSectors(uint64_t First, uint64_t Count, size_t Max = SIZE_MAX) const;
  uint64_t UnreadableTotal() const { return Unreadable.size(); }
  // Sectors read at a time once a read of the drive has failed.
  static constexpr uint32_t PieceSectors = 32;
  // Milliseconds between two services of the window while a read is waited for.
  static constexpr int WaitSliceMs = 50;
  bool IsPhysicalDrive() const;
  bool AllocateCache();
  bool OpenVolume(const std::string& Name);
  bool OpenPhysicalDrive(const std::string& Number);
  // Opens the Sectors sectors of physical drive DriveName ("0".."9") from FirstSector on as a
  // volume of their own (a partition of the drive): its file system recognised from its boot
  // sector as a drive letter's is, sector 0 its first sector. True when it holds a FAT12, FAT16,
  // FAT32 or NTFS volume whose geometry is sound; nothing is asked of the user either way.
  bool OpenPart(const std::string& DriveName, uint64_t FirstSector, uint64_t Sectors);

  // Fields, as the readers and the search use them.
  char DriveLetter = 'C';
  std::string Drive = "C:";
  uint64_t CacheFirstSector = UINT64_MAX;  // all ones: cache empty
  bool CacheEnabled = true;
  uint8_t AccessMode = 3;
  std::string SerialText;
  uint32_t Serial = 0;
  std::string VolumeLabel;
  uint8_t FileSystemType = fsNone;
  std::string FileSystemName;
  uint8_t DriveType = dtUnknown;
  int64_t DiskSize = 0;
  int64_t DiskFree = 0;
  uint16_t BytesPerSector = 512;
  uint32_t SectorsPerCluster = 0;
  uint32_t SectorsPerFAT = 0;
  uint8_t FATCount = 0;
  int64_t TotalSectors = 0;
  int64_t TotalClusters = 0;  // FAT: the highest cluster number; others: the count (LastUnit)
  uint32_t ReservedSectors = 0;
  uint64_t FirstDataSector = 0;
  uint32_t BytesPerCluster = 0;
  uint8_t DriveNumber = 0;
  int64_t MFTStartCluster = 0;
  int64_t MFTMirrorCluster = 0;  // NTFS: first cluster of $MFTMirr, the copy of the MFT's first records
  int64_t IndexRecordSize = 0;
  uint32_t MFTRecordSize = 0;
  uint32_t RootCluster = 0;
  uint64_t RootSector = 0;
  uint16_t RootEntryCount = 0;
  int32_t CacheSectors = 32;
  int32_t FirstCluster = 0;
  // Bytes per sector the volume's boot sector declared before normalisation (512 when none).
  uint32_t NativeBytesPerSector = 512;

  // Tells the source how the reads from now on will go: the system then reads ahead of them
  // only as far as they need. It holds for a source opened later too, until set again.
  void SetReadPattern(TReadPattern NewPattern);
  TReadPattern ReadPattern() const { return Pattern; }

  // The highest number a unit of the volume has: sectors run from 0 to TotalSectors - 1;
  // clusters of a FAT volume from 2 to TotalClusters (there the highest cluster number), those
  // of the others from 0 (a CD's from 16) to TotalClusters - 1 (there the count of clusters).
  int64_t LastUnit(bool Sectors) const;

  // Sectors of the opened source in 512-byte units (0 when nothing is open).
  int64_t DeviceSectors() const;
  // Runs [first, end) of sectors the source knows were never written (they read as zeros: the
  // holes of a sparse image file), in order, at most Max; none when it cannot tell.
  std::vector<std::pair<uint64_t, uint64_t>> UnwrittenSectors(size_t Max) const;

private:
  std::shared_ptr<TBlockDevice> Device;  // the open source (the "handle"); null when none
  TReadPattern Pattern{};                 // how it is read (rpNormal until set)
  std::vector<uint8_t> Cache;
  // The window used before the current one: a reader that alternates between two places (the
  // MFT and the data of the files it lists) keeps both read ahead.
  std::vector<uint8_t> PreviousCache;
  uint64_t PreviousFirstSector = UINT64_MAX;

  // How the boot sector's numbers came out.
  enum TGeometryResult { grOk, grInvalid, grZeroDivisor, grUnreadable };
  TGeometryResult DeriveGeometry(const uint8_t* Boot);
  // Reads the boot sector of the opened source and fills the type and geometry for
  // FileSystemName; grUnreadable (type fsNone) when the boot sector cannot be read.
  TGeometryResult RecogniseVolume();
  void ClearGeometry();
  // Drops the drive opened before: its handle, type, geometry and cache window.
  void Forget();
  // Takes the drive's name (not empty) and what the volume query told of it: serial, label and
  // file-system name.
  void SetIdentity(const std::string& DriveName, const TVolumeInformation& Info);
  // Geometry of a volume read as raw 512-byte sectors (FileSystemType 10).
  void SetRawGeometry(int64_t Sectors);
  // Fills the cache window at Sector and copies Count sectors from it. A window with sectors
  // that cannot be read keeps the others; one whose read was stopped is dropped.
  bool FillWindow(uint64_t Sector, uint32_t Count, uint8_t* Buffer);
  // How a read of the medium ended.
  enum TReadOutcome { roRead, roUnreadable, roStopped };
  // The read path of access mode 3, with the splitting of failed pieces.
  TReadOutcome ReadFromDevice(uint64_t Sector, uint32_t Count, uint8_t* Buffer);
  // The sectors of a failed piece that cannot be read, found by reading them on their own.
  TReadOutcome FindUnreadable(uint64_t Sector, uint32_t Count, uint8_t* Buffer);
  // One read of the medium: Got receives the sectors read from Sector on before the first that
  // could not be (Count when all were); Told, whether the source itself said where its read
  // stopped. Made on the background reader while the window is served when the host waits for
  // reads and the system does not hold the bytes; false when it was given up (the work stopped).
  bool MediumRead(uint64_t Sector, uint32_t Count, uint8_t* Buffer, uint32_t& Got, bool* Told = nullptr);
  bool ReadWin9xService(uint32_t Function, uint64_t Sector, uint32_t Count, uint8_t* Buffer);

  // Sectors the medium could not give since the drive was opened.
  std::set<uint64_t> Unreadable;
  bool Failing = false;     // a read of the drive has failed
  bool ShortReads = false;  // the source stops a failing read at its first unreadable sector
  bool Stopped = false;     // the last read was given up
  int Waits = 0;            // reads of this disk being waited for
  std::unique_ptr<TBackgroundReader> Reader;
};

// Sets the read pattern of a disk while it lives; the one before comes back when it ends.
class TReadPatternScope {
public:
  TReadPatternScope(TLogicalDisk& Disk, TReadPattern Pattern);
  ~TReadPatternScope();
  TReadPatternScope(const TReadPatternScope&) = delete;
  TReadPatternScope& operator=(const TReadPatternScope&) = delete;

private:
  TLogicalDisk& Disk;
  TReadPattern Before;
};

// "1234-ABCD" for a serial number.
std::string FormatSerial(uint32_t Serial);

std::string HexByte(uint8_t Value);
std::string HexWord(uint16_t Value);
std::string HexLongWord(uint32_t Value);
