// Our stand-in for the system's drives: drive letters A-Z and physical drives 0-9, each backed
// by a disk-image file, a Linux block device or (for tests and fuzzing) bytes in memory. Every
// source is opened read-only; nothing here ever writes to a drive.
//
// Where a drive comes from, strongest first:
//   1. the program's own map (MapDrive / MapDriveMemory: tests, fuzzers);
//   2. the environment variable SALVADEX_DRIVES, "E=/path/img;0=/path/disk.img", each path
//      optionally followed by ",removable", ",cdrom" or ",fixed";
//   3. the map file (SetDriveMapFile), one "LETTER=PATH[,type]" a line, '#' starts a comment;
//   4. automatic discovery from /sys/class/block: partitions, CD-ROM drives and other volumes
//      take the free letters from C upward, whole disks the free numbers 0-9.
// A source that a mapping (1 to 3) names is a whole disk when its first sector holds a partition
// table (a master boot record with the logical partitions of an extended one, a GUID table behind
// a protective record) and not the boot sector of a volume the probe below recognises (nor a CD's
// volume). As a system does with a disk it attaches, the disk is a physical drive and each of its
// partitions a drive letter of its own, read from the partition's first byte and never past its
// end. Mapped to a number, the disk is that physical drive; mapped to a letter, the letter goes to
// its first partition and the disk takes the lowest free number. Its other partitions take the
// free letters after that letter (from C for a disk mapped to a number), then the free ones from C;
// letters and numbers a mapping names are never taken. Partitions go in the table's order; one
// that holds the disk's first sector or overlaps one taken before it gets no letter (its bytes
// stay the physical drive's). A discovered partition of a disk so mapped is not listed again.
// Drive names are "C", "C:", "C:\" (any case) or a digit "0".."9".
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Errors as the volume query reports them.
enum : int {
  ERROR_SUCCESS = 0,
  ERROR_FILE_NOT_FOUND = 2,
  ERROR_PATH_NOT_FOUND = 3,
  ERROR_ACCESS_DENIED = 5,
  ERROR_NOT_READY = 21,
  ERROR_UNRECOGNIZED_VOLUME = 1005,
};

// How a source is going to be read, so that the system reads ahead of the reads to fit them
// (on a device, what it reads ahead is read from the medium whether it is wanted or not).
enum TReadPattern : uint8_t {
  rpNormal = 0,      // the system's own guess, from the reads it sees
  rpScattered = 1,   // pieces at scattered places: nothing past what each read asks
  rpSequential = 2,  // long stretches in order: further ahead than the guess
  // A failing medium: every read asks the medium for what it names and no more, past the
  // system's cache where the source can (a disk whose cache reads whole pages and ahead of them
  // would ask for an unreadable sector again with every read near it).
  rpFailing = 3,
};

// One opened source of bytes.
class TBlockDevice {
public:
  virtual ~TBlockDevice() = default;
  // Tells the source how it is going to be read from now on; one that reads nothing ahead
  // ignores it.
  virtual void Advise(TReadPattern /*Pattern*/) {}
  // Reads exactly Length bytes at Offset; false when any byte could not be read (the bytes
  // that could not be read are zero in Buffer).
  virtual bool ReadAt(uint64_t Offset, void* Buffer, size_t Length) = 0;
  // Reads as ReadAt does and answers how many bytes from Offset on were read before the first
  // that could not be (Length when all were). A source that cannot tell answers 0 for any read
  // that failed.
  virtual size_t ReadPrefix(uint64_t Offset, void* Buffer, size_t Length) {
    return ReadAt(Offset, Buffer, Length) ? Length : 0;
  }
  // Reads what the system holds already of the Length bytes at Offset, without waiting for the
  // medium: the bytes read from Offset on (what follows is left as it is), or -1 for a source
  // that cannot read without waiting (every read of it may take as long as the medium takes).
  virtual int64_t ReadCached(uint64_t /*Offset*/, void* /*Buffer*/, size_t /*Length*/) { return -1; }
  // Length in bytes.
  virtual uint64_t Length() const = 0;
  // The device's sector size (512 for images).
  virtual uint32_t SectorSize() const { return 512; }
  // 12 fixed media, 11 removable media.
  virtual uint32_t MediaType() const { return 12; }
  // Stretches [first, end) of bytes that were never written and read as zeros (the holes of a
  // sparse image file), in order, at most Max of them; none for a source that cannot tell.
  virtual std::vector<std::pair<uint64_t, uint64_t>> Holes(size_t /*Max*/) const { return {}; }
};

