// The result views: the type tree (searched devices, their result groups and one group per file
// type with its count) and the file list (one row per found file, showing the rows of the groups
// that the type tree's focus stands for). Both trees have check boxes; what is checked in the
// file list is what gets saved. Searches fill the views only through AddRootNode, AddSubNode and
// AddFile2; the rows are kept in our own models so that hundreds of thousands stay smooth.
#pragma once

#include <QAbstractItemModel>
#include <QAbstractTableModel>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/flows/results/resulttypes.h"
#include "volume/fileentry.h"

class QTreeView;
class QSplitter;
class TFileDrivers;
class TGenericFileSystem;
class TImageList;
class TFormFiles;

// Check states of every tree (the values of Qt::CheckState).
enum TCheckState : uint8_t { csUnchecked = 0, csMixed = 1, csChecked = 2 };

// Node roles in the type tree (TFileEntry::NodeKind).
enum : uint8_t { nkDevice = 0, nkResultGroup = 1, nkTypeGroup = 2 };

// One node of the type tree. Its entry holds the label (Name), the counts (Size: files added,
// AllocatedSize: files not filtered out), the group id and the type.
struct TTypeNode {
  TFileEntry Entry;
  // Type groups: the type name their label starts with, as it was when the group was made.
  std::u16string TypeName;
  // The label in the program's code page with a-z folded: the key the tree is sorted by.
  std::string SortKey;
  TTypeNode* Parent = nullptr;
  std::vector<std::unique_ptr<TTypeNode>> Children;  // kept sorted by SortKey
  TCheckState Check = csUnchecked;
  bool Visible = true;
  // Type groups: rows of the group in the file list, and how many of them are checked.
  int64_t Rows = 0;
  int64_t CheckedRows = 0;
};

// One row of the file list: its own copy of the found file.
struct TFileRow {
  std::unique_ptr<TFileEntry> Entry;
  TTypeNode* Group = nullptr;  // the type group whose id the entry carries
  bool Checked = false;
  bool Visible = false;
};

class TTypeTreeModel : public QAbstractItemModel {
  Q_OBJECT
public:
  explicit TTypeTreeModel(TFormFiles& Owner);

  QModelIndex index(int Row, int Column, const QModelIndex& Parent = {}) const override;
  QModelIndex parent(const QModelIndex& Index) const override;
  int rowCount(const QModelIndex& Parent = {}) const override;
  int columnCount(const QModelIndex& Parent = {}) const override;
  QVariant data(const QModelIndex& Index, int Role) const override;
  bool setData(const QModelIndex& Index, const QVariant& Value, int Role) override;
  Qt::ItemFlags flags(const QModelIndex& Index) const override;
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;

  TTypeNode* NodeOf(const QModelIndex& Index) const;
  QModelIndex IndexOf(const TTypeNode* Node) const;
  // Inserts Node among Parent's children at its sorted place; returns it.
  TTypeNode* Insert(TTypeNode* Parent, std::unique_ptr<TTypeNode> Node);
  // The label (and so the sort key) of Node changed: repaint it and move it to its place.
  void Relabelled(TTypeNode* Node);
  void Repaint(const TTypeNode* Node);
  void RepaintAll();
  void Clear();
  QString Caption = QStringLiteral("ファイルの種類のリスト");

private:
  TFormFiles& Form;
};

class TFileListModel : public QAbstractTableModel {
  Q_OBJECT
public:
  explicit TFileListModel(TFormFiles& Owner);

  int rowCount(const QModelIndex& Parent = {}) const override;
  int columnCount(const QModelIndex& Parent = {}) const override;
  QVariant data(const QModelIndex& Index, int Role) const override;
  bool setData(const QModelIndex& Index, const QVariant& Value, int Role) override;
  Qt::ItemFlags flags(const QModelIndex& Index) const override;
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;

  // Index into TFormFiles::Rows of a shown row; -1 when out of range.
  int32_t RowOf(const QModelIndex& Index) const;
  // Index of the shown row for Rows[Row]; invalid when that row is hidden.
  QModelIndex IndexOfRow(int32_t Row) const;
  // Shows exactly the rows whose Visible flag is set, in their order.
  void Rebuild();
  // Rows[Row], the last row, has just become visible.
  void Append(int32_t Row);
  void RepaintAll();

private:
  TFormFiles& Form;
  std::vector<int32_t> Shown;  // indexes into Rows, ascending
};

// The file list's columns.
enum : int {
  colName = 0, colSize, colType, colState, colFolder, colWritten, colCreated, colComment,
  FileColumnCount
};

class TFormFiles : public QWidget {
  Q_OBJECT
public:
  // Drivers: the registry whose identity records name and picture the types; Images: the shared
  // picture list; FilesFound: the main window's counter of files in the result (not filtered).
  TFormFiles(TFileDrivers* Drivers, const TImageList* Images, int32_t* FilesFound,
             QWidget* Parent = nullptr);
  ~TFormFiles() override;

