// The searches of one drive, in their order: its reader is initialised (in sector-scan mode a
// reader that cannot be initialised is still swept, over every unit), then the deleted-file
// search, the lost-file sweep and, in sector-scan mode, the partition analysis. The setting
// Unallocated, which a drive may change, comes back as it was.
#pragma once

#include <functional>
#include <memory>

class TDeletedFileSearch;
class TGenericFileSystem;
class TLostFileSearch;
struct TSearchContext;

class TDriveSearch {
public:
  explicit TDriveSearch(TSearchContext& Context);
  ~TDriveSearch();

  // Searches the drive whose reader FS has been opened; Letter names it in the log. False when
  // it could not be initialised and was passed over.
  bool Search(TGenericFileSystem* FS, char Letter);

  // Switches the drivers for the drive's searches (the sector scan's switches).
  std::function<void()> SwitchDrivers;
  // The partition analysis after a sector scan; null: none.
  std::function<void(TGenericFileSystem* FS)> AnalyseFormat;

  std::unique_ptr<TDeletedFileSearch> Deleted;
  std::unique_ptr<TLostFileSearch> Lost;

private:
  TSearchContext& Context;
};
