// What the search flows add to the result views: the device and group nodes and the found files.
// The main window hands the flows an adapter over its TFormFiles (formfilessink.h); tests and the
// bench program hand them a plain collecting sink (collectingsink.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TFileEntry;
class TGenericFileSystem;

class TResultSink {
public:
  virtual ~TResultSink() = default;

  // A device node for FileSystem (nothing when it has one already).
  virtual void AddRootNode(TGenericFileSystem* FileSystem, const std::u16string& Name,
                           int32_t ImageIndex) = 0;
  // A result group under FileSystem's device node; false when there is no such node.
  virtual bool AddSubNode(TGenericFileSystem* FileSystem, const std::u16string& Name,
                          int32_t ImageIndex) = 0;
  // Adds a copy of Entry to the result group GroupName of its reader; may give a nameless lost
  // file its name (Entry itself gets it). Returns the number of files in the result that are
  // not filtered out.
  virtual int32_t AddFile2(const std::u16string& GroupName, TFileEntry& Entry) = 0;
};

// The rows a sink keeps, for the flows that work over the whole result list after a search
// (the partition analysis): read them, mark them filtered out, delete some, recount.
class TResultRows {
public:
  virtual ~TResultRows() = default;

  virtual int32_t RowCount() const = 0;
  // The row's own copy of its found file; only FilteredOut may be changed through it.
  virtual TFileEntry& RowEntry(int32_t Row) = 0;
  // Deletes the rows with these indexes (ascending, each once); the rows after them move up.
  virtual void DeleteRows(const std::vector<int32_t>& Rows) = 0;
  // Counts the files not filtered out again (groups and the number of files found); returns
  // that number.
  virtual int32_t UpdateDriveList() = 0;
  // The filter pass: every row filtered out and hidden; every type group hidden; one row shown
  // or hidden at once (files of searched folders are shown as soon as they pass).
  virtual void HideAllFiles() = 0;
  virtual void HideTypeGroups() = 0;
  virtual void ShowRow(int32_t Row, bool Shown) = 0;
};