// Bytes in memory standing in for a drive. Several devices may share one copy of the bytes.
class TMemoryDevice : public TBlockDevice {
public:
  explicit TMemoryDevice(std::vector<uint8_t> Bytes)
      : Data(std::make_shared<const std::vector<uint8_t>>(std::move(Bytes))) {}
  explicit TMemoryDevice(std::shared_ptr<const std::vector<uint8_t>> Bytes)
      : Data(Bytes ? std::move(Bytes) : std::make_shared<const std::vector<uint8_t>>()) {}
  bool ReadAt(uint64_t Offset, void* Buffer, size_t Length) override;
  // Bytes in memory never keep a reader waiting.
  int64_t ReadCached(uint64_t Offset, void* Buffer, size_t Length) override {
    return ReadAt(Offset, Buffer, Length) ? static_cast<int64_t>(Length) : -1;
  }
  uint64_t Length() const override { return Data->size(); }

private:
  std::shared_ptr<const std::vector<uint8_t>> Data;
};

// An image file or a block device, opened O_RDONLY.
class TFileDevice : public TBlockDevice {
public:
  ~TFileDevice() override;
  // 0 on success, else an ERROR_ code (ERROR_ACCESS_DENIED when the user may not read it).
  int Open(const std::string& Path, bool Removable);
  bool ReadAt(uint64_t Offset, void* Buffer, size_t Length) override;
  // A read that meets an unreadable sector ends there: what came before it is told.
  size_t ReadPrefix(uint64_t Offset, void* Buffer, size_t Length) override;
  // The pages the system's cache holds (a read that does not wait for the medium).
  int64_t ReadCached(uint64_t Offset, void* Buffer, size_t Length) override;
  // Passed on to the system's read-ahead for the open file (posix_fadvise).
  void Advise(TReadPattern Pattern) override;
  uint64_t Length() const override { return Bytes; }
  uint32_t SectorSize() const override { return Sector; }
  uint32_t MediaType() const override { return Media; }
  // Asked of the file system (SEEK_HOLE and SEEK_DATA) for an image file; a block device has none.
  std::vector<std::pair<uint64_t, uint64_t>> Holes(size_t Max) const override;

private:
  int Fd = -1;
  bool Regular = false;
  uint64_t Bytes = 0;
  uint32_t Sector = 512;
  uint32_t Media = 12;
  bool NoWaitRefused = false;  // the file system takes no read that must not wait
  // A block device read past the system's cache (rpFailing): the device opened again for direct
  // reads; -1 while not.
  std::atomic<int> DirectFd{-1};
  bool Block = false;
  std::string Opened;  // the path it was opened by
  // Reads Length bytes at Offset with DirectFd; false when the device does not take such a read
  // (its alignment), Got then 0.
  bool ReadDirect(uint64_t Offset, uint8_t* Buffer, size_t Length, size_t& Got);
};

// A stretch of another source read as a source of its own (a partition of a whole disk): byte 0
// is byte Offset of the whole, and nothing past its Length is ever read.
class TWindowDevice : public TBlockDevice {
public:
  TWindowDevice(std::unique_ptr<TBlockDevice> Whole, uint64_t Offset, uint64_t Length)
      : Whole(std::move(Whole)), Offset(Offset), Bytes(Length) {}
  bool ReadAt(uint64_t At, void* Buffer, size_t Length) override;
  size_t ReadPrefix(uint64_t At, void* Buffer, size_t Length) override;
  int64_t ReadCached(uint64_t At, void* Buffer, size_t Length) override;
  void Advise(TReadPattern Pattern) override { Whole->Advise(Pattern); }
  uint64_t Length() const override { return Bytes; }
  uint32_t SectorSize() const override { return Whole->SectorSize(); }
  uint32_t MediaType() const override { return Whole->MediaType(); }
  // The whole source's holes that reach into the stretch, cut to it.
  std::vector<std::pair<uint64_t, uint64_t>> Holes(size_t Max) const override;

private:
  std::unique_ptr<TBlockDevice> Whole;
  uint64_t Offset, Bytes;
};

// ---- The drive map

// Drive types, as the drive-type query answers them.
enum : uint8_t {
  DRIVE_UNKNOWN = 0, DRIVE_NO_ROOT_DIR = 1, DRIVE_REMOVABLE = 2, DRIVE_FIXED = 3, DRIVE_CDROM = 5,
};

// Makes a fresh device each time a drive is opened (tests and fuzzers).
using TDeviceFactory = std::function<std::unique_ptr<TBlockDevice>()>;

// What backs one drive.
struct TDriveSource {
  std::string Path;                                    // image file or block device
  std::shared_ptr<const std::vector<uint8_t>> Memory;  // or bytes in memory
  TDeviceFactory Factory;                              // or a device of the program's own
  uint8_t Type = 0;       // DRIVE_REMOVABLE, DRIVE_FIXED, DRIVE_CDROM; 0: decided from the source
  bool BlockDevice = false;
  // A partition of a whole disk: Length bytes of the source from byte Offset on.
  bool Part = false;
  uint64_t Offset = 0;
  uint64_t Length = 0;
};

// Maps a drive to an image file or block device (Type 0: decided from the source).
void MapDrive(const std::string& Drive, const std::string& Path, uint8_t Type = 0);
// Maps a drive to bytes in memory.
void MapDriveMemory(const std::string& Drive, std::vector<uint8_t> Bytes, uint8_t Type = 0);
void MapDriveMemory(const std::string& Drive, std::shared_ptr<const std::vector<uint8_t>> Bytes,
                    uint8_t Type = 0);
