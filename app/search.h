// The spine of a search: the question whether the current results may go, one volume reader per
// checked drive (by its file-system code), the device and result-group nodes, the checked
// folders, then on every drive the deleted-file search, the lost-file sweep and (in sector-scan
// mode) the partition analysis, with the closing log lines. The main window owns one TSearch
// and calls it from its search actions; the class itself holds no widgets.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/flows/search/searchcontext.h"
#include "volume/makereader.h"

class TDriveSearch;
class TFileDriver;
class TFolderSearch;
class TFormFilesSink;
class TFormMain;
class TGenericFileSystem;
struct TDriveNode;

// The folder scanner's counting pass is running.
extern bool CountPass;
// Files counted in the checked folders by the counting pass.
extern int32_t FolderFileCount;

class TSearch {
public:
  explicit TSearch(TFormMain& Main);
  ~TSearch();

  // The handler of actSearch and actSelect: wizard, clear-results question, progress window,
  // SearchDrives.
  void actSelectExecute();
  // One whole search over the checked nodes of the drive tree.
  void SearchDrives();

  // Shows the search wizard modally; 1 when the user starts the search.
  std::function<int()> ShowWizard;
  // Empties the preview's property list and text and brings its text page to the front.
  std::function<void()> ClearPreview;
  // The folder search of the checked folders (counting pass, then the search pass); by default
  // FolderSearch's; null: the folders get their nodes only.
  std::function<void(const std::vector<std::string>& Folders)> SearchFolders;
  // The partition analysis after a sector scan of one drive; null: not part of this build yet.
  std::function<void(TGenericFileSystem* FileSystem)> AnalyseFormat;
  // The drive tree's nodes in tree order (default: the main window's drive tree).
  std::function<std::vector<TDriveNode>()> DriveNodes;

  // The main window's instances of the OLE, text and MFT-record drivers (null while the build
  // has none); the sector scan switches the first two off, the other searches the third.
  TFileDriver* OLEDriver = nullptr;
  TFileDriver* TEXTDriver = nullptr;
  TFileDriver* NTFileDriver = nullptr;

  TSearchContext Context;
  // The folder search (its scanner and SearchFile).
  std::unique_ptr<TFolderSearch> FolderSearch;

private:
  void SwitchDrivers();
  void SetBusyCursor(bool Busy);

  TFormMain& Main;
  std::unique_ptr<TFormFilesSink> Sink;
  std::unique_ptr<TDriveSearch> Drive;  // the searches of each drive
  bool CursorSet = false;
};
