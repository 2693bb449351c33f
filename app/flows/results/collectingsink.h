// A result sink without views: keeps a copy of every found file in the order added, with the
// device and group nodes and the per-type counts that name nameless lost files by the result
// views' own rules (resulttypes.h). The bench program and the tests use it.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "app/flows/results/resultsink.h"
#include "app/flows/results/resulttypes.h"
#include "volume/fileentry.h"

class TFileDrivers;

class TCollectingSink : public TResultSink, public TResultRows {
public:
  // Drivers names the types (null: every file is of the default type).
  explicit TCollectingSink(const TFileDrivers* Drivers) : Drivers(Drivers), Types(Drivers) {}

  void AddRootNode(TGenericFileSystem* FileSystem, const std::u16string& Name,
                   int32_t ImageIndex) override;
  bool AddSubNode(TGenericFileSystem* FileSystem, const std::u16string& Name,
                  int32_t ImageIndex) override;
  int32_t AddFile2(const std::u16string& GroupName, TFileEntry& Entry) override;

  int32_t RowCount() const override { return static_cast<int32_t>(Files.size()); }
  TFileEntry& RowEntry(int32_t Row) override { return Files[static_cast<size_t>(Row)]; }
  void DeleteRows(const std::vector<int32_t>& Rows) override;
  int32_t UpdateDriveList() override;
  void HideAllFiles() override;
  void HideTypeGroups() override {}
  void ShowRow(int32_t Row, bool Shown) override {}

  // The type name (the registry's short name) of an entry, 8-bit.
  std::string TypeName(const TFileEntry& Entry) const;
  void Clear();

  struct TGroup {
    TGenericFileSystem* FileSystem;
    std::u16string Name;
  };
  std::vector<TGroup> Roots;
  std::vector<TGroup> Groups;
  // In the order added; a deque, so that a search adding tens of thousands never moves them.
  std::deque<TFileEntry> Files;
  std::vector<size_t> FileGroups;  // the index into Groups of each file
  int32_t FilesFound = 0;         // files not filtered out

private:
  const TFileDrivers* Drivers;
  TResultTypes Types;
  // Files not filtered out per result group and type.
  std::map<std::tuple<size_t, std::u16string>, int64_t> Shown;
  // The group the last file went to: a search adds to one group at a time.
  size_t LastGroup = SIZE_MAX;
  std::u16string LastKey;
};
