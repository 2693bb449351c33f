#include "app/flows/readfile.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "volume/fileentry.h"
#include "volume/generic.h"
#include "volume/host.h"
#include "volume/lznt1.h"
#include "volume/mftrecord.h"
#include "volume/ntfs.h"
#include "volume/stream.h"

namespace {

std::string Num(int64_t V) { return std::to_string(V); }

// Whole units needed for Bytes (a fraction counts as one); 0 for no bytes.
int64_t UnitsFor(int64_t Bytes, int64_t Unit) {
  if (Bytes <= 0) return 0;
  return Bytes / Unit + (Bytes % Unit != 0 ? 1 : 0);
}

int64_t Magnitude(int64_t V) { return V < 0 ? (V == INT64_MIN ? INT64_MAX : -V) : V; }

// The units the runs cover: those on the volume (start above 0) and sparse ones (start -1),
// each run counted by the size of its count.
int64_t RunTotal(const TPairList& Runs) {
  int64_t total = 0;
  for (const TPair& p : Runs.Items())
    if (p.Start > 0 || p.Start == -1) {
      const int64_t m = Magnitude(p.Count);
      total = m > INT64_MAX - total ? INT64_MAX : total + m;
    }
  return total;
}

// A run list is read only when it covers the units the file takes, or fewer (a cut file).
bool RunsReadable(int64_t RunTotal, int64_t PhysicalCount) {
  return RunTotal == PhysicalCount || (RunTotal < PhysicalCount && RunTotal >= 1);
}

// The last unit number the volume has, and the most bytes the whole volume holds: no file read
// from it is longer.
struct TVolumeBounds {
  int64_t LastUnit;
  int64_t Bytes;
};

TVolumeBounds BoundsOf(const TGenericFileSystem& FS, bool SectorUnits) {
  const TLogicalDisk& d = *FS.Disk;
  const int64_t sectors = std::max<int64_t>(d.TotalSectors, 0);
  const int64_t clusters = std::max<int64_t>(d.TotalClusters, 0);
  auto times = [](int64_t A, int64_t B) { return B != 0 && A > INT64_MAX / B ? INT64_MAX : A * B; };
  return {std::max<int64_t>(d.LastUnit(SectorUnits), -1),
          std::max(times(sectors, d.BytesPerSector), times(clusters, d.BytesPerCluster))};
}

enum class TWalkEnd { Whole, PastVolume, Stopped };

// Walks the units ReadGenericFile writes, in order, without reading them: UnitFn(u, bytes, after)
// for each unit of a run on the volume (u > 0) or of a sparse run (u = -1), after being how many
// units of the same run the walk visits next; false from UnitFn stops the walk. The walk ends at the file's last unit, at the first unit past the end of the volume
// (the file ends there: what follows is no data of this volume), and where the bytes would pass
// what the volume holds (a sparse run of terabytes is no real file of it).
// Size is the bytes wanted: the file's size, or less for its first bytes only.
template <class F>
TWalkEnd WalkUnits(const TFileEntry& Entry, int64_t Size, int64_t Unit, F&& UnitFn) {
  const TVolumeBounds b = BoundsOf(*Entry.FileSystem, Entry.SectorUnits);
  const int64_t logicalCount = UnitsFor(Size, Unit);
  int64_t index = 0, written = 0;
  for (const TPair& p : Entry.Runs.Items()) {
    if (index >= logicalCount) break;
    if (p.Start == 0 || (p.Start < 0 && p.Start != -1) || p.Count <= 0) continue;
    for (int64_t j = 0; j < p.Count && index < logicalCount; ++j) {
      int64_t u = -1;
      if (p.Start > 0) {
        if (j > INT64_MAX - p.Start || p.Start + j > b.LastUnit) return TWalkEnd::PastVolume;
        u = p.Start + j;
      }
      const int64_t n = index == logicalCount - 1 ? Size - Unit * index : Unit;
      if (n > b.Bytes - written) return TWalkEnd::PastVolume;
      int64_t after = std::min(p.Count - j, logicalCount - index) - 1;
      if (u > 0) after = std::min(after, b.LastUnit - u);
      if (!UnitFn(u, n, after)) return TWalkEnd::Stopped;
      written += n;
      ++index;
    }
  }
  return TWalkEnd::Whole;
}

// A unit whose read failed: what the disk could read of it stays, the sectors it could not give
// are zeros. Those of them within the file's bytes (the unit's first Valid) are logged and
// counted in Findings; a read given up because its work was stopped counts nothing (the read
// ends there). A failure the disk cannot name costs the whole unit.
void UnitNotRead(TGenericFileSystem& FS, int Kind, int64_t Place, uint8_t* At, int64_t Bytes, int64_t Valid,
                 TReadFindings* Findings) {
  if (FS.Disk->ReadWasStopped()) {
    std::memset(At, 0, static_cast<size_t>(Bytes));
    return;
  }
  const int64_t unit = Kind == 0 ? FS.Disk->BytesPerCluster : FS.Disk->BytesPerSector;
  int64_t lost = 0;
  if (FS.UnreadableBytes(Kind, Place, unit) > 0) {
    lost = FS.UnreadableBytes(Kind, Place, Valid);
  } else {
    std::memset(At, 0, static_cast<size_t>(Bytes));
    lost = std::max<int64_t>(Valid, 0);
  }
  if (lost == 0) return;  // only past the file's end
  Host().Log(1, "Error reading cluster/sector " + Num(Place) + " in file.");
  if (Findings) Findings->UnreadBytes += lost;
}

// The largest compression unit read (NTFS itself uses 16 clusters of at most 4 KiB).
constexpr int64_t MaxCompressionUnitBytes = int64_t{2} << 20;

// The runs of a file one unit at a time, in the order ReadGenericFile walks them (the runs it
// passes over left out): each unit's place on the volume, -1 for a hole.
class TRunCursor {
public:
  explicit TRunCursor(const TPairList& Runs) : Runs(Runs.Items()) {}
  // False once the runs are used up.
  bool Next(int64_t& Place) {
    while (Index < Runs.size()) {
      const TPair& p = Runs[Index];
      if ((p.Start > 0 || p.Start == -1) && Offset < p.Count) {
        Place = p.Start > 0 ? (Offset > INT64_MAX - p.Start ? INT64_MAX : p.Start + Offset) : -1;
        ++Offset;
        return true;
      }
      ++Index;
      Offset = 0;
    }
    return false;
  }

private:
  const std::vector<TPair>& Runs;
  size_t Index = 0;
  int64_t Offset = 0;
};

// The first Wanted bytes of compressed data, one compression unit of 2^CompressionUnit units at
// a time: a unit whose first place is a hole reads as zeros, one without holes is stored as it
// is, any other holds LZNT1 chunks in the places before its first hole. The bytes from Init on
// read as zeros. Written receives the bytes written; DamagedUnits the units that did not
// decompress. False when the stream refused the bytes.
bool ReadCompressedUnits(const TFileEntry& Entry, TStream& Stream, int64_t Wanted, int64_t Unit,
                         int64_t Init, const std::function<bool()>& MoreWanted, int64_t& Written,
                         int64_t& DamagedUnits, TWalkEnd& End, TReadFindings* Findings) {
  TGenericFileSystem* fs = Entry.FileSystem;
  const int kind = Entry.SectorUnits ? 1 : 0;
  const TVolumeBounds b = BoundsOf(*fs, Entry.SectorUnits);
  const int64_t per = int64_t{1} << Entry.CompressionUnit;
  const int64_t unitBytes = per * Unit;
  std::vector<int64_t> places(static_cast<size_t>(per));
  std::vector<uint8_t> packed(static_cast<size_t>(unitBytes)), plain(static_cast<size_t>(unitBytes));
  // Reads the Count places from Places[0] on into Buffer, those that follow each other on the
  // volume in one request where the reader can; a unit that cannot be read becomes zeros.
  const auto readPlaces = [&](const int64_t* Places, int64_t Count, uint8_t* Buffer) {
    for (int64_t i = 0; i < Count;) {
      int64_t n = 1;
      while (i + n < Count && Places[i + n] == Places[i] + n) ++n;
      uint8_t* at = Buffer + i * Unit;
      if (kind == 0 && n > 1 && fs->ReadClusterRun(at, Places[i], static_cast<int32_t>(n))) {
        i += n;
        continue;
      }
      for (int64_t j = 0; j < n; ++j, ++i)
        if (!fs->ReadUnits(kind, Buffer + i * Unit, 1, Places[i]))
          UnitNotRead(*fs, kind, Places[i], Buffer + i * Unit, Unit, Unit, Findings);
    }
  };
  TRunCursor cursor(Entry.Runs);
  bool asked = !MoreWanted;
  Written = 0;
  DamagedUnits = 0;
  End = TWalkEnd::Whole;
  while (Written < Wanted) {
    if (SearchAborted) {
      End = TWalkEnd::Stopped;
      return true;
    }
    if (!asked && Written > 0) {
      asked = true;
      if (!MoreWanted()) {
        End = TWalkEnd::Stopped;
        return true;
      }
      Stream.Seek(Written, soBeginning);
    }
    PumpMessages();
    int64_t covered = 0;
    while (covered < per && cursor.Next(places[static_cast<size_t>(covered)])) ++covered;
    if (covered == 0) return true;  // the runs end before the size: so does the file
    int64_t onDisk = 0;  // the places before the first hole
    while (onDisk < covered && places[static_cast<size_t>(onDisk)] >= 0) ++onDisk;
    const bool holes = onDisk < covered;
    const int64_t n = std::min(unitBytes, Wanted - Written);
    for (int64_t i = 0; i < onDisk; ++i)
      if (places[static_cast<size_t>(i)] > b.LastUnit) {
        End = TWalkEnd::PastVolume;
        return true;
      }
    if (n > b.Bytes - Written) {
      End = TWalkEnd::PastVolume;
      return true;
    }
    // The bytes of this unit the file wrote; past them it reads zeros, and nothing is read.
    const int64_t valid = std::clamp<int64_t>(Init - Written, 0, n);
    if (valid == 0 || onDisk == 0) {
      std::memset(plain.data(), 0, static_cast<size_t>(n));
    } else if (!holes) {
      // Stored as it is: only the places that hold the bytes wanted.
      readPlaces(places.data(), UnitsFor(valid, Unit), plain.data());
    } else {
      readPlaces(places.data(), onDisk, packed.data());
      if (!Lznt1Decompress(packed.data(), static_cast<size_t>(onDisk * Unit), plain.data(),
                           static_cast<size_t>(unitBytes)))
        ++DamagedUnits;
    }
    std::memset(plain.data() + valid, 0, static_cast<size_t>(n - valid));
    try {
      if (Stream.Write(plain.data(), n) != n) return false;
    } catch (const EStreamError&) {
      return false;
    }
    Written += n;
  }
  return true;
}

// The data of a file kept inside its old file record, for a file rebuilt after a format: its
// one run is the record's first sector. The record is read whole, its fixups put back, and the
// data taken from where the record held it (Wanted bytes of it).
bool ReadRecordData(const TFileEntry& Entry, TStream& Stream, int64_t Wanted) {
  TGenericFileSystem* fs = Entry.FileSystem;
  const uint32_t sector = fs->Disk->BytesPerSector;
  if (Entry.Runs.PairCount() == 0 || sector < 512 || sector > 4096) return false;
  const int64_t first = Entry.Runs.GetStart(0);
  if (first <= 0) return false;
  std::vector<uint8_t> record(sector);
  if (!fs->ReadUnits(1, record.data(), 1, first)) return false;
  const uint32_t allocated = GetLE32(record.data() + mrBytesAllocated);
  if ((allocated != 1024 && allocated != 4096) || allocated % sector != 0) return false;
  record.resize(allocated);
  for (uint32_t k = 1; k < allocated / sector; ++k)
    if (!fs->ReadUnits(1, record.data() + static_cast<size_t>(k) * sector, 1, first + k)) return false;
  if (!ApplyFixups(record.data(), record.size(), sector, allocated)) return false;
  const int64_t inUse = std::min<int64_t>(GetLE32(record.data() + mrBytesInUse), allocated);
  // An offset of 0 is no place of data: the record held none (they lie in another record).
  const int64_t offset = Entry.ResidentOffset;
  if (offset <= 0 || Wanted < 0 || offset > inUse || Wanted > inUse - offset) return false;
  if (auto* memory = dynamic_cast<TMemoryStream*>(&Stream)) memory->SetSize(Wanted);
  Stream.SetPosition(0);
  return Stream.Write(record.data() + offset, Wanted) == Wanted;
}

}  // namespace

