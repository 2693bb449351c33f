// Reading a found NTFS file as NTFS reads it, with everything a damaged record can claim coming
// from the fuzzer: the run list, the attribute's flags (compressed, encrypted, sparse), the
// compression unit, the sizes and the initialised size, clusters or sectors; and the clusters the
// runs point at hold the fuzzer's bytes. The read stays inside the volume and its buffers, ends,
// and counts no more bytes unread than the file has. Layout: 16 bytes of fields, the length of the mapping pairs and the pairs, then the
// volume's data.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "app/flows/files/readfile.h"
#include "platform/bytes.h"
#include "platform/drives.h"
#include "tests/support/ntfsimage.h"
#include "volume/host.h"
#include "volume/mftrecord.h"
#include "volume/ntfs.h"
#include "volume/stream.h"

namespace {
constexpr uint32_t Cluster = 4096;
constexpr uint64_t Clusters = 256, DataCluster = 64;

const std::vector<uint8_t>& BaseImage() {
  static std::vector<uint8_t> image;
  if (image.empty()) image = ntfstest::VolumeBuilder(Cluster, 1024, Clusters, 4, 32).Build();
  return image;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static const bool once = [] {
    UseMappedDrivesOnly();
    SetPumpInterval(1000000);
    return true;
  }();
  (void)once;
  if (Size < 17 || Size > (1 << 20)) return 0;
  TFileEntry e;
  e.Kind = (Data[0] & 1) ? fkLostSector : fkDeleted;
  e.SectorUnits = e.Kind == fkLostSector;
  e.CompressionUnit = Data[0] >> 1;  // 0..127: most cannot be read, which must be told
  e.DataFlags = GetLE16(Data + 1);
  e.Size = GetLE32(Data + 3) & 0x3FFFFF;                                // up to 4 MiB
  e.AllocatedSize = static_cast<int64_t>(GetLE32(Data + 7)) * (Data[15] & 7);
  e.InitialisedSize = static_cast<int32_t>(GetLE32(Data + 11)) >> (Data[15] >> 3);  // negative too
  const uint8_t* end = Data + Size;
  const uint8_t* runs = Data + 17;
  const uint8_t* volume = std::min(runs + Data[16], end);
  if (!DecodeRunList(runs, volume, e.Runs, 0, INT32_MAX)) return 0;

  std::vector<uint8_t> image = BaseImage();
  const size_t room = image.size() - DataCluster * Cluster;
  std::copy(volume, volume + std::min<size_t>(end - volume, room), image.begin() + DataCluster * Cluster);
  MapDriveMemory("N", std::move(image));
  TNTFS fs;
  fs.Disk->Open("N:");
  if (!fs.Initialise()) return 0;
  e.FileSystem = &fs;
  e.Name = u"fuzz.bin";
  TMemoryStream memory;
  TReadFindings found;
  ReadGenericFile(e, memory, -1, {}, &found);
  if (memory.Size() > e.Size) __builtin_trap();
  // What could not be read lies inside the file.
  if (found.UnreadBytes < 0 || found.UnreadBytes > e.Size) __builtin_trap();
  // The first bytes only, as typing reads them, with the question after the first unit.
  int asked = 0;
  ReadGenericFile(e, memory, 8 * Cluster, [&] { return ++asked == 1 && (Data[15] & 1); });
  if (asked > 1) __builtin_trap();
  return 0;
}
