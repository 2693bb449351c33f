// What the searches work out alike for the files they find, whichever search found them: whether
// a unit of the volume is free, how much of a file's units are still free (its recoverability),
// the extension of its name, and the drive it was found on, noted once. The deleted-file search,
// the lost-file sweep, the folder search and the partition analysis share these; none of them
// owns them.
#pragma once

#include <QStringList>
#include <cstdint>
#include <functional>
#include <string>

class TFileEntry;
class TGenericFileSystem;
class TPairList;

// True when the Unallocated setting is off; otherwise whether the unit is free: Level 0 a
// cluster, 1 a sector; any other Level answers True.
bool IsUnallocated(TGenericFileSystem* FileSystem, uint8_t Level, int64_t Position);
// Percentage (0..100, truncated) of the units of Runs that Used answers false for. Runs that
// start at 0 or below (holes) are left out, no run is followed past unit Limit, and all of them
// together look at no more than Limit + 1 units (a damaged run list cannot keep the count going).
// The message queue is served as it goes; 0 when there are no units or (HeedStop) a stop request
// arrives.
int32_t PercentageUnused(const TPairList& Runs, int64_t Limit, const std::function<bool(int64_t)>& Used,
                         bool HeedStop = true);
// Percentage (0..100) of Entry's units that are still free; 100 for a resident file; 0 when it
// has no units or (HeedStop) a stop request arrives.
int32_t GetPercentageUnallocated(const TFileEntry& Entry, bool HeedStop = true);
// The extension of a file name with its dot (".doc"); empty when it has none.
std::u16string ExtractFileExt(const std::u16string& Name);
// Adds the upper-cased drive text of FileSystem to Drives unless it is there already
// (case-insensitive).
void AddForbiddenDrive(QStringList& Drives, TGenericFileSystem* FileSystem);
