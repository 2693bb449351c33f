/*
 * Presents volume sectors from StartSector on as a byte stream; with SkipUsed, the sectors after
 * the start that the file system reports in use are passed over through Map, runs pairing stream
 * indices with volume sectors that grow as reads go further. Reaim keeps or restarts that map when
 * the start moves, and MarkClean and KnownClean keep, per key, one range of volume bytes that
 * moves a later position inside it to the range's end.
 */
#include "volume/sectorstream.h"

#include <algorithm>
#include <cstring>

#include "volume/generic.h"

// A negative size becomes 0, and a size past the volume is cut: 1000 sectors of 512 bytes from
// sector 990 allow 5120 bytes.
void TSectorStream::SetSize(int64_t NewSize) {
  StreamSize = NewSize < 0 ? 0 : NewSize;
  if (!FileSystem || !FileSystem->Disk) return;
  const int64_t volumeEnd = FileSystem->Disk->TotalSectors * SectorBytes;
  const int64_t start = StartSector * SectorBytes;
  if (start + StreamSize > volumeEnd) StreamSize = std::max<int64_t>(volumeEnd - start, 0);
}

void TSectorStream::Reaim() {
  // The map is reused only when the last aim also skipped used sectors of the same file system.
  const bool sameMap = Aimed && AimedFrom == FileSystem && AimedSkip && SkipUsed && !Map.empty();
  Aimed = true;
  AimedStart = StartSector;
  AimedFrom = FileSystem;
  AimedSkip = SkipUsed;
  StartState = -1;
  if (!SkipUsed || !FileSystem) {
    Map.clear();
    MapHead = MapCursor = 0;
    MapBase = 0;
    return;
  }
  bool kept = false;
  if (sameMap) {
    // The sweep moves on by a unit or so: mostly the start's run is still the first one.
    auto holds = [this](const TMapRun& R) {
      return StartSector >= R.Sector && StartSector < R.Sector + R.Count;
    };
    auto it = Map.begin() + static_cast<std::ptrdiff_t>(MapHead);
    // Runs rise by sector, so the one before upper_bound's result is the only one that can hold
    // the start; when the result is the head itself, the start lies before the map and a fresh one
    // is begun.
    if (!holds(*it)) {
      it = std::upper_bound(it, Map.end(), StartSector,
                            [](int64_t S, const TMapRun& R) { return S < R.Sector; });
      if (it != Map.begin() + static_cast<std::ptrdiff_t>(MapHead)) --it;
    }
    if (holds(*it)) {
      MapHead = MapCursor = static_cast<size_t>(it - Map.begin());
      // MapBase is the start's stream index in the kept runs: run {Index 40, Sector 900} with
      // StartSector 903 gives 43.
      MapBase = it->Index + (StartSector - it->Sector);
      kept = true;
    }
  }
  if (!kept) {
    // A fresh map holds the start sector at index 0 even when that sector is in use.
    Map.assign(1, TMapRun{0, StartSector, 1});
    MapHead = MapCursor = 0;
    MapBase = 0;
  } else if (MapHead >= 1024 && MapHead * 2 >= Map.size()) {
    // What lies before the start is not needed again (the sweep only moves on).
    Map.erase(Map.begin(), Map.begin() + static_cast<std::ptrdiff_t>(MapHead));
    // Erasing keeps the Index values, so MapBase stays valid; only positions in the vector shift.
    MapCursor -= MapHead;
    MapHead = 0;
  }
}

void TSectorStream::MapUpTo(int64_t At) {
  const int64_t total = FileSystem->Disk ? FileSystem->Disk->TotalSectors : 0;
  TMapRun* last = &Map.back();
  // Each new index gets the first free sector at or after the last run's end (sectors past the
  // volume's end count as free): last {Index 5, Sector 100, Count 3} with 103 and 104 in use adds
  // {8, 105, 1}.
  while (At >= last->Index + last->Count) {
    const int64_t sector = last->Sector + last->Count;
    int64_t next = sector;
    while (next < total && !FileSystem->IsSectorFree(next)) ++next;
    if (next == sector) {
      ++last->Count;
    } else {
      Map.push_back(TMapRun{last->Index + last->Count, next, 1});
      last = &Map.back();
    }
  }
}

int64_t TSectorStream::MappedSector(int64_t At) {
  auto inside = [At](const TMapRun& R) { return At >= R.Index && At < R.Index + R.Count; };
  TMapRun& last = Map.back();
  if (At == last.Index + last.Count) {
    // The sector right after the last mapped one, mostly: one step, often the same run.
    const int64_t next = last.Sector + last.Count;
    const int64_t total = FileSystem->Disk ? FileSystem->Disk->TotalSectors : 0;
    if (next >= total || FileSystem->IsSectorFree(next)) {
      ++last.Count;
      MapCursor = Map.size() - 1;
      return next;
    }
  }
  // A forward read mostly lands in the run after the cursor; otherwise the map grows, or is
  // searched by Index from MapHead on.
  if (MapCursor + 1 < Map.size() && inside(Map[MapCursor + 1])) {
    ++MapCursor;
  } else if (At >= Map.back().Index + Map.back().Count) {
    MapUpTo(At);
    MapCursor = Map.size() - 1;
  } else {
    const auto first = Map.begin() + static_cast<std::ptrdiff_t>(MapHead);
    auto it = std::upper_bound(first, Map.end(), At,
                               [](int64_t A, const TMapRun& R) { return A < R.Index; });
    MapCursor = static_cast<size_t>(it - Map.begin()) - 1;  // At >= MapBase: never before first
  }
  return Map[MapCursor].Sector + (At - Map[MapCursor].Index);
}