// Maps a drive to devices that Factory makes.
void MapDriveDevice(const std::string& Drive, TDeviceFactory Factory, uint8_t Type = 0);
// Removes a mapping made by MapDrive / MapDriveMemory.
void UnmapDrive(const std::string& Drive);
// Removes every mapping made by MapDrive / MapDriveMemory.
void ClearDriveMappings();
// Switches the discovery of the machine's block devices on (the default) or off. Tests and
// fuzzers switch it off so that they never see the machine's disks.
void SetAutoDiscovery(bool On);
// Where discovery lists the block devices ("/sys/class/block"; tests point it at a tree of
// their own; empty restores the default).
void SetBlockDeviceClassDir(const std::string& Dir);
// Switches the SALVADEX_DRIVES variable on (the default) or off.
void SetDriveEnvironment(bool On);
// The map file; empty (the default) for none.
void SetDriveMapFile(const std::string& Path);
// Only drives mapped by the program: discovery, the variable and the map file off, no mappings.
void UseMappedDrivesOnly();
// Reads sysfs, the variable and the map file again (they are read once, on first use).
void RefreshDriveMap();
// The source of a drive; false when the drive is not mapped.
bool LookupDrive(const std::string& Drive, TDriveSource& Source);
// Every drive that is mapped, letters first ("C", "D", ..., "0", ...).
std::vector<std::string> MappedDrives();

// Parses "E=/path;0=/dev/sdb,removable" style text (separator ';' or new lines) into Out
// (drive name -> source); entries that cannot be read are skipped.
void ParseDriveMap(const std::string& Text, std::map<std::string, TDriveSource>& Out);

// ---- The queries the logical disk needs

struct TVolumeInformation {
  std::string VolumeLabel;     // 8-bit, the program's code page
  uint32_t Serial = 0;
  std::string FileSystemName;  // "FAT", "FAT32", "NTFS", "CDFS", "UDF", "EXFAT"
};

// Volume information of a drive letter, probed from the volume's own structures. ERROR_SUCCESS;
// ERROR_PATH_NOT_FOUND for an unmapped letter; ERROR_FILE_NOT_FOUND for a physical drive;
// ERROR_UNRECOGNIZED_VOLUME for data no file system is recognised in; ERROR_NOT_READY when the
// source is gone or holds no medium. A source the user may not read answers ERROR_SUCCESS with
// empty fields (it is the opening for reading that fails).
int GetVolumeInformation(const std::string& Drive, TVolumeInformation& Info);
// DRIVE_REMOVABLE, DRIVE_FIXED or DRIVE_CDROM; DRIVE_NO_ROOT_DIR when not mapped.
uint8_t GetDriveType(const std::string& Drive);
// Total and free bytes of a drive letter's volume; false when they cannot be told. FAT counts
// its free FAT entries, NTFS the clear bits of $Bitmap; other volumes answer their length, with
// nothing free.
bool GetDiskFreeSpace(const std::string& Drive, int64_t& Total, int64_t& Free);
// Opens a drive (letter or digit) for reading; null with Error set when it cannot be opened.
std::unique_ptr<TBlockDevice> OpenDriveDevice(const std::string& Drive, int* Error = nullptr);

struct TDiskGeometry {
  int64_t Cylinders = 0;
  uint32_t MediaType = 0;  // 12 fixed, 11 removable
  uint32_t TracksPerCylinder = 0;
  uint32_t SectorsPerTrack = 0;
  uint32_t BytesPerSector = 0;
};
// Geometry of an opened device: its sector size and media type, cylinders of 255 x 63 sectors.
bool GetDiskGeometry(const TBlockDevice& Device, TDiskGeometry& Geometry);
// Length in bytes of the partition (or image, or disk) behind an opened device.
bool GetPartitionLength(const TBlockDevice& Device, int64_t& Length);

// Probes the bytes of a device for a file system; ERROR_SUCCESS or ERROR_UNRECOGNIZED_VOLUME.
// With Total/Free non-null also the sizes (Free -1 when it cannot be counted).
int ProbeVolume(TBlockDevice& Device, TVolumeInformation& Info, int64_t* Total = nullptr,
                int64_t* Free = nullptr);

// The width in bits of the table entries of a FAT volume of the 16-bit layout (its table size at
// 0x16), by the count of data clusters its boot sector defines (by its own total of sectors,
// whatever the device holds): 12 (FAT12) below 4,085 clusters and 16 (FAT16) from there on, as
// in every system that reads FAT. One of the FAT32 layout (no 16-bit table size) is FAT32
// whatever its count, and one of the 16-bit layout stays FAT16 past 65,524 clusters: each
// volume's root folder and table can only be read as its layout has them. The probe here and
// the logical disk (volume/logical.h) both tell the type by it.
int FatBitsByClusters(uint64_t Clusters);
