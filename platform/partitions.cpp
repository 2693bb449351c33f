#include "platform/partitions.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "platform/bytes.h"

namespace {

constexpr uint64_t Unit = 512;
// Links of an extended partition's chain followed at most.
constexpr int MaxLogicalPartitions = 256;
// The GUID table's entries read at most (128 entries of 128 bytes take 16 KiB).
constexpr uint64_t MaxGuidEntryBytes = 1u << 20;
constexpr uint8_t ProtectiveType = 0xEE;

bool IsExtended(uint8_t Type) { return Type == 0x05 || Type == 0x0F || Type == 0x85; }

// The disk in its own logical blocks (the sector size its device reports), as the tables count.
class TBlockReader {
public:
  TBlockReader(const TDiskSectorReader& Disk, int64_t Sectors, uint32_t BlockBytes) : Disk(Disk) {
    Factor = BlockBytes == 1024 || BlockBytes == 2048 || BlockBytes == 4096 ? BlockBytes / Unit : 1;
    Total = static_cast<uint64_t>(std::max<int64_t>(Sectors, 0));
  }
  uint64_t BlockBytes() const { return Factor * Unit; }
  // The disk's whole blocks.
  uint64_t Blocks() const { return Total / Factor; }
  // Count blocks from Block on; false when they do not lie wholly on the disk or cannot be read.
  bool Read(uint64_t Block, uint64_t Count, std::vector<uint8_t>& Out) {
    const uint64_t blocks = Blocks();
    if (Count == 0 || Block >= blocks || Count > blocks - Block || Count * Factor > UINT32_MAX) return false;
    Out.assign(Count * BlockBytes(), 0);
    return Disk(Block * Factor, static_cast<uint32_t>(Count * Factor), Out.data());
  }
  // A partition of Count blocks from Block on, cut to the disk; none when it starts past it.
  void Add(uint64_t Block, uint64_t Count, std::vector<TPartitionSpan>& Out) const {
    if (Count == 0 || Block >= Blocks()) return;
    const uint64_t first = Block * Factor;
    const uint64_t count = std::min(Count, (Total - first) / Factor) * Factor;
    if (count > 0) Out.push_back({static_cast<int64_t>(first), static_cast<int64_t>(count)});
  }

private:
  const TDiskSectorReader& Disk;
  uint64_t Factor = 1;
  uint64_t Total = 0;
};

bool HasBootSignature(const std::vector<uint8_t>& Sector) {
  return Sector.size() >= Unit && Sector[510] == 0x55 && Sector[511] == 0xAA;
}

// The logical partitions in the chain of extended boot records that starts at block First (the
// extended partition's start, which every link but the partitions themselves counts from).
void ReadLogicalPartitions(TBlockReader& Reader, uint64_t First, std::vector<TPartitionSpan>& Out) {
  std::unordered_set<uint64_t> visited;
  std::vector<uint8_t> sector;
  uint64_t at = First;
  for (int link = 0; link < MaxLogicalPartitions && visited.insert(at).second; ++link) {
    if (!Reader.Read(at, 1, sector) || !HasBootSignature(sector)) return;
    const uint8_t* own = sector.data() + 446;
    const uint8_t* next = own + 16;
    if (own[4] != 0 && !IsExtended(own[4])) Reader.Add(at + GetLE32(own + 8), GetLE32(own + 12), Out);
    if (!IsExtended(next[4]) || GetLE32(next + 12) == 0) return;
    at = First + GetLE32(next + 8);
  }
}

// The GUID partition table whose header lies in block At: false when the header or its entries
// do not check out (signature, sizes, the header's own place, CRC-32 sums).
bool ReadGuidTable(TBlockReader& Reader, uint64_t At, std::vector<TPartitionSpan>& Out) {
  std::vector<uint8_t> header;
  if (!Reader.Read(At, 1, header) || std::memcmp(header.data(), "EFI PART", 8) != 0) return false;
  const uint32_t size = GetLE32(&header[12]);
  if (size < 92 || size > header.size() || GetLE64(&header[24]) != At) return false;
  const uint32_t sum = GetLE32(&header[16]);
  std::memset(&header[16], 0, 4);
  if (crc32(0, header.data(), size) != sum) return false;
  const uint64_t entriesAt = GetLE64(&header[72]);
  const uint64_t entries = GetLE32(&header[80]), entrySize = GetLE32(&header[84]);
  if (entrySize < 128 || entrySize % 8 != 0 || entrySize > MaxGuidEntryBytes ||
      entries > MaxGuidEntryBytes / entrySize)
    return false;
  const uint64_t bytes = entries * entrySize;
  if (bytes == 0) return true;
  std::vector<uint8_t> table;
  if (!Reader.Read(entriesAt, (bytes + Reader.BlockBytes() - 1) / Reader.BlockBytes(), table)) return false;
  if (crc32(0, table.data(), static_cast<uInt>(bytes)) != GetLE32(&header[88])) return false;
  for (uint64_t i = 0; i < entries; ++i) {
    const uint8_t* e = table.data() + i * entrySize;
    // An unused entry has no type.
    if (std::all_of(e, e + 16, [](uint8_t b) { return b == 0; })) continue;
    const uint64_t first = GetLE64(e + 32), last = GetLE64(e + 40);
    if (last >= first && last - first < UINT64_MAX) Reader.Add(first, last - first + 1, Out);
  }
  return true;
}

// The GUID partition table: the primary one in block 1, or, when it or its entries do not check
// out, the backup whose header lies in the disk's last block (its entries where it says).
bool ReadGuidPartitions(TBlockReader& Reader, std::vector<TPartitionSpan>& Out) {
  if (ReadGuidTable(Reader, 1, Out)) return true;
  Out.clear();
  if (Reader.Blocks() > 2 && ReadGuidTable(Reader, Reader.Blocks() - 1, Out)) return true;
  Out.clear();
  return false;
}

}  // namespace

bool ReadPartitionTable(const TDiskSectorReader& Read, int64_t Sectors, uint32_t BlockBytes,
                        std::vector<TPartitionSpan>& Partitions) {
  Partitions.clear();
  TBlockReader reader(Read, Sectors, BlockBytes);
  std::vector<uint8_t> mbr;
  if (!reader.Read(0, 1, mbr) || !HasBootSignature(mbr)) return false;
  const uint8_t* entries = mbr.data() + 446;
  bool guid = false;
  for (int i = 0; i < 4; ++i) {
    const uint8_t* e = entries + 16 * i;
    // Each entry is marked bootable (80) or not (00); anything else is no partition table.
    if (e[0] != 0x00 && e[0] != 0x80) return false;
    guid = guid || e[4] == ProtectiveType;
  }
  if (guid) return ReadGuidPartitions(reader, Partitions);
  for (int i = 0; i < 4; ++i) {
    const uint8_t* e = entries + 16 * i;
    const uint8_t type = e[4];
    const uint64_t first = GetLE32(e + 8), count = GetLE32(e + 12);
    if (type == 0 || count == 0) continue;
    if (IsExtended(type)) ReadLogicalPartitions(reader, first, Partitions);
    else reader.Add(first, count, Partitions);
  }
  return true;
}
