#include "app/flows/files/readfile.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "volume/fileentry.h"
#include "volume/generic.h"
#include "volume/host.h"
#include "volume/mftrecord.h"
#include "volume/ntfs.h"
#include "volume/stream.h"

namespace {

std::string Num(int64_t V) { return std::to_string(V); }

// The file's name in the code page, for the log lines only: made when one is written.
std::string LogName(const TFileEntry& Entry) { return WideToAnsi(Entry.Name); }

// Whole units needed for Bytes (a fraction counts as one); 0 for no bytes.
int64_t UnitsFor(int64_t Bytes, int64_t Unit) {
  if (Bytes <= 0) return 0;
  return Bytes / Unit + (Bytes % Unit != 0 ? 1 : 0);
}

// A run list is read only when it covers the units the file takes, or fewer (a cut file).
bool RunsReadable(int64_t RunTotal, int64_t PhysicalCount) {
  return RunTotal == PhysicalCount || (RunTotal < PhysicalCount && RunTotal >= 1);
}

// The most bytes one piece of a file takes through the read (the pieces of a memory stream go
// straight to their place).
constexpr int64_t PieceBytes = int64_t{1} << 20;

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

// The one loop that writes a found file: the pieces Units gives, one after another, into a memory
// stream straight to their place, into any other stream through a buffer. The first piece is a
// single unit while the question on it is still to come; stop is served between pieces; where the
// pieces end before the bytes Wanted, the file ends there (logged), and what the read found goes
// to Findings. False when the stream refuses the bytes.
bool WritePieces(const TFileEntry& Entry, TFileUnits& Units, TStream& Stream, int64_t Wanted,
                 const std::function<bool()>& MoreWanted, TReadFindings* Findings) {
  THostSink& host = Host();
  auto* memory = dynamic_cast<TMemoryStream*>(&Stream);
  // Made at the first piece, no larger than the file, and not filled first: every piece is
  // written over before it is used.
  std::unique_ptr<uint8_t[]> buffer;
  int64_t bufferBytes = 0;
  int64_t written = 0, undecoded = 0, unread = 0;
  bool asked = !MoreWanted, stopped = false;
  TUnitsStep step = TUnitsStep::End;
  for (;;) {
    if (SearchAborted) {
      stopped = true;
      break;
    }
    if (!asked && written > 0 && written < Wanted) {
      asked = true;
      if (!MoreWanted()) {
        stopped = true;
        break;
      }
      Stream.Seek(written, soBeginning);  // where the question may have read
    }
    PumpMessages();
    const int64_t room = asked ? std::max(PieceBytes, Units.UnitBytes()) : Units.UnitBytes();
    uint8_t* at = nullptr;
    int64_t space = room;
    if (memory) {
      at = memory->Memory() + written;
      space = std::min(room, memory->Size() - written);
    } else {
      if (!buffer) {
        bufferBytes = std::min(std::max(PieceBytes, Units.UnitBytes()), Wanted);
        buffer = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(bufferBytes));
      }
      at = buffer.get();
      space = std::min(room, bufferBytes);
    }
    TUnitPiece piece;
    step = Units.Next(at, space, piece);
    if (step != TUnitsStep::Piece) break;
    if (memory) {
      memory->Seek(written + piece.Bytes, soBeginning);
    } else {
      try {
        if (Stream.Write(at, piece.Bytes) != piece.Bytes) return false;
      } catch (const EStreamError&) {
        return false;
      }
    }
    written += piece.Bytes;
    undecoded += piece.Undecoded ? 1 : 0;
    unread += piece.Unread;
  }

  if (step == TUnitsStep::PastVolume) {
    // The file ends where the volume does: it is shorter than its size says.
    host.Log(1, "File " + LogName(Entry) + " runs past the end of the volume: only " + Num(written) +
                    " of " + Num(Entry.Size) + " bytes can be read.");
    if (memory) memory->SetSize(written);
  } else if (!stopped && written < Wanted) {
    host.Log(1, "File " + LogName(Entry) + " ends where its runs end: only " + Num(written) + " of " +
                    Num(Entry.Size) + " bytes can be read.");
  }
  if (undecoded > 0) {
    host.Log(1, "File " + LogName(Entry) + ": " + Num(undecoded) +
                    " of its compression units do not decompress; what decompressed of them is kept.");
    if (Findings) Findings->Damaged = true;
  }
  // What was not asked for (a stop, a question answered no) is not missing from the file.
  if (!stopped) unread += Wanted - written;
  if (Findings) Findings->UnreadBytes = unread;
  return true;
}

}  // namespace

bool ReadGenericFile(const TFileEntry& Entry, TStream& Stream, int64_t Limit,
                     const std::function<bool()>& MoreWanted, TReadFindings* Findings) {
  THostSink& host = Host();
  Stream.Seek(0, soBeginning);
  auto* memory = dynamic_cast<TMemoryStream*>(&Stream);
  // The bytes wanted: the whole file, or its first Limit bytes.
  const int64_t wanted = Limit >= 0 && Limit < Entry.Size ? Limit : Entry.Size;
  if (memory) {
    memory->Clear();
    if (wanted > MaxMemoryRead) {
      host.Log(2, "Unable to read: " + LogName(Entry) + ", size = " + Num(Entry.Size));
      return false;
    }
  }
  // A negative size would make every run count as part of the file.
  if (Entry.Size < 0) {
    host.Log(2, "Unable to read: " + LogName(Entry) + ", size = " + Num(Entry.Size));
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
    host.Log(2, "File " + LogName(Entry) + " has no runlist.");
    return false;
  }

  const int64_t runTotal = TRunCursor::Total(Entry.Runs);
  for (const TPair& p : Entry.Runs.Items())
    if (p.Start == -1 && p.Count < 0) host.Log(1, "Negative run in MFT: " + Num(Entry.RecordNumber));
  if (runTotal != physicalCount) {
    host.Log(2, "Invalid file " + LogName(Entry) + " at MFT: " + Num(Entry.RecordNumber));
    host.Log(2, "PC:" + Num(physicalCount) + " LC:" + Num(logicalCount) + " RC:" + Num(runTotal));
    for (const TPair& p : Entry.Runs.Items())
      host.Log(2, "RL: " + Num(p.Start) + ":" + Num(p.Count));
    if (!RunsReadable(runTotal, physicalCount)) return false;
    host.Log(1, "Truncated file.  Can only view/save " + Num(runTotal) + " clusters.");
  } else if (memory && wanted == Entry.Size && runTotal > MaxMemoryRead / unit) {
    return false;
  }

  for (const TPair& p : Entry.Runs.Items())
    if (p.Count < 0 && RunStartCounts(p.Start)) host.Log(1, "Run was negative for file " + LogName(Entry));
  TFileUnits units(Entry, wanted);
  if (Entry.Encrypted()) {
    // Without its owner's key the data cannot be read: it is given as the disk holds it.
    host.Log(1, "File " + LogName(Entry) + " is encrypted: its data stays encrypted.");
    if (Findings) Findings->Encrypted = true;
  } else if (units.UnusableCompressionUnit()) {
    host.Log(1, "File " + LogName(Entry) + " is compressed in units of 2^" + Num(Entry.CompressionUnit) +
                    (Entry.SectorUnits ? " sectors" : " clusters") + ", which cannot be decompressed.");
    return false;
  }

  return WritePieces(Entry, units, Stream, wanted, MoreWanted, Findings);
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
  if (!RunsReadable(TRunCursor::Total(Entry.Runs), physicalCount)) return 0;
  return TFileUnits::Reach(Entry);
}
