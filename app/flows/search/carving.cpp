#include "app/flows/search/carving.h"

#include <algorithm>
#include <string>

#include "app/flows/results/filter.h"
#include "app/flows/results/resultsink.h"
#include "app/flows/search/foundfile.h"
#include "app/flows/search/searchcontext.h"
#include "app/flows/settings.h"
#include "platform/codepage.h"
#include "platform/drives.h"
#include "recognition/filedrivers.h"
#include "recognition/system/ntfile.h"
#include "volume/fat32.h"
#include "volume/generic.h"
#include "volume/host.h"
#include "volume/logical.h"
#include "volume/sectorstream.h"

namespace {

std::string Num(int64_t V) { return std::to_string(V); }

int64_t UnitsFor(int64_t Bytes, int64_t Unit) {
  if (Bytes <= 0 || Unit <= 0) return 0;
  return Bytes / Unit + (Bytes % Unit != 0 ? 1 : 0);
}

// Maps 64-bit positions onto the 32-bit progress fields, keeping their ratio.
struct TProgressScale {
  int Shift = 0;
  explicit TProgressScale(int64_t High) {
    while (Shift < 62 && (High >> Shift) > INT32_MAX) ++Shift;
  }
  int32_t operator()(int64_t V) const { return static_cast<int32_t>(std::max<int64_t>(V, 0) >> Shift); }
};

const std::u16string ResultGroup = u"検索結果";

// Finds listed behind a find that waits for its end: beyond these, a find inside it ends it
// like any other, so that what is kept for a while stays small.
constexpr size_t MaxFindsInside = 4096;
constexpr size_t MaxBytesInside = size_t{16} << 20;

}  // namespace

int64_t TUnitStretches::StretchEnd(TGenericFileSystem* FileSystem, uint8_t Level, int64_t Unit,
                                   int64_t Limit, bool& Free) {
  auto next = Known.upper_bound(Unit);
  if (next != Known.begin()) {
    auto at = std::prev(next);
    if (Unit < at->second.End) {
      Free = at->second.Free;
      return std::min(at->second.End, Limit + 1);
    }
  }
  // Not seen yet: asked unit by unit up to the next stretch already known, and kept.
  const int64_t stop = std::min(next == Known.end() ? Limit + 1 : next->first, Limit + 1);
  Free = IsUnallocated(FileSystem, Level, Unit);
  int64_t end = Unit + 1;
  while (end < stop && IsUnallocated(FileSystem, Level, end) == Free) {
    if ((end & 0xFFF) == 0) PumpMessages();
    ++end;
  }
  Known.emplace(Unit, TStretch{end, Free});
  return end;
}

void GenerateUnallocatedList(TGenericFileSystem* FileSystem, TFileEntry& Entry, TUnitStretches* Stretches) {
  const int64_t start = Entry.Runs.PairCount() > 0 ? Entry.Runs.GetStart(0) : 0;
  Entry.Runs.Clear();
  if (!FileSystem || !FileSystem->Disk) {
    Entry.Runs.Add(start, 1);
    return;
  }
  const TLogicalDisk& disk = *FileSystem->Disk;
  const uint8_t level = Entry.SectorUnits ? 1 : 0;
  const int64_t unit = Entry.SectorUnits ? disk.BytesPerSector : disk.BytesPerCluster;
  const int64_t limit = disk.LastUnit(Entry.SectorUnits);
  int64_t remaining = UnitsFor(Entry.Size, unit) - 1;
  if (remaining <= 0) {
    Entry.Runs.Add(start, 1);
    return;
  }
  if (!IsUnallocated(FileSystem, level, start)) return;
  TUnitStretches own;
  TUnitStretches& stretches = Stretches ? *Stretches : own;
  // The units after the start, up to the volume's last, a stretch of free or used ones at a
  // time: the free ones are taken until the size is reached.
  int64_t runStart = start, runLength = 1, cur = start + 1;
  while (!SearchAborted && remaining > 0 && cur <= limit) {
    PumpMessages();
    bool free = false;
    const int64_t end = stretches.StretchEnd(FileSystem, level, cur, limit, free);
    if (free) {
      const int64_t take = std::min(remaining, end - cur);
      if (runLength > 0 && cur == runStart + runLength) {
        runLength += take;
      } else {
        if (runLength > 0) Entry.Runs.Add(runStart, runLength);
        runStart = cur;
        runLength = take;
      }
      remaining -= take;
      cur += take;
    } else {
      if (runLength > 0) Entry.Runs.Add(runStart, runLength);
      runLength = 0;
      cur = end;
    }
  }
  if (!SearchAborted && runLength > 0) Entry.Runs.Add(runStart, runLength);
}

