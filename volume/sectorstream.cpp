#include "volume/sectorstream.h"

#include <algorithm>
#include <cstring>

#include "volume/generic.h"

void TSectorStream::SetSize(int64_t NewSize) {
  StreamSize = NewSize < 0 ? 0 : NewSize;
  if (!FileSystem || !FileSystem->Disk) return;
  const int64_t volumeEnd = FileSystem->Disk->TotalSectors * SectorBytes;
  const int64_t start = StartSector * SectorBytes;
  if (start + StreamSize > volumeEnd) StreamSize = std::max<int64_t>(volumeEnd - start, 0);
}

int64_t TSectorStream::Read(void* Buffer_, int64_t Count) {
  if (Count <= 0 || Pos < 0 || Pos >= StreamSize || !FileSystem) return 0;
  const int64_t n = std::min(Count, StreamSize - Pos);
  auto* out = static_cast<uint8_t*>(Buffer_);
  const int64_t total = FileSystem->Disk ? FileSystem->Disk->TotalSectors : 0;

  int64_t sector = StartSector + Pos / SectorBytes;
  int64_t offset = Pos % SectorBytes;
  int64_t done = 0;
  while (true) {
    if (sector != BufferedSector || BufferedFrom != FileSystem) {
      if (sector < 0 || !FileSystem->ReadUnits(1, Buffer, 1, sector))
        std::memset(Buffer, 0, SectorBytes);
      BufferedSector = sector;
      BufferedFrom = FileSystem;
    }
    const int64_t take = std::min(SectorBytes - offset, n - done);
    std::memcpy(out + done, Buffer + offset, static_cast<size_t>(take));
    done += take;
    if (done >= n) break;
    offset = 0;
    // The next free sector, looking no further than the end of the volume.
    ++sector;
    while (sector < total && !FileSystem->IsSectorFree(sector)) ++sector;
  }
  Pos += n;
  return n;
}