  // --- Operations the searches and the other flows call ---
  void AddRootNode(TGenericFileSystem* FileSystem, const std::u16string& Name, int32_t ImageIndex);
  bool AddSubNode(TGenericFileSystem* FileSystem, const std::u16string& Name, int32_t ImageIndex);
  // Adds a copy of Entry under its type group of the result group GroupName; may name a nameless
  // lost file (Entry itself gets the name). Returns FilesFound.
  int32_t AddFile2(const std::u16string& GroupName, TFileEntry& Entry);
  void UpdateDriveList();
  // Deletes the rows with these indexes; the type groups lose them from their counts.
  void DeleteRows(const std::vector<int32_t>& RowIndexes);
  // The number of files in the result that are not filtered out.
  int32_t FilesFoundCount() const { return *FilesFound; }
  void ResetGroupCounts();
  void HideTypeGroups();
  // Shows or hides one row at once, whatever group has the focus.
  void ShowRow(int32_t Row, bool Shown);
  void ShowAllFiles();
  void HideAllFiles();
  void ClearLists();
  bool AnyFileChecked() const;
  // Sets each group's box from its rows' ticks, then the boxes above it.
  void SyncGroupChecks(const std::vector<TTypeNode*>& Groups);
  void UpdateFilesList(int32_t Row);
  TCheckState GetState(TTypeNode* Node);
  void UpdateHeaders();
  static QString RecoverableString(uint8_t Value);
  static QString GetDate(int64_t Value);
  static QString SizeText(int64_t Size);

  // --- What the other flows read ---
  int32_t RowCount() const { return static_cast<int32_t>(Rows.size()); }
  const TFileRow& Row(int32_t Index) const { return Rows[Index]; }
  // Entries may change only their FilteredOut flag from outside.
  TFileEntry& RowEntry(int32_t Index) { return *Rows[Index].Entry; }
  TCheckState RowCheckState(int32_t Index) const {
    return Rows[Index].Checked ? csChecked : csUnchecked;
  }
  // The focused row of the file list; -1 when none.
  int32_t FocusedRow() const;
  const TTypeNode& TypeRoot() const { return Root; }
  TTypeNode* FocusedTypeNode() const { return Focused; }
  // Node with the given group id; null when there is none.
  TTypeNode* GroupById(int32_t GroupId) const;
  int32_t TypeNodeCount() const;
  int32_t ShownRowCount() const;
  uint8_t GetSelectionKind() const { return SelectionKind; }
  // The file list's column widths as set at creation.
  static int InitialColumnWidth(int Column);
  // The width a column starts with when the user has set none: wide enough for its caption
  // beside the sort arrow and for its widest value, at the list's font.
  int FittingColumnWidth(int Column) const;
  // The width the type pane starts with: a type group's label with its count shows whole.
  int FittingTypePaneWidth() const;

  // --- What the user does (the views call these; tests too) ---
  // Moves the type tree's focus to Node (null: none), which selects the rows it stands for.
  void FocusTypeNode(TTypeNode* Node);
  // A check box of the type tree was clicked to the given state.
  void TypeNodeChecked(TTypeNode* Node, TCheckState State);
  // A row's check box was clicked.
  void RowChecked(int32_t Row, bool Checked);
  // Space on the file list: flips the check marks of the selected rows.
  void ToggleSelectedRows();
  // Selects the given rows of the file list (indexes into the rows).
  void SelectRows(const std::vector<int32_t>& RowIndexes);
  // A click on the header of column Column.
  void vstFilesHeaderClick(int Column);
  int SortColumn() const { return FSortColumn; }
  bool SortDescending() const { return FSortDescending; }
  bool ColumnShown(int Column) const;

  QTreeView* vstTypeList = nullptr;
  QTreeView* vstFiles = nullptr;

signals:
  // The focused row of the file list changed (the preview follows it); a change by a key or a
  // click is told once the list has selected the row too.
  void FocusedFileChanged();

protected:
  void showEvent(QShowEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  friend class TTypeTreeModel;
  friend class TFileListModel;

  void vstTypeListClick();
  void vstTypeListChecked();
  // Shows exactly the rows whose Visible flag is set. The file list's focused row goes with the
  // rebuild, and the preview is told that no row has the focus any more.
  void RebuildFileList();
  void RelabelGroup(TTypeNode* Group);
  void SetSubtree(TTypeNode* Node, TCheckState State);
  void SetRowCheck(TFileRow& Row, bool Checked);
  QString CellText(const TFileRow& Row, int Column) const;
  void ShowAllTypeNodes(TTypeNode* Node);
  void SyncTypeVisibility(TTypeNode* Node);
  void ForgetGroupMemo() { MemoNode = nullptr; }
  TTypeNode* AddGroupNode(TTypeNode* Parent, uint8_t NodeKind, TGenericFileSystem* FileSystem,
                          const std::u16string& Name, int32_t ImageIndex, uint8_t Kind);

  TFileDrivers* Drivers;
  TResultTypes Types;  // the type groups' names and pictures
  const TImageList* Images;
  int32_t* FilesFound;
  int32_t OwnFilesFound = 0;

  TTypeNode Root;  // invisible root: the device nodes are its children
  std::vector<TFileRow> Rows;
  std::vector<TTypeNode*> Groups;  // by group id; [0] unused
  int32_t LastGroupId = 0;
  uint8_t SelectionKind = 0;
  bool UseTreeHeaders = true;
  TTypeNode* Focused = nullptr;
  int FSortColumn = -1;
  bool FSortDescending = false;

  // The result group last found by AddFile2, for the same name and reader.
  TTypeNode* MemoNode = nullptr;
  std::u16string MemoName;
  TGenericFileSystem* MemoFileSystem = nullptr;

  TTypeTreeModel* TypeModel;
  TFileListModel* FileModel;
  QSplitter* Splitter1 = nullptr;
};

// Label text compare of the trees: both in the program's code page, A-Z and a-z alike, every
// other byte by its code. CaseFoldKey gives the form that compares in plain byte order.
std::string CaseFoldKey(const std::u16string& Text);
int CompareTextCI(const std::u16string& A, const std::u16string& B);