int64_t TSectorStream::Read(void* Buffer_, int64_t Count) {
  if (Count <= 0 || Pos < 0 || Pos >= StreamSize || !FileSystem) return 0;
  Aim();
  const int64_t n = std::min(Count, StreamSize - Pos);
  auto* out = static_cast<uint8_t*>(Buffer_);

  int64_t index = Pos / SectorBytes;
  int64_t offset = Pos % SectorBytes;
  int64_t done = 0;
  while (done < n) {
    const int64_t sector = SectorOf(index);
    // The buffered sector is read again only when the sector or the file system changes; a
    // negative or unreadable sector reads as zeros.
    if (sector != BufferedSector || BufferedFrom != FileSystem) {
      if (sector < 0 || !FileSystem->ReadUnits(1, Buffer, 1, sector))
        std::memset(Buffer, 0, SectorBytes);
      BufferedSector = sector;
      BufferedFrom = FileSystem;
    }
    const int64_t take = std::min(SectorBytes - offset, n - done);
    std::memcpy(out + done, Buffer + offset, static_cast<size_t>(take));
    done += take;
    offset = 0;
    ++index;
  }
  Pos += n;
  if (Pos > Reach) Reach = Pos;
  return n;
}

int64_t TSectorStream::VolumeByteOf(int64_t Position) {
  // With 512-byte sectors, position 1300 is byte 276 of stream sector 2.
  return SectorOf(Position / SectorBytes) * SectorBytes + Position % SectorBytes;
}

int64_t TSectorStream::PositionOf(int64_t VolumeByte) {
  if (!SkipUsed) return VolumeByte - StartSector * SectorBytes;
  const int64_t sector = VolumeByte / SectorBytes;
  // The map is grown until it covers the sector, so the search by Sector below can place it.
  while (Map.back().Sector + Map.back().Count <= sector)
    MapUpTo(Map.back().Index + Map.back().Count);
  const auto first = Map.begin() + static_cast<std::ptrdiff_t>(MapHead);
  auto it = std::upper_bound(first, Map.end(), sector,
                             [](int64_t S, const TMapRun& R) { return S < R.Sector; });
  // -1 for a sector before the first kept run, in a gap of used sectors, or before MapBase.
  if (it == first) return -1;
  --it;
  if (sector >= it->Sector + it->Count) return -1;  // a sector the stream passes over
  const int64_t index = it->Index + (sector - it->Sector) - MapBase;
  return index < 0 ? -1 : index * SectorBytes + VolumeByte % SectorBytes;
}

bool TSectorStream::Remembers() {
  if (!FileSystem || !FileSystem->Disk || StartSector < 0) return false;
  if (!SkipUsed) return true;
  // A window that starts on a sector in use sees that sector, then the swept ones: its bytes
  // are no other window's.
  if (StartState < 0)
    StartState =
        StartSector >= FileSystem->Disk->TotalSectors || FileSystem->IsSectorFree(StartSector);
  // Worked out once per aim, since Reaim resets it; a start past the volume's end counts as free.
  return StartState > 0;
}

int64_t TSectorStream::KnownClean(uint64_t Key, int64_t Pos) {
  if (!FileSystem || Pos < 0) return Pos;
  Aim();
  if (!Remembers()) return Pos;
  for (const TCleanRun& r : CleanRuns) {
    if (r.Key != Key) continue;
    if (r.From_ != FileSystem || r.Skip != SkipUsed) return Pos;
    const int64_t at = VolumeByteOf(Pos);
    if (at < r.From || at >= r.To) return Pos;
    // When the range's end is a sector the stream passes over, PositionOf gives -1 and Pos stays
    // where it is.
    const int64_t to = std::max(PositionOf(r.To), Pos);
    if (to > Reach) Reach = std::min(to, StreamSize);
    return to;
  }
  return Pos;
}

void TSectorStream::MarkClean(uint64_t Key, int64_t From, int64_t To) {
  if (!FileSystem || From < 0 || To <= From) return;
  Aim();
  if (!Remembers()) return;
  TCleanRun* run = nullptr;
  for (TCleanRun& r : CleanRuns)
    if (r.Key == Key) run = &r;
  if (!run) {
    if (CleanRuns.size() >= 16) return;  // a handful of patterns is all the drivers use
    CleanRuns.push_back({FileSystem, SkipUsed, Key, 0, 0});
    run = &CleanRuns.back();
  }
  if (run->From_ != FileSystem || run->Skip != SkipUsed) *run = {FileSystem, SkipUsed, Key, 0, 0};
  const int64_t from = VolumeByteOf(From);
  const int64_t to = VolumeByteOf(To);
  // A range grows only when the new start lies inside or touches it: volume bytes [1000, 2000]
  // marked from 2000 to 3000 give [1000, 3000], while a mark from 5000 restarts it at 5000.
  if (!(run->From <= from && from <= run->To)) run->From = run->To = from;
  if (to > run->To) run->To = to;
}
