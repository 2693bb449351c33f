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

TSectorStream::TCleanRun* TSectorStream::CleanRunOf(uint64_t Key) {
  for (TCleanRun& r : CleanRuns)
    if (r.Key == Key) {
      if (r.From_ != FileSystem) r = {FileSystem, Key, 0, 0, 0};
      return &r;
    }
  if (CleanRuns.size() >= 16) return nullptr;  // a handful of patterns is all the drivers use
  CleanRuns.push_back({FileSystem, Key, 0, 0, 0});
  return &CleanRuns.back();
}

int64_t TSectorStream::KnownClean(uint64_t Key, int64_t Pos) {
  if (!FileSystem || StartSector < 0 || Pos < 0) return Pos;
  const int64_t at = StartSector * SectorBytes + Pos;
  for (const TCleanRun& r : CleanRuns)
    if (r.Key == Key && r.From_ == FileSystem && r.From <= at && at < r.To)
      return r.To - StartSector * SectorBytes;
  return Pos;
}

void TSectorStream::MarkClean(uint64_t Key, int64_t From, int64_t To) {
  if (!FileSystem || !FileSystem->Disk || StartSector < 0 || From < 0 || To <= From) return;
  TCleanRun* r = CleanRunOf(Key);
  if (!r) return;
  const int64_t origin = StartSector * SectorBytes;
  const int64_t from = origin + From;
  int64_t to = origin + To;
  if (!(r->From <= from && from <= r->To)) *r = {FileSystem, Key, from, from, from / SectorBytes};
  // Every sector the scan read must be free, or the stream passed over one in use and what
  // it saw lay elsewhere: the run ends before the first sector in use (a few bytes before it,
  // for a pattern that straddles). Sectors are checked once for the whole sweep.
  const int64_t total = FileSystem->Disk->TotalSectors;
  const int64_t last = (to + 8) / SectorBytes;
  for (int64_t s = std::max(r->Checked, from / SectorBytes); s <= last; ++s) {
    if (s >= total || !FileSystem->IsSectorFree(s)) {
      to = std::min(to, s * SectorBytes - 8);
      break;
    }
    r->Checked = s + 1;
  }
  if (to > r->To) r->To = to;
}
