// Partition tables written into the bytes of a disk in memory, for the tests of the table reader
// and the drive map: MBR entries (also of extended boot records) and a GUID table behind a
// protective record, with its sums.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

// Writes entry Index of the table in the sector at Sector (boot mark, type, first sector, count)
// and the sector's boot signature.
inline void Entry(std::vector<uint8_t>& Disk, size_t Sector, int Index, uint8_t Mark, uint8_t Type,
                  uint32_t First, uint32_t Count) {
  uint8_t* e = Disk.data() + Sector * 512 + 446 + 16 * Index;
  e[0] = Mark;
  e[4] = Type;
  std::memcpy(e + 8, &First, 4);
  std::memcpy(e + 12, &Count, 4);
  Disk[Sector * 512 + 510] = 0x55;
  Disk[Sector * 512 + 511] = 0xAA;
}

// A protective record and a GUID table (header in sector 1, entries from sector 2) of one entry
// for each (first, last) sector of Parts.
inline void GuidTable(std::vector<uint8_t>& Disk, const std::vector<std::pair<uint64_t, uint64_t>>& Parts) {
  Entry(Disk, 0, 0, 0x00, 0xEE, 1, 0xFFFFFFFF);
  const size_t entriesAt = 2 * 512;
  const uint32_t count = static_cast<uint32_t>(Parts.size()), headerSize = 92, entrySize = 128;
  for (size_t i = 0; i < Parts.size(); ++i) {
    uint8_t* e = Disk.data() + entriesAt + i * entrySize;
    std::memset(e, 0x11, 16);  // a type
    std::memcpy(e + 32, &Parts[i].first, 8);
    std::memcpy(e + 40, &Parts[i].second, 8);
  }
  uint8_t* h = Disk.data() + 512;
  const uint64_t self = 1, at = 2;
  std::memcpy(h, "EFI PART", 8);
  std::memcpy(h + 12, &headerSize, 4);
  std::memcpy(h + 24, &self, 8);
  std::memcpy(h + 72, &at, 8);
  std::memcpy(h + 80, &count, 4);
  std::memcpy(h + 84, &entrySize, 4);
  const uint32_t entriesSum = crc32(0, Disk.data() + entriesAt, count * entrySize);
  std::memcpy(h + 88, &entriesSum, 4);
  const uint32_t headerSum = crc32(0, h, headerSize);
  std::memcpy(h + 16, &headerSum, 4);
}