bool ReadGenericFile(const TFileEntry& Entry, TStream& Stream, int64_t Limit,
                     const std::function<bool()>& MoreWanted, TReadFindings* Findings) {
  THostSink& host = Host();
  // The name in the code page, for the log lines only: made when one is written.
  const auto name = [&Entry] { return WideToAnsi(Entry.Name); };
  Stream.Seek(0, soBeginning);
  auto* memory = dynamic_cast<TMemoryStream*>(&Stream);
  // The bytes wanted: the whole file, or its first Limit bytes.
  const int64_t wanted = Limit >= 0 && Limit < Entry.Size ? Limit : Entry.Size;
  if (memory) {
    memory->Clear();
    if (wanted > MaxMemoryRead) {
      host.Log(2, "Unable to read: " + name() + ", size = " + Num(Entry.Size));
      return false;
    }
  }
  // A negative size would make every run count as part of the file.
  if (Entry.Size < 0) {
    host.Log(2, "Unable to read: " + name() + ", size = " + Num(Entry.Size));
    return false;
  }
  if (memory) memory->SetSize(wanted);

  if (Entry.Kind != fkDeleted && Entry.Kind != fkLostCluster && Entry.Kind != fkLostSector) {
    host.Log(1, "Trying to read file that is not readable.");
    return false;
  }
  TGenericFileSystem* fs = Entry.FileSystem;
  if (!fs || !fs->Disk) return false;
  // The unit is the one the runs count in: an MFT record found by the sector sweep keeps its
  // own runs of clusters.
  const int kind = Entry.SectorUnits ? 1 : 0;
  const int64_t unit = Entry.SectorUnits ? fs->Disk->BytesPerSector : fs->Disk->BytesPerCluster;
  if (unit <= 0) return false;

  const int64_t logicalCount = UnitsFor(Entry.Size, unit);
  const int64_t physicalCount =
      Entry.AllocatedSize > 0 ? UnitsFor(Entry.AllocatedSize, unit) : logicalCount;

  if (Entry.Resident) {
    // Counted in sectors: a file rebuilt from its old record, which may lie on any volume now.
    if (Entry.SectorUnits) return ReadRecordData(Entry, Stream, wanted);
    if (auto* ntfs = dynamic_cast<TNTFS*>(fs)) return ntfs->ReadFileData(Entry, Stream);
  }
  if (Entry.Runs.PairCount() == 0) {
    host.Log(2, "File " + name() + " has no runlist.");
    return false;
  }

  const int64_t runTotal = RunTotal(Entry.Runs);
  for (const TPair& p : Entry.Runs.Items())
    if (p.Start == -1 && p.Count < 0) host.Log(1, "Negative run in MFT: " + Num(Entry.RecordNumber));
  if (runTotal != physicalCount) {
    host.Log(2, "Invalid file " + name() + " at MFT: " + Num(Entry.RecordNumber));
    host.Log(2, "PC:" + Num(physicalCount) + " LC:" + Num(logicalCount) + " RC:" + Num(runTotal));
    for (const TPair& p : Entry.Runs.Items())
      host.Log(2, "RL: " + Num(p.Start) + ":" + Num(p.Count));
    if (!RunsReadable(runTotal, physicalCount)) return false;
    host.Log(1, "Truncated file.  Can only view/save " + Num(runTotal) + " clusters.");
  } else if (memory && wanted == Entry.Size && runTotal > MaxMemoryRead / unit) {
    return false;
  }

  for (const TPair& p : Entry.Runs.Items())
    if (p.Count < 0 && (p.Start > 0 || p.Start == -1)) host.Log(1, "Run was negative for file " + name());
  // The bytes from here on were never written by the file: they read as zeros.
  const int64_t init = Entry.InitialisedSize >= 0 ? Entry.InitialisedSize : INT64_MAX;
  if (Entry.Encrypted()) {
    // Without its owner's key the data cannot be read: it is given as the disk holds it.
    host.Log(1, "File " + name() + " is encrypted: its data stays encrypted.");
    if (Findings) Findings->Encrypted = true;
  } else if (Entry.Compressed()) {
    if (Entry.CompressionUnit == 0 || Entry.CompressionUnit > 20 ||
        (unit << Entry.CompressionUnit) > MaxCompressionUnitBytes) {
      host.Log(1, "File " + name() + " is compressed in units of 2^" + Num(Entry.CompressionUnit) +
                      (Entry.SectorUnits ? " sectors" : " clusters") + ", which cannot be decompressed.");
      return false;
    }
    int64_t written = 0, damaged = 0;
    TWalkEnd end = TWalkEnd::Whole;
    if (!ReadCompressedUnits(Entry, Stream, wanted, unit, init, MoreWanted, written, damaged, end, Findings))
      return false;
    if (end == TWalkEnd::PastVolume) {
      host.Log(1, "File " + name() + " runs past the end of the volume: only " + Num(written) +
                      " of " + Num(Entry.Size) + " bytes can be read.");
      if (memory) memory->SetSize(written);
    }
    if (damaged > 0) {
      host.Log(1, "File " + name() + ": " + Num(damaged) +
                      " of its compression units do not decompress; what decompressed of them is kept.");
      if (Findings) Findings->Damaged = true;
    }
    return true;
  }
  std::vector<uint8_t> buffer;  // made when a unit goes through it (whole units into memory do not)
  int64_t written = 0;
  bool failed = false;
  // Whole clusters into memory that follow each other on the disk are read in one piece (up to
  // a mebibyte); the walk then goes over the rest of the piece, the units expected next. When
  // the piece could not be read, each of its units is read on its own: a damaged disk is not
  // asked for its unreadable sectors over and over.
  int64_t pieceNext = 0, pieceLeft = 0;
  bool pieceRead = false;
  const int64_t perPiece = std::max<int64_t>(1, (int64_t{1} << 20) / unit);
  bool asked = !MoreWanted;  // the question comes once, before the second unit
  const TWalkEnd end = WalkUnits(Entry, wanted, unit, [&](int64_t u, int64_t n, int64_t after) {
    if (SearchAborted) return false;
    if (!asked && written > 0) {
      asked = true;
      if (!MoreWanted()) return false;
      Stream.Seek(written, soBeginning);  // where the question may have read
    }
    PumpMessages();
    // The bytes of this unit the file wrote; a unit past them is not read.
    const int64_t valid = std::min(n, init - written);
    if (valid <= 0) u = -1;
    // A whole unit into memory goes straight to its place: no copy through the unit buffer.
    if (memory && u > 0 && n == unit && written + n <= memory->Size()) {
      uint8_t* at = memory->Memory() + written;
      bool read = false;
      if (pieceLeft > 0 && u == pieceNext) {
        ++pieceNext;
        --pieceLeft;
        read = pieceRead;  // with its piece
      } else {
        pieceLeft = 0;
        // The first unit alone while the question on it is still to come.
        const int64_t piece = asked ? std::min({after + 1, (memory->Size() - written) / unit, perPiece,
                                                UnitsFor(init - written, unit)})
                                    : 1;
        // One cluster alone too, past the sector cache: it is read once, not in a window of
        // the sectors around it.
        if (kind == 0 && piece >= 1) {
          read = pieceRead = fs->ReadClusterRun(at, u, static_cast<int32_t>(piece));
          pieceNext = u + 1;
          pieceLeft = piece - 1;
        }
      }
      if (!read && !fs->ReadUnits(kind, at, 1, u)) UnitNotRead(*fs, kind, u, at, n, valid, Findings);
      if (valid < n) std::memset(at + valid, 0, static_cast<size_t>(n - valid));
      written += n;
      memory->Seek(written, soBeginning);
      return true;
    }
    pieceLeft = 0;
    buffer.resize(static_cast<size_t>(unit));
    if (u > 0) {
      if (!fs->ReadUnits(kind, buffer.data(), 1, u))
        UnitNotRead(*fs, kind, u, buffer.data(), static_cast<int64_t>(buffer.size()), valid, Findings);
      if (valid < n) std::memset(buffer.data() + valid, 0, static_cast<size_t>(n - valid));
    } else {
      std::memset(buffer.data(), 0, buffer.size());
    }
    try {
      if (Stream.Write(buffer.data(), n) != n) failed = true;
    } catch (const EStreamError&) {
      failed = true;
    }
    if (failed) return false;
    written += n;
    return true;
  });
  if (failed) return false;
  if (end == TWalkEnd::PastVolume) {
    // The file ends where the volume does: it is shorter than its size says.
    host.Log(1, "File " + name() + " runs past the end of the volume: only " + Num(written) +
                    " of " + Num(Entry.Size) + " bytes can be read.");
    if (memory) memory->SetSize(written);
  }
  return true;
}

int64_t GenericFileBytes(const TFileEntry& Entry) {
  if (Entry.Size <= 0) return 0;
  if (Entry.Kind != fkDeleted && Entry.Kind != fkLostCluster && Entry.Kind != fkLostSector) return 0;
  TGenericFileSystem* fs = Entry.FileSystem;
  if (!fs || !fs->Disk) return 0;
  const int64_t unit = Entry.SectorUnits ? fs->Disk->BytesPerSector : fs->Disk->BytesPerCluster;
  if (unit <= 0) return 0;
  if (Entry.Resident && (Entry.SectorUnits || dynamic_cast<TNTFS*>(fs))) return Entry.Size;
  // Runs that cover more units than the file takes, or none, are not read at all.
  const int64_t physicalCount =
      Entry.AllocatedSize > 0 ? UnitsFor(Entry.AllocatedSize, unit) : UnitsFor(Entry.Size, unit);
  if (!RunsReadable(RunTotal(Entry.Runs), physicalCount)) return 0;
  int64_t bytes = 0;
  WalkUnits(Entry, Entry.Size, unit, [&](int64_t, int64_t n, int64_t) {
    bytes += n;
    return true;
  });
  return bytes;
}
