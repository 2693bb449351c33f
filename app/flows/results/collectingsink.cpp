/*
 * Implements the viewless sink. Each reader gets at most one root node, and groups are accepted
 * only under a known root. AddFile2 finds a file's group by reader and case-blind label, counts it
 * per group and type, names it if it is a nameless lost file, and keeps a copy alongside its group
 * index. DeleteRows, UpdateDriveList and HideAllFiles keep Files, FileGroups and FilesFound in
 * step.
 */
#include "app/flows/results/collectingsink.h"

#include "recognition/filedrivers.h"

void TCollectingSink::AddRootNode(TGenericFileSystem* FileSystem, const std::u16string& Name,
                                  int32_t ImageIndex) {
  // A second root for a reader that already has one is ignored; ImageIndex plays no part here.
  for (const TGroup& r : Roots)
    if (r.FileSystem == FileSystem) return;
  Roots.push_back({FileSystem, Name});
}

bool TCollectingSink::AddSubNode(TGenericFileSystem* FileSystem, const std::u16string& Name,
                                 int32_t ImageIndex) {
  // Groups with the same label are not merged, so AddFile2 later matches the first of them.
  for (const TGroup& r : Roots)
    if (r.FileSystem == FileSystem) {
      Groups.push_back({FileSystem, Name});
      return true;
    }
  return false;
}

std::string TCollectingSink::TypeName(const TFileEntry& Entry) const {
  // Without a registry, every file reports the default type's short name.
  if (!Drivers) return OtherFileTypeInfo().ShortName;
  TDriverInformation info;
  Drivers->GetInfo(Entry.DriverIndex, Entry.SubDriverIndex, info);
  return info.ShortName;
}

int32_t TCollectingSink::AddFile2(const std::u16string& GroupName, TFileEntry& Entry) {
  // The first result group of the entry's reader with this label, as the result views find it.
  const std::u16string key = GroupLabelKey(GroupName);
  size_t group = Groups.size();
  // The search adds to one group at a time, so a file with the same reader and label key as the
  // previous one reuses that group without a scan.
  if (LastGroup < Groups.size() && Groups[LastGroup].FileSystem == Entry.FileSystem && LastKey == key) {
    group = LastGroup;
  } else {
    for (size_t i = 0; i < Groups.size(); ++i)
      if (Groups[i].FileSystem == Entry.FileSystem && GroupLabelKey(Groups[i].Name) == key) {
        group = i;
        break;
      }
    // A file with no matching group is not kept, and the count it returns does not change.
    if (group == Groups.size()) return FilesFound;
    LastGroup = group;
    LastKey = key;
  }
  const std::u16string type = Types.Of(Entry).Name;
  // The count rises before naming, so the third shown lost file of type JPG in group 0 becomes
  // Recovered_JPG_3; a filtered-out file takes the current count without raising it.
  int64_t& shown = Shown[{group, type}];
  if (!Entry.FilteredOut) ++shown;
  NameLostFile(Entry, type, shown);
  Files.emplace_back();
  Files.back().Assign(Entry);
  FileGroups.push_back(group);
  if (!Entry.FilteredOut) ++FilesFound;
  return FilesFound;
}

void TCollectingSink::DeleteRows(const std::vector<int32_t>& Rows) {
  // Out-of-range and repeated indexes are harmless; the compaction keeps the order and keeps
  // FileGroups aligned with Files.
  std::vector<bool> drop(Files.size(), false);
  for (int32_t r : Rows)
    if (r >= 0 && static_cast<size_t>(r) < Files.size()) drop[static_cast<size_t>(r)] = true;
  size_t to = 0;
  for (size_t from = 0; from < Files.size(); ++from) {
    if (drop[from]) continue;
    if (to != from) {
      Files[to].Assign(Files[from]);
      FileGroups[to] = FileGroups[from];
    }
    ++to;
  }
  Files.resize(to);
  FileGroups.resize(to);
}

int32_t TCollectingSink::UpdateDriveList() {
  // Only FilesFound is recounted from the FilteredOut flags; the per-type Shown counts stay as
  // they were.
  FilesFound = 0;
  for (const TFileEntry& e : Files)
    if (!e.FilteredOut) ++FilesFound;
  return FilesFound;
}

void TCollectingSink::HideAllFiles() {
  for (TFileEntry& e : Files) e.FilteredOut = true;
  FilesFound = 0;
}

void TCollectingSink::Clear() {
  Roots.clear();
  Groups.clear();
  Files.clear();
  FileGroups.clear();
  Shown.clear();
  Types.Clear();
  // SIZE_MAX makes the next AddFile2 miss the cache and scan the groups.
  LastGroup = SIZE_MAX;
  FilesFound = 0;
}
