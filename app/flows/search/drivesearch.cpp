#include "app/flows/search/drivesearch.h"

#include <string>

#include "app/flows/search/carving.h"
#include "app/flows/search/deletedsearch.h"
#include "app/flows/search/searchcontext.h"
#include "app/flows/settings.h"
#include "volume/generic.h"
#include "volume/host.h"
#include "volume/logical.h"
#include "volume/utils.h"

TDriveSearch::TDriveSearch(TSearchContext& SearchContext)
    : Deleted(std::make_unique<TDeletedFileSearch>(SearchContext)),
      Lost(std::make_unique<TLostFileSearch>(SearchContext)),
      Context(SearchContext) {}

TDriveSearch::~TDriveSearch() = default;

bool TDriveSearch::Search(TGenericFileSystem* FS, char Letter) {
  THostSink& host = Host();
  const bool unallocated = Unallocated;
  bool initialised = false;
  if (!SearchAborted) {
    host.ProgressLow = 0;
    host.ProgressPos = 0;
    host.ProgressHigh = 1000;
    host.UpdateProgressForm();
    initialised = FS->Initialise();
    if (!initialised && !SearchAborted) {
      host.Log(1, "Not able to initialise drive " + std::string(1, Letter));
      if (SectorScanMode) {
        Unallocated = false;
        initialised = true;
      }
    }
  }
  if (initialised) {
    if (SwitchDrivers) SwitchDrivers();
    if (DeletedFiles) Deleted->SearchDeletedFiles(FS);
    if (LostFiles) Lost->SearchLostGeneric(FS);
    if (SectorScanMode && AnalyseFormat) AnalyseFormat(FS);
  } else if (Context.SetupButtons) {
    Context.SetupButtons();
  }
  Unallocated = unallocated;
  // A failing medium: the user is told how much of it could not be read.
  if (FS->Disk && FS->Disk->UnreadableTotal() > 0)
    host.Log(1, std::to_string(FS->Disk->UnreadableTotal()) + " sectors of drive " + FS->Disk->Drive +
                    " could not be read: " + SectorList(FS->Disk->UnreadableSectors(0, UINT64_MAX)) + ".");
  return initialised;
}
