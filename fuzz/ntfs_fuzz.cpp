// The NTFS reader over a small volume in memory whose MFT (records, run lists, $Bitmap record)
// comes from the fuzzer (its first byte picks the layout): set-up, the folder walk, every record
// (with the header test the deleted-file search makes first), resident data and folder paths.
#include <cstdint>
#include <vector>

#include "platform/drives.h"
#include "tests/support/ntfsimage.h"
#include "volume/ntfs.h"
#include "volume/stream.h"

namespace {
// Three layouts: 512-byte clusters with 1 KiB records, 4 KiB clusters with 1 KiB records, and
// 4 KiB clusters with 4 KiB records; the MFT starts at cluster 4 in each.
struct TLayout {
  uint32_t Cluster, Record;
};
constexpr TLayout Layouts[3] = {{512, 1024}, {4096, 1024}, {4096, 4096}};

const std::vector<uint8_t>& BaseImage(int Layout) {
  static std::vector<uint8_t> images[3];
  if (images[Layout].empty()) {
    ntfstest::VolumeBuilder v(Layouts[Layout].Cluster, Layouts[Layout].Record, 256, 4, 32);
    images[Layout] = v.Build();
  }
  return images[Layout];
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static const bool once = [] {
    UseMappedDrivesOnly();
    return true;
  }();
  (void)once;
  if (Size == 0) return 0;
  const int layout = Data[0] % 3;
  ++Data;
  --Size;
  std::vector<uint8_t> image = BaseImage(layout);
  const size_t mft = 4 * Layouts[layout].Cluster;  // the MFT's first cluster
  if (Size > image.size() - mft) Size = image.size() - mft;
  std::copy(Data, Data + Size, image.begin() + mft);
  MapDriveMemory("N", std::move(image));
  TNTFS fs;
  fs.Disk->Open("N:");
  if (fs.Disk->FileSystemType != 4) return 0;
  fs.Initialise();
  fs.ReadFolderStructure();
  const int64_t count = fs.RecordCount();
  for (int64_t i = 0; i <= count && i < 64; ++i) {
    TFileEntry e;
    const bool may = fs.MayHoldDeletedFile(i);
    if (!fs.ReadMFTEntry(e, i)) continue;
    // The search passes over the records this test refuses: never one that holds a deleted file.
    if (e.Kind == 1 && !may) __builtin_trap();
    fs.GetFolderPath(e.ParentId);
    if (e.Resident) {
      TMemoryStream s;
      fs.ReadFileData(e, s);
    }
    for (const TPair& p : e.Runs.Items()) fs.IsClusterUsed(p.Start);
  }
  return 0;
}
