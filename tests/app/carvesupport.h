// The lost-file sweep of a fixture image mapped as drive D:, as the program sweeps a drive: the
// reader opened and initialised, a collecting sink with the drive's result group, the sweep at
// the Level set, and what it found.
#pragma once

#include "app/flows/carving.h"
#include "app/flows/collectingsink.h"
#include "app/flows/searchcontext.h"
#include "recognition/filedrivers.h"
#include "volume/fat32.h"

struct TFatSweep {
  explicit TFatSweep(TFileDrivers& Registry) : Drivers(Registry), Sink(&Registry) {}
  // Opens D: and sweeps it; false when its volume cannot be initialised.
  bool Run() {
    Fs.Disk->Open("D");
    if (!Fs.Initialise()) return false;
    Sink.AddRootNode(&Fs, u"D:", 3);
    Sink.AddSubNode(&Fs, u"検索結果", 78);
    TSearchContext ctx;
    ctx.Drivers = &Drivers;
    ctx.Results = &Sink;
    TLostFileSearch(ctx).SearchLostGeneric(&Fs);
    return true;
  }

  TFileDrivers& Drivers;
  TFAT32 Fs;
  TCollectingSink Sink;
};
