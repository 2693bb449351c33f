// The lost-file sweep of a fixture image mapped as drive D:, as the program sweeps a drive: the
// reader (FAT unless another is named) opened and initialised, a collecting sink with the
// drive's result group, the sweep at the Level set, and what it found.
#pragma once

#include <string>
#include <vector>

#include "app/flows/files/readfile.h"
#include "app/flows/results/collectingsink.h"
#include "app/flows/search/carving.h"
#include "app/flows/search/foundfile.h"
#include "app/flows/search/searchcontext.h"
#include "platform/drives.h"
#include "recognition/builtin.h"
#include "recognition/filedrivers.h"
#include "volume/fat32.h"
#include "volume/stream.h"

// Maps the image at Path as drive D: (and nothing else) and registers every built-in driver
// in its trial order; the test then selects the drivers it sweeps with.
inline void PrepareFixtureDrive(TFileDrivers& Drivers, const std::string& Path) {
  UseMappedDrivesOnly();
  MapDrive("D", Path);
  RegisterBuiltInDrivers(Drivers);
  Drivers.SortByPriority();
}

// The bytes of a found file through the program's own reading path; empty when unreadable.
inline std::vector<uint8_t> FoundBytes(const TFileEntry& E) {
  TMemoryStream m;
  if (!ReadGenericFile(E, m)) return {};
  return m.Bytes();
}

// The sweep of an initialised volume at the Level set, into Sink under the device node Root.
inline void SweepVolume(TFileDrivers& Drivers, TGenericFileSystem& Volume, TCollectingSink& Sink,
                        const std::u16string& Root) {
  Sink.AddRootNode(&Volume, Root, 3);
  Sink.AddSubNode(&Volume, u"検索結果", 78);
  TSearchContext ctx;
  ctx.Drivers = &Drivers;
  ctx.Results = &Sink;
  TLostFileSearch(ctx).SearchLostGeneric(&Volume);
}

// True when the first free unit after the runs of E is where another file found in Sink begins.
inline bool EndsWhereAFindBegins(const TCollectingSink& Sink, const TFileEntry& E) {
  if (E.Runs.PairCount() == 0 || !E.FileSystem || !E.FileSystem->Disk) return false;
  const int last = E.Runs.PairCount() - 1;
  const int64_t units = E.FileSystem->Disk->LastUnit(E.SectorUnits) + 1;
  int64_t next = E.Runs.GetStart(last) + E.Runs.GetCount(last);
  while (next < units && !IsUnallocated(E.FileSystem, E.SectorUnits ? 1 : 0, next)) ++next;
  for (const TFileEntry& f : Sink.Files)
    if (&f != &E && f.FileSystem == E.FileSystem && f.StartPosition == next) return true;
  return false;
}

template <class TReader>
struct TDriveSweep {
  explicit TDriveSweep(TFileDrivers& Registry) : Drivers(Registry), Sink(&Registry) {}
  // Opens D: and sweeps it; false when its volume cannot be initialised.
  bool Run() {
    Fs.Disk->Open("D");
    if (!Fs.Initialise()) return false;
    SweepVolume(Drivers, Fs, Sink, u"D:");
    return true;
  }

  TFileDrivers& Drivers;
  TReader Fs;
  TCollectingSink Sink;
};
using TFatSweep = TDriveSweep<TFAT32>;
