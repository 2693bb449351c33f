#include "volume/fileunits.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "volume/fileentry.h"
#include "volume/generic.h"
#include "volume/host.h"
#include "volume/lznt1.h"

namespace {

// Whole units needed for Bytes (a fraction counts as one); 0 for no bytes.
int64_t UnitsFor(int64_t Bytes, int64_t Unit) {
  if (Bytes <= 0) return 0;
  return Bytes / Unit + (Bytes % Unit != 0 ? 1 : 0);
}

// Bytes of N units of Unit bytes, no more than Most (which N units may pass).
int64_t BytesOf(int64_t N, int64_t Unit, int64_t Most) {
  return N >= UnitsFor(Most, Unit) ? Most : N * Unit;
}

int64_t Times(int64_t A, int64_t B) { return B != 0 && A > INT64_MAX / B ? INT64_MAX : A * B; }

}  // namespace

TFileUnits::TFileUnits(const TFileEntry& E, int64_t W)
    : FS(E.FileSystem), Cursor(E.Runs), Kind(E.SectorUnits ? 1 : 0), Unit(0),
      Wanted(std::max<int64_t>(W, 0)), Init(E.InitialisedSize >= 0 ? E.InitialisedSize : INT64_MAX),
      LastUnit(-1), VolumeBytes(0), Compressed(E.Compressed() && !E.Encrypted()) {
  if (!FS || !FS->Disk) return;
  const TLogicalDisk& d = *FS->Disk;
  Unit = E.SectorUnits ? d.BytesPerSector : d.BytesPerCluster;
  LastUnit = std::max<int64_t>(d.LastUnit(E.SectorUnits), -1);
  VolumeBytes = std::max(Times(std::max<int64_t>(d.TotalSectors, 0), d.BytesPerSector),
                         Times(std::max<int64_t>(d.TotalClusters, 0), d.BytesPerCluster));
  if (Compressed) {
    const uint8_t shift = E.CompressionUnit;
    PerUnit = shift == 0 || shift > 20 || Unit <= 0 || (Unit << shift) > MaxCompressionUnitBytes
                  ? 0
                  : int64_t{1} << shift;
  }
}

int64_t TFileUnits::UnitBytes() const { return Compressed ? PerUnit * Unit : Unit; }

TUnitsStep TFileUnits::Next(uint8_t* Out, int64_t Room, TUnitPiece& Piece) {
  Piece = TUnitPiece();
  return Compressed ? NextCompressed(Out, Room, Piece, true) : NextPlain(Out, Room, Piece, true);
}

int64_t TFileUnits::Reach(const TFileEntry& Entry) {
  TFileUnits units(Entry, Entry.Size);
  if (units.Unit <= 0 || units.UnusableCompressionUnit()) return 0;
  TUnitPiece piece;
  while ((units.Compressed ? units.NextCompressed(nullptr, INT64_MAX, piece, false)
                           : units.NextPlain(nullptr, INT64_MAX, piece, false)) == TUnitsStep::Piece) {
  }
  return units.Done;
}

