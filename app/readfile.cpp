#include "app/readfile.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "volume/fileentry.h"
#include "volume/generic.h"
#include "volume/host.h"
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

}  // namespace

bool ReadGenericFile(const TFileEntry& Entry, TStream& Stream) {
  THostSink& host = Host();
  const std::string name = WideToAnsi(Entry.Name);
  Stream.Seek(0, soBeginning);
  auto* memory = dynamic_cast<TMemoryStream*>(&Stream);
  if (memory) {
    memory->Clear();
    if (Entry.Size > MaxMemoryRead) {
      host.Log(2, "Unable to read: " + name + ", size = " + Num(Entry.Size));
      return false;
    }
  }
  // A negative size would make every run count as part of the file.
  if (Entry.Size < 0) {
    host.Log(2, "Unable to read: " + name + ", size = " + Num(Entry.Size));
    return false;
  }
  if (memory) memory->SetSize(Entry.Size);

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
    if (auto* ntfs = dynamic_cast<TNTFS*>(fs)) return ntfs->ReadFileData(Entry, Stream);
  }
  if (Entry.Runs.PairCount() == 0) {
    host.Log(2, "File " + name + " has no runlist.");
    return false;
  }

  int64_t runTotal = 0;
  for (const TPair& p : Entry.Runs.Items()) {
    if (p.Start > 0 || p.Start == -1) {
      const int64_t m = Magnitude(p.Count);
      runTotal = m > INT64_MAX - runTotal ? INT64_MAX : runTotal + m;
    }
    if (p.Start == -1 && p.Count < 0) host.Log(1, "Negative run in MFT: " + Num(Entry.RecordNumber));
  }
  if (runTotal != physicalCount) {
    host.Log(2, "Invalid file " + name + " at MFT: " + Num(Entry.RecordNumber));
    host.Log(2, "PC:" + Num(physicalCount) + " LC:" + Num(logicalCount) + " RC:" + Num(runTotal));
    for (const TPair& p : Entry.Runs.Items())
      host.Log(2, "RL: " + Num(p.Start) + ":" + Num(p.Count));
    if (runTotal > physicalCount || runTotal < 1) return false;
    host.Log(1, "Truncated file.  Can only view/save " + Num(runTotal) + " clusters.");
  } else if (memory && runTotal > MaxMemoryRead / unit) {
    return false;
  }

  std::vector<uint8_t> buffer(static_cast<size_t>(unit));
  int64_t index = 0;
  for (const TPair& p : Entry.Runs.Items()) {
    if (index >= logicalCount || SearchAborted) break;
    if (p.Start == 0 || (p.Start < 0 && p.Start != -1)) continue;
    if (p.Count < 0) {
      host.Log(1, "Run was negative for file " + name);
      continue;
    }
    for (int64_t j = 0; j < p.Count; ++j) {
      // The end is tested before each unit: nothing past the file's last unit is written.
      if (index >= logicalCount || SearchAborted) break;
      PumpMessages();
      if (p.Start > 0) {
        const bool inRange = j <= INT64_MAX - p.Start;
        const int64_t u = inRange ? p.Start + j : -1;
        if (!inRange || !fs->ReadUnits(kind, buffer.data(), 1, u)) {
          host.Log(1, "Error reading cluster/sector " + Num(u) + " in file.");
          std::memset(buffer.data(), 0, buffer.size());
        }
      } else {
        std::memset(buffer.data(), 0, buffer.size());
      }
      const int64_t n = index == logicalCount - 1 ? Entry.Size - unit * index : unit;
      try {
        if (Stream.Write(buffer.data(), n) != n) return false;
      } catch (const EStreamError&) {
        return false;
      }
      ++index;
    }
  }
  return true;
}
