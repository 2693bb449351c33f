// What the volumes of a physical drive use of its sectors, the drive being the input bytes (a whole
// small disk, its last sector where a GUID table keeps its backup): the partition table read, each
// partition's volume opened when a sector in it is asked about. Every sector of the disk is asked
// about, up the disk, down again, and then in an order the input's first bytes give; the lookup
// must never keep more than its few volumes open, nor open more than one volume for each sector
// asked about.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/drives.h"
#include "volume/generic.h"
#include "volume/logical.h"
#include "volume/presentvolumes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static const bool once = [] {
    UseMappedDrivesOnly();
    return true;
  }();
  (void)once;
  // Whole sectors, at least eight; at most 4 MiB, so that every sector can be asked about.
  constexpr size_t Sector = 512;
  if (Size > (4u << 20)) return 0;
  std::vector<uint8_t> image(Data, Data + Size);
  image.resize(std::max<size_t>((Size + Sector - 1) / Sector, 8) * Sector, 0);
  MapDriveMemory("0", image);

  TCDFS drive;
  drive.Disk->Open("0");
  TPresentVolumes present(&drive);
  const int64_t total = drive.Disk->TotalSectors;
  int64_t asked = 0;
  auto ask = [&](int64_t S) {
    present.Use(S);
    ++asked;
    if (present.VolumesOpen() > TPresentVolumes::MaxOpenVolumes) std::abort();
    if (present.VolumesOpened() > asked + 1) std::abort();
  };
  for (int64_t s = 0; s < total; ++s) ask(s);
  for (int64_t s = total; s-- > 0;) ask(s);
  // Sectors picked by the input: its bytes from 446 on (an MBR's entries) as 16-bit numbers.
  for (size_t i = 446; i + 1 < Size && i < 446 + 64; i += 2) ask((Data[i] | Data[i + 1] << 8) % (total + 2) - 1);
  return 0;
}