TUnitsStep TFileUnits::NextPlain(uint8_t* Out, int64_t Room, TUnitPiece& Piece, bool Read) {
  if (Done >= Wanted || Unit <= 0) return TUnitsStep::End;
  if (Left == 0 && !Cursor.Next(INT64_MAX, Place, Left)) return TUnitsStep::End;
  const int64_t rest = Wanted - Done;
  int64_t n = std::min({Left, UnitsFor(rest, Unit), std::max<int64_t>(Room / Unit, 1)});
  if (Place > 0) {
    // A unit past the end of the volume is no data of it: the file ends there.
    if (Place > LastUnit) return TUnitsStep::PastVolume;
    n = std::min(n, LastUnit - Place + 1);
  }
  int64_t bytes = BytesOf(n, Unit, rest);
  // Nor does a file of the volume hold more than the volume (a sparse run of terabytes).
  if (bytes > VolumeBytes - Done) {
    n = (VolumeBytes - Done) / Unit;
    if (n == 0) return TUnitsStep::PastVolume;
    bytes = n * Unit;
  }
  // The bytes the file wrote; past them it reads zeros, and a unit that holds none is not read.
  int64_t valid = std::clamp<int64_t>(Init - Done, 0, bytes);
  const bool read = Place > 0 && valid > 0;
  if (read && valid < bytes) {
    n = std::min(n, UnitsFor(valid, Unit));
    bytes = BytesOf(n, Unit, rest);
  }
  if (Read && !read) {
    std::memset(Out, 0, static_cast<size_t>(bytes));
  } else if (Read) {
    if (bytes >= Unit) {
      // Whole units straight to their place, in one request where the disk allows; when it does
      // not, one at a time, so that a damaged disk is not asked for its unreadable sectors over
      // and over and a stop is served between them.
      n = bytes / Unit;
      bytes = n * Unit;
      if (!ReadInOnePiece(Place, n, Out) && !KeepNamedLosses(Place, n, std::min(valid, bytes), Piece)) {
        n = 1;
        bytes = Unit;
        ReadOne(Place, Out, std::min(valid, bytes), Piece);
      }
    } else {
      // The file's last unit, cut to its size.
      uint8_t* scratch = Scratch.Get(Unit);
      ReadOne(Place, scratch, std::min(valid, bytes), Piece);
      std::memcpy(Out, scratch, static_cast<size_t>(bytes));
    }
    valid = std::min(valid, bytes);
    if (valid < bytes) std::memset(Out + valid, 0, static_cast<size_t>(bytes - valid));
  }
  if (Place > 0) Place += n;
  Left -= n;
  Done += bytes;
  Piece.Bytes = bytes;
  return TUnitsStep::Piece;
}

TUnitsStep TFileUnits::NextCompressed(uint8_t* Out, int64_t Room, TUnitPiece& Piece, bool Read) {
  (void)Room;  // a compression unit at a time, which always fits
  if (Done >= Wanted || Unit <= 0 || PerUnit == 0) return TUnitsStep::End;
  // The places of the unit's clusters as the runs name them (-1 a hole).
  Places.resize(static_cast<size_t>(PerUnit));
  int64_t covered = 0;
  while (covered < PerUnit) {
    if (Left == 0 && !Cursor.Next(INT64_MAX, Place, Left)) break;
    const int64_t k = std::min(Left, PerUnit - covered);
    for (int64_t i = 0; i < k; ++i) Places[static_cast<size_t>(covered + i)] = Place > 0 ? Place + i : -1;
    covered += k;
    Left -= k;
    if (Place > 0) Place += k;
  }
  if (covered == 0) return TUnitsStep::End;
  int64_t onDisk = 0;  // the places before the first hole
  while (onDisk < covered && Places[static_cast<size_t>(onDisk)] >= 0) ++onDisk;
  // A unit with a hole holds LZNT1 chunks in the places before it; one whose runs end inside it
  // (cut off: the places no run names are never read) is taken as chunks too, as far as they go;
  // one whose places are all on the disk is stored as it is.
  const bool holes = onDisk < covered;
  const bool cut = !holes && covered < PerUnit;
  const int64_t unitBytes = PerUnit * Unit;
  const int64_t n = std::min(unitBytes, Wanted - Done);
  for (int64_t i = 0; i < onDisk; ++i)
    if (Places[static_cast<size_t>(i)] > LastUnit) return TUnitsStep::PastVolume;
  if (n > VolumeBytes - Done) return TUnitsStep::PastVolume;
  // The bytes of this unit the file wrote; past them it reads zeros, and nothing is read.
  const int64_t valid = std::clamp<int64_t>(Init - Done, 0, n);
  int64_t bytes = n;
  if (Read && (valid == 0 || onDisk == 0)) {
    std::memset(Out, 0, static_cast<size_t>(n));
  } else if (Read) {
    // Decoded straight to its place when the whole unit is wanted.
    uint8_t* plain = n < unitBytes ? Plain.Get(unitBytes) : Out;
    if (!holes && !cut) {
      // Stored as it is: only the places that hold the bytes wanted.
      ReadPlaces(Places.data(), UnitsFor(valid, Unit), plain, Piece);
    } else {
      uint8_t* packed = Packed.Get(unitBytes);
      ReadPlaces(Places.data(), onDisk, packed, Piece);
      const size_t stored = static_cast<size_t>(onDisk * Unit);
      if (holes) {
        Piece.Undecoded = !Lznt1Decompress(packed, stored, plain, static_cast<size_t>(unitBytes));
      } else {
        size_t decoded = 0;
        Piece.Undecoded = !Lznt1DecompressCut(packed, stored, plain, static_cast<size_t>(unitBytes), decoded);
        // The file ends where the chunks its runs hold do, unless all it wrote is there.
        if (static_cast<int64_t>(decoded) < valid) bytes = static_cast<int64_t>(decoded);
      }
    }
    if (plain != Out) std::memcpy(Out, plain, static_cast<size_t>(bytes));
    if (valid < bytes) std::memset(Out + valid, 0, static_cast<size_t>(bytes - valid));
  }
  Done += bytes;
  Piece.Bytes = bytes;
  return TUnitsStep::Piece;
}

