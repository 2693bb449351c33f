// Our stand-in for the system's drives: drive letters A-Z and physical drives 0-9, each backed
// by a disk-image file, a Linux block device or (for tests and fuzzing) bytes in memory. Every
// source is opened read-only; nothing here ever writes to a drive.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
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

// One opened source of bytes.
class TBlockDevice {
public:
  virtual ~TBlockDevice() = default;
  // Reads exactly Length bytes at Offset; false when any byte could not be read.
  virtual bool ReadAt(uint64_t Offset, void* Buffer, size_t Length) = 0;
  // Length in bytes.
  virtual uint64_t Length() const = 0;
  // The device's sector size (512 for images).
  virtual uint32_t SectorSize() const { return 512; }
  // 12 fixed media, 11 removable media.
  virtual uint32_t MediaType() const { return 12; }
};

// Bytes in memory standing in for a drive.
class TMemoryDevice : public TBlockDevice {
public:
  explicit TMemoryDevice(std::vector<uint8_t> Bytes) : Data(std::move(Bytes)) {}
  bool ReadAt(uint64_t Offset, void* Buffer, size_t Length) override;
  uint64_t Length() const override { return Data.size(); }

private:
  std::vector<uint8_t> Data;
};