bool SweepRange(const TLogicalDisk& Disk, uint8_t UnitLevel, int64_t& Unit, int64_t& First,
                int64_t& End) {
  Unit = First = End = 0;
  if (UnitLevel == 0) {
    Unit = Disk.BytesPerCluster;
    First = Disk.FirstCluster;
    End = Disk.LastUnit(false) + 1;  // through the highest cluster (FAT numbers them from 2)
  } else if (UnitLevel == 1) {
    Unit = Disk.BytesPerSector;
    First = static_cast<int64_t>(Disk.FirstDataSector);
    End = Disk.TotalSectors;
  }
  if (Unit <= 0) Unit = 0;
  return Unit > 0;
}

void TLostFileSearch::SearchLostGeneric(TGenericFileSystem* FS) {
  UnitsExamined = UnitsSwept = 0;
  if (!FS || !FS->Disk || !Ctx.Drivers) return;
  THostSink& host = Host();
  TLogicalDisk& disk = *FS->Disk;
  const std::string drive = disk.Drive;
  TFileEntry work;
  TSectorStream stream;
  stream.FileSystem = FS;
  TSGrepStr& matcher = Ctx.FileNameMatcher ? *Ctx.FileNameMatcher : OwnMatcher;
  auto store = [&](int32_t Count) {
    if (Ctx.FilesFound) *Ctx.FilesFound = Count;
  };
  auto forbid = [&]() {
    if (Ctx.ForbiddenDrives) AddForbiddenDrive(*Ctx.ForbiddenDrives, FS);
  };

  host.Log(1, "Starting search of Lost Files on drive " + drive + "\\");
  // The sweep reads the volume from its start to its end: the system reads far ahead of it.
  const TReadPatternScope inOrder(disk, rpSequential);
  Ctx.Drivers->SearchStarted();
  host.StatusText = "Reading system areas on drive " + drive + "\\";
  host.UpdateProgressForm();
  if (Ctx.SetupButtons) Ctx.SetupButtons();

  if (SectorScanMode) {
    if (Ctx.NTFileDriver) Ctx.NTFileDriver->Info.Selected = true;
    Level = 1;
    if (disk.IsPhysicalDrive()) Unallocated = false;
  } else if (Ctx.NTFileDriver) {
    Ctx.NTFileDriver->Info.Selected = false;
  }
  auto* fat = dynamic_cast<TFAT32*>(FS);
  if (fat) fat->LoadFATs();

  int64_t unit = 0, first = 0, end = 0;
  SweepRange(disk, Level, unit, first, end);
  const uint8_t kind = Level == 1 ? fkLostSector : fkLostCluster;
  if (PromptforStart && !SearchAborted && Ctx.AskRange && unit > 0) {
    int64_t f = first, e = end;
    if (Ctx.AskRange(f, e)) {
      first = f;
      end = e;
    }
  }

  if (unit > 0 && !SearchAborted) {
    const bool clusters = Level == 0;
    const int64_t spc = disk.SectorsPerCluster;
    const int64_t dataStart = static_cast<int64_t>(disk.FirstDataSector);
    const int64_t volumeSectors = disk.TotalSectors;
    const uint8_t level = Level;
    const TProgressScale scale(std::max(first, end));
    const std::string endText = Num(end);
    // Status texts are in the program's code page, like every text the progress window shows.
    static const std::string Searching8 = Utf8ToAnsi("検索中 ");
    static const std::string Analysing8 = Utf8ToAnsi(" ファイルを分析中です (");
    static const std::string Within8 = Utf8ToAnsi(" 内)");
    host.StatusText = Utf8ToAnsi("ドライブから失われたファイルを検索中 ") + drive + "\\";
    host.ProgressLow = scale(first);
    host.ProgressPos = scale(first);
    host.ProgressHigh = scale(end);
    host.UpdateProgressForm();
    bool skipping = false;
    int64_t skipLeft = 0;
    // A find whose size is partly only what a header claims (past the part its own structure
    // holds, or past what its analysis read) waits for the next find, which ends it when it
    // starts within the claimed part: a header in every sector lists each sector once, not the
    // rest of the volume each time. A find that lies wholly inside the waiting one and holds all
    // of its own size (a file stored in it, or bytes of it that look like one) does not end it:
    // it waits behind it, and the finds are listed in the order they were found.
    TFileEntry waiting;
    bool isWaiting = false;
    int64_t waitingHeld = 0;   // units of the waiting find seen to hold
    int64_t waitingUnits = 0;  // units its whole size takes
    int64_t countedTo = 0;     // free units from its start up to here are counted in room
    int64_t room = 0;
    std::vector<TFileEntry> inside;  // the finds waiting behind it, their runs made
    size_t insideBytes = 0;
    TUnitStretches stretches;  // free and used units seen while runs were made
    auto list = [&](TFileEntry& Entry) {
      store(Ctx.Results ? Ctx.Results->AddFile2(ResultGroup, Entry) : 0);
    };
    // The free units of the waiting find before unit Next (no more than the units it takes).
    // Finds come in order, so each unit is counted once.
    auto roomBefore = [&](int64_t Next) {
      for (; countedTo < Next && room < waitingUnits; ++countedTo)
        if (IsUnallocated(FS, level, countedTo)) ++room;
      return room;
    };
    // Lists the waiting find, ended before unit Next when Next lies in its claimed part (Next
    // -1: the sweep is over), then the finds behind it. Its runs are made once its size is
    // known, so a claim costs no more than the space up to the next find.
    auto listWaiting = [&](int64_t Next) {
      if (!isWaiting) return;
      isWaiting = false;
      if (Next >= 0 && roomBefore(Next) >= waitingHeld && room < waitingUnits) {
        waiting.Size = room * unit;
        CheckSDFiltering(waiting, matcher);
      }
      GenerateUnallocatedList(FS, waiting, &stretches);
      if (!SearchAborted) list(waiting);  // a half-made record is not listed
      for (TFileEntry& e : inside) list(e);
      inside.clear();
      insideBytes = 0;
    };

    for (int64_t pos = first; pos < end && !SearchAborted; ++pos) {
      host.ProgressPos = scale(pos);
      // The pump is throttled by time anyway; asking for it every few units is enough.
      if (((pos - first) & 0x1F) == 0) PumpMessages();
      if (((pos - first) & 0xFFF) == 0)
        host.StatusText = Searching8 + drive + "  " + Num(pos) + " of " + endText;
      if (!IsUnallocated(FS, level, pos)) continue;
      ++UnitsSwept;
      if (skipping) {
        --skipLeft;
        skipping = skipLeft > 0;
        continue;
      }
      // The window: eight units from the first sector of this one.
      int64_t startSector = pos;
      if (clusters) startSector = fat ? dataStart + (pos - 2) * spc : pos * spc;
      stream.StartSector = startSector;
      stream.SkipUsed = Unallocated;  // units in use are passed over only when the sweep does
      stream.SetPosition(0);
      stream.SetSize(8 * unit);
      ++UnitsExamined;
      const int32_t idx = Ctx.Drivers->Identify(&stream, false);
      if (idx <= 0) continue;
      TFileDriver* driver = Ctx.Drivers->Driver(idx);
      if (!driver) continue;
      if (DetermineFilesize) {
        // The analysis window; a picture's end walk may go further (up to its own bound).
        stream.SetSize(std::max<int64_t>(driver->Info.MaxSize, driver->EndWalkLimit));
        host.StatusText = Num(pos) + Analysing8 + drive + Within8;
        host.UpdateProgressForm();
      }
      // The bytes the driver can see: its analysis window (or the identification window).
      const int64_t window = stream.Size();

      // An MFT record keeps its own runs, counted in clusters, whatever the sweep's unit.
      if (Ctx.NTFileDriver && Ctx.NTFileEntry && driver->Info.Name == Ctx.NTFileDriver->Info.Name) {
        stream.SetPosition(0);
        bool parsed = Ctx.Drivers->Analyse(idx, SectorScanMode);
        // A folder record (or an empty file's) describes no bytes, which the registry does not
        // take for a found file; the record itself is what the partition analysis needs.
        if (!parsed && Ctx.Drivers->LastError.empty())
          if (auto* nt = dynamic_cast<const TNTFileDriver*>(driver)) parsed = nt->Parsed;
        if (parsed) {
          work.Reset();
          work.Assign(*Ctx.NTFileEntry);
          work.FileSystem = FS;
          work.Kind = kind;
          work.SectorUnits = false;
          work.DriverIndex = idx;
          work.StartPosition = pos;
          // The allocated size bounds the size only where it describes the data (kept in
          // clusters). Data kept in the record have their own length, whatever the file name
          // says: Windows writes 0 there for such a small file.
          if (!work.Resident && work.AllocatedSize < work.Size) work.Size = work.AllocatedSize;
          host.Log(1, "Found MFT " + Num(work.RecordNumber) + " at " + Num(pos) + " called " +
                          WideToAnsi(work.Name));
          listWaiting(pos);
          list(work);
          forbid();
          continue;
        }
      }

      bool ok = false, analysed = false;
      int64_t reach = 0;  // how far into the file its analysis read
      if (!SearchAborted) {
        if (DetermineFilesize) {
          stream.SetPosition(0);
          // A size of no bytes is no find: it would be listed and saved empty.
          stream.Reach = 0;
          ok = Ctx.Drivers->Analyse(idx, SectorScanMode) && driver->FoundSize > 0;
          reach = stream.Reach;
          analysed = true;
        } else {
          // Nothing was analysed: no details of an earlier file; the sub-type is the one that
          // Identify saw in this file's header.
          const uint8_t sub = driver->SubIndex;
          driver->ResetResult();
          driver->SubIndex = sub;
          driver->FoundSize = static_cast<int64_t>(DefaultFileSize) * 1024 * 1024;
          ok = true;
        }
      }
      if (!ok && analysed && !Ctx.Drivers->LastError.empty())
        host.Log(1, "Error: " + Ctx.Drivers->LastError + " at sector/cluster " + Num(pos));
      if (!ok || SearchAborted) continue;

      // A size read from a header never runs past the end of the volume.
      const int64_t volumeBytes =
          std::max<int64_t>(volumeSectors - startSector, 0) * TSectorStream::SectorBytes;
      const int64_t size = std::min(std::max<int64_t>(driver->FoundSize, 0), volumeBytes);

      TDriverInformation info;
      work.Reset();
      work.Name.clear();
      work.FileSystem = FS;
      work.Kind = kind;
      work.DriverIndex = idx;
      work.SubDriverIndex = driver->SubIndex;
      work.StartPosition = pos;
      Ctx.Drivers->GetInfo(idx, work.SubDriverIndex, info);
      work.Extension = AnsiToWide(info.Extension);
      work.Size = size;
      work.ImageIndex = info.ImageIndex;
      work.SectorUnits = level == 1;
      work.Runs.Add(pos, UnitsFor(size, unit));
      work.Information.Assign(driver->Details);
      work.Information.AddFloat("Cluster", static_cast<double>(pos));

      forbid();
      work.FilteredOut = false;
      CheckSDFiltering(work, matcher);
      if (FilterByKeyword && !SearchAborted && !work.FilteredOut)
        work.FilteredOut = Ctx.Drivers->ContentFilter(idx, -1);

      if (work.Information.ContentsFull())
        host.Log(1, "Entries of the file at sector/cluster " + Num(pos) + " past the first " +
                        Num(static_cast<int64_t>(work.Information.Contents.size()) - 1) +
                        " are not kept");

      // How much of the size holds: what the driver says, else what its analysis read. A size
      // the user chose (no analysis) is taken as it is.
      const int64_t held = driver->HeldSize >= 0 ? driver->HeldSize : reach;
      const bool claimed = analysed && held < size;
      const int64_t units = UnitsFor(size, unit);
      const bool behind = isWaiting && !claimed && roomBefore(pos) + units <= waitingUnits &&
                          inside.size() < MaxFindsInside && insideBytes < MaxBytesInside;
      if (!behind) listWaiting(pos);
      if (claimed) {
        waiting = std::move(work);
        isWaiting = true;
        waitingHeld = UnitsFor(std::max<int64_t>(held, 1), unit);
        waitingUnits = units;
        countedTo = pos;
        room = 0;
      } else {
        GenerateUnallocatedList(FS, work, &stretches);
        if (SearchAborted) break;  // the half-made record is not listed
        if (behind) {
          insideBytes += work.Information.Bytes() + sizeof(TFileEntry);
          inside.push_back(std::move(work));
        } else {
          list(work);
        }
      }

      if (SkipFilesize || driver->SkipFound) {
        // A size the driver could not see all of is no reason to pass over free space.
        const int64_t skipBytes =
            driver->SkipFound ? std::min(size, window)
                              : std::min<int64_t>(static_cast<uint32_t>(driver->Info.MaxSize),
                                                  volumeBytes);
        skipLeft = UnitsFor(skipBytes, unit) - 1;
        skipping = skipLeft > 0;
      }
    }
    listWaiting(-1);
  }
  host.Log(1, "Completed search of drive " + drive);
}
