// The drive tree: where the user chooses what a search covers. Three roots: the drives (drive
// letters, and physical drives in sector-scan mode or when the options allow them), the folders
// whose existing files are examined, and a line to add a folder. The search wizard hosts the form
// in its drive page and rebuilds the tree (ScanDrives) when the page is reached; the search reads
// every node's record and check state (Nodes); saving and preview ask a reader's file-system code
// (GetFileSystem).
#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/flows/search/searchcontext.h"  // SectorScanMode

class QHeaderView;
class QLabel;
class QTreeWidget;
class QTreeWidgetItem;
class TGenericFileSystem;
class TImageList;

// Kinds of node.
enum : uint8_t { dkDrivesRoot = 0, dkFoldersRoot = 1, dkAddFolder = 2, dkDrive = 3, dkFolder = 4 };
// The file-system code of the folders root, the add-folder line and every folder.
constexpr uint8_t FolderFileSystemType = 6;

// One node's record.
struct TDriveData {
  bool IsItem = false;         // a drive or folder entry (false for the three roots)
  uint8_t Kind = 0;            // dk...
  std::string Text;            // caption (UTF-8); a folder's path ends with a separator
  std::string Letter;          // "A".."Z" or "0".."9" for a drive; empty otherwise
  uint8_t FileSystemType = 0;  // TLogicalDisk::FileSystemType of a drive; 6 for folders
  int32_t ImageIndex = -1;
};

// Check states (the values of Qt::CheckState).
enum TDriveCheck : uint8_t { dcUnchecked = 0, dcMixed = 1, dcChecked = 2 };

// A node as the search reads it: tree order, the record, the check state, the depth.
struct TDriveNode {
  TDriveData Data;
  TDriveCheck Check = dcUnchecked;
  bool TopLevel = false;
};

// Some top-level node of the tree is checked or mixed.
extern bool DrivesChosen;
// The options allow physical drives outside sector-scan mode (not stored; cleared at start).
extern bool AllowPhysicalDrives;

// The folder dialog of "add a folder": the chosen folder, or empty when the user cancelled.
using TFolderChooser = std::function<QString(QWidget* Parent, const QString& Caption)>;

class TFormScanning;

class TFormDrives : public QWidget {
  Q_OBJECT
public:
  explicit TFormDrives(const TImageList* Images = nullptr, QWidget* Parent = nullptr);
  ~TFormDrives() override;

  void ScanDrives();
  bool AnySelected() const;
  bool DrivesSelected() const;
  void AddFolder(const QString& Path, int32_t ImageIndex);
  void ClearDrives();
  void ClearFolders();
  // 0 every child checked or mixed, 1 some, 2 none (also without children).
  int ChildrenState(QTreeWidgetItem* Node) const;
  // The file-system code of the drive entry whose text begins like the reader's drive text.
  uint8_t GetFileSystem(const TGenericFileSystem* FileSystem) const;
  uint8_t GetFileSystem(const std::string& DriveText) const;

  // Every node in tree order (the roots and their entries).
  std::vector<TDriveNode> Nodes() const;
  // Sets the check state of the entry whose text is Text (a drive's text starts with its letter
  // or digit; a folder's text is its path). False when there is none.
  bool CheckEntry(const QString& Text, bool Checked = true);
  // The entries' captions of one root (0 drives, 1 folders).
  QStringList EntryTexts(int Root) const;
  // Texts of the folders that the user added (image 8), for SearchFolders at the close.
  QStringList UserFolders() const;
  // True when the last ScanDrives listed the default and stored folders (not in sector-scan mode,
  // and not before the first scan): only then do the user's folders stand in the tree.
  bool FoldersListed() const { return FoldersShown; }
  // The search disables the tree while it runs.
  void SetTreeEnabled(bool Enabled);

  // Handlers.
  void vstDrivesDblClick();
  // A check box was clicked on Node: refused for an empty root and the add-folder line.
  bool vstDrivesChecking(QTreeWidgetItem* Node) const;
  void vstDrivesChecked();

  // Called after every change of the checks: the main window's and the wizard's button set-ups.
  std::function<void()> MainSetupButtons;
  std::function<void()> WizSetupButtons;
  // The folder dialog pdAddFolder; tests put their own in its place.
  TFolderChooser pdAddFolder;

  QTreeWidget* vstDrives = nullptr;
  QTreeWidgetItem* Root(int Index) const;
  TDriveData* DataOf(QTreeWidgetItem* Node) const;

private:
  bool FoldersShown = false;
  QTreeWidgetItem* MakeRoot(uint8_t Kind, const QString& Caption, int32_t Image, bool Checkable);
  QTreeWidgetItem* AddEntry(QTreeWidgetItem* Parent, const TDriveData& Data);
  void AddDrive(const std::string& Name, bool Physical);
  void RefreshRootCheckable();
  void AfterCheckChange();
  void SetIcon(QTreeWidgetItem* Node, int32_t Image);

  const TImageList* Images;
  int Updating = 0;
};

// The small notice shown while the drives are scanned.
class TFormScanning : public QWidget {
  Q_OBJECT
public:
  explicit TFormScanning(QWidget* Owner);
  QLabel* Label1;
};

// The size part of a drive's caption: "  74.51 GB" from 1024 MB on, else "  700.00 MB" (two
// decimals, the locale's decimal separator).
QString DriveSizeText(int64_t Bytes);