uint8_t* TFileUnits::TRoom::Get(int64_t Bytes) {
  if (Size < Bytes) {
    P = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(Bytes));
    Size = Bytes;
  }
  return P.get();
}

bool TFileUnits::ReadInOnePiece(int64_t First, int64_t Count, uint8_t* Out) {
  if (Count <= 0 || Count > INT32_MAX) return false;
  if (First >= FailedFrom && First < FailedEnd) return false;
  const bool read = Kind == 0 ? FS->ReadClusterRun(Out, First, static_cast<int32_t>(Count))
                              : FS->ReadUnits(Kind, Out, static_cast<int32_t>(Count), First);
  if (read) return true;
  FailedFrom = First;
  FailedEnd = First + Count;
  return false;
}

void TFileUnits::ReadOne(int64_t At, uint8_t* Out, int64_t FileBytes, TUnitPiece& Piece) {
  if (!FS->ReadUnits(Kind, Out, 1, At)) UnitUnreadable(At, Out, FileBytes, Piece);
}

void TFileUnits::UnitUnreadable(int64_t At, uint8_t* Out, int64_t FileBytes, TUnitPiece& Piece) {
  // A read given up because its work was stopped counts nothing: the read ends there.
  if (FS->Disk->ReadWasStopped()) {
    std::memset(Out, 0, static_cast<size_t>(Unit));
    return;
  }
  // Where the disk names the sectors it could not give, they alone are zeros; what it read of
  // the unit stays. A failure it cannot name costs the whole unit.
  if (FS->UnreadableBytes(Kind, At, Unit) > 0) {
    TellLoss(At, FS->UnreadableBytes(Kind, At, FileBytes), Piece);
  } else {
    std::memset(Out, 0, static_cast<size_t>(Unit));
    TellLoss(At, std::max<int64_t>(FileBytes, 0), Piece);
  }
}

bool TFileUnits::KeepNamedLosses(int64_t First, int64_t Count, int64_t FileBytes, TUnitPiece& Piece) {
  if (FS->Disk->ReadWasStopped()) return false;
  int64_t named = 0;
  for (int64_t i = 0; i < Count && named == 0; ++i) named += FS->UnreadableBytes(Kind, First + i, Unit);
  if (named == 0) return false;
  for (int64_t i = 0; i < Count; ++i)
    TellLoss(First + i, FS->UnreadableBytes(Kind, First + i, std::clamp<int64_t>(FileBytes - i * Unit, 0, Unit)), Piece);
  return true;
}

void TFileUnits::TellLoss(int64_t At, int64_t Lost, TUnitPiece& Piece) {
  // Sectors lost past the file's bytes (the unused end of its last cluster) cost it nothing.
  if (Lost <= 0) return;
  Host().Log(1, "Error reading cluster/sector " + std::to_string(At) + " in file.");
  Piece.Unread += Lost;
}

void TFileUnits::ReadPlaces(const int64_t* At, int64_t Count, uint8_t* Out, TUnitPiece& Piece) {
  for (int64_t i = 0; i < Count;) {
    int64_t n = 1;
    while (i + n < Count && At[i + n] == At[i] + n) ++n;
    uint8_t* to = Out + i * Unit;
    if (!ReadInOnePiece(At[i], n, to) && !KeepNamedLosses(At[i], n, n * Unit, Piece))
      for (int64_t j = 0; j < n; ++j) ReadOne(At[i] + j, to + j * Unit, Unit, Piece);
    i += n;
  }
}
