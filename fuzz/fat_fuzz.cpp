// The FAT reader over a volume in memory: boot sector, tables, folder walk (and the folders found
// among the free clusters, whose tree must hold no circle), every directory entry, folder paths
// and cluster reads. The input is the start of the volume; the rest, up to
// the size its boot sector claims (at most 4 MiB), reads as zeros, so a few kilobytes make a
// whole small volume.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "platform/drives.h"
#include "volume/fat32.h"
#include "volume/host.h"

namespace {

constexpr size_t MaxImage = 4u << 20;

size_t ClaimedBytes(const uint8_t* Data, size_t Size) {
  if (Size < 512) return Size;
  const uint32_t bps = Data[0x0B] | (Data[0x0C] << 8);
  uint64_t total = Data[0x13] | (Data[0x14] << 8);
  if (total == 0)
    total = Data[0x20] | (Data[0x21] << 8) | (Data[0x22] << 16) | (uint64_t(Data[0x23]) << 24);
  const uint64_t bytes = total * (bps ? bps : 512);
  return static_cast<size_t>(std::clamp<uint64_t>(bytes, Size, std::max(Size, MaxImage)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static const bool ready = [] {
    UseMappedDrivesOnly();
    return true;
  }();
  (void)ready;
  if (Size < 512 || Size > MaxImage) return 0;
  std::vector<uint8_t> image(Data, Data + Size);
  image.resize(ClaimedBytes(Data, Size), 0);
  MapDriveMemory("F", std::move(image));

  SearchAborted = false;
  TFAT32 fs;
  fs.Disk->Open("F");
  const uint8_t type = fs.Disk->FileSystemType;
  if (type != fsFAT12 && type != fsFAT16 && type != fsFAT32) return 0;
  fs.Initialise();  // a volume whose tables fail still has its fixed root
  // The quick search or the one that looks through the whole free space, as the last byte says.
  fs.SearchAllFree = (Data[Size - 1] & 1) == 0;
  fs.ReadFolderStructure();
  fs.PropagateDeleted();

  // The folder tree holds no circle, whatever the ".." entries and the entries that name folders
  // of unknown name say: every chain of parents ends.
  std::unordered_map<int64_t, uint8_t> ended;  // 1: on the way being followed, 2: ends
  std::vector<int64_t> way;
  for (const auto& dir : fs.Directories) {
    way.clear();
    for (int64_t id = dir.Id;;) {
      uint8_t& state = ended[id];
      if (state == 2) break;
      if (state == 1) __builtin_trap();  // back to a folder of the same way
      state = 1;
      way.push_back(id);
      const TDirectoryEntry* d = fs.FindDirectory(id);
      if (!d || d->ParentId == id) break;
      id = d->ParentId;
    }
    for (int64_t id : way) ended[id] = 2;
  }

  std::vector<uint8_t> cluster(static_cast<size_t>(fs.Disk->SectorsPerCluster) * 512);
  size_t folders = 0;
  for (const auto& dir : std::vector<TDirectoryEntry>(fs.Directories)) {
    if (++folders > 64) break;
    (void)fs.GetFolderPath(dir.Id);
    std::vector<uint8_t> buf;
    uint32_t size = 0;
    const bool isRoot = dir.Id == static_cast<int64_t>(fs.Disk->RootCluster);
    if (!fs.ReadDirectory(isRoot, buf, size, dir.Id)) continue;
    TFileEntry entry;
    for (uint32_t k = 0; k < size / 32; ++k) {
      if (!fs.ReadDirectoryEntry(buf.data(), size, k, entry, isRoot)) continue;
      const int64_t start = entry.Runs.GetStart(0);
      const int64_t count = std::min<int64_t>(entry.Runs.GetCount(0), 4);
      for (int64_t c = 0; c < count && !cluster.empty(); ++c) {
        fs.ReadCluster(cluster.data(), start + c);
        (void)fs.IsClusterFree(start + c);
      }
    }
  }
  for (int64_t s : {int64_t(0), int64_t(fs.Disk->FirstDataSector), fs.Disk->TotalSectors - 1,
                    fs.Disk->TotalSectors + 5})
    (void)fs.IsSectorFree(s);
  std::vector<uint8_t> chain;
  uint32_t chainSize = 0;
  fs.ReadClusterChain(chain, chainSize, 2);
  return 0;
}
