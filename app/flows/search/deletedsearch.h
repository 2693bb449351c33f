// The deleted-file search: the deleted files that a volume's own structures still describe (on
// NTFS the MFT records no longer in use, on FAT the directory entries marked deleted and every
// entry of a deleted folder), each listed with its name, folder, times, size, runs and a
// recoverability estimate, optionally typed by its content.
#pragma once

#include <cstdint>
#include <string>

#include "volume/sgrep.h"

class TFileEntry;
class TGenericFileSystem;
class TMemoryStream;
struct TSearchContext;

// The deleted-file search cannot read FileSystem's volume: its reader is the raw one, and the
// drive is a volume (not a physical drive), of a file system the program does not read (exFAT,
// one it does not know, a CD) or whose boot sector was not sound.
bool DeletedSearchCannotRead(const TGenericFileSystem* FileSystem);
// What the log (English) and the status line (code page 932) say of such a drive: the deleted-file
// search cannot read its file system, named, and the complete scan can still find its files.
std::string CannotReadLogLine(const TGenericFileSystem& FileSystem);
std::string CannotReadStatus(const TGenericFileSystem& FileSystem);

class TDeletedFileSearch {
public:
  explicit TDeletedFileSearch(TSearchContext& Context) : Ctx(Context) {}

  void SearchDeletedFiles(TGenericFileSystem* FileSystem);

private:
  void SearchNTFS(TGenericFileSystem* FileSystem);
  void SearchFAT(TGenericFileSystem* FileSystem);
  // Types Entry by the bytes in Data; NTFS also clears the type when the analysis fails.
  // Known: the driver ReadForTyping already identified (-1: not yet asked).
  void TypeByContent(TFileEntry& Entry, TMemoryStream& Data, bool ClearOnFailure, int32_t Known = -1);
  // Reads what typing needs of Entry into Data, as the sweep does: its first eight units for
  // the drivers to identify, then no more than the identifying driver's window (its MaxSize).
  // Identified: the driver the first bytes were identified as, when they had to be (-1 when
  // the registry was not asked).
  bool ReadForTyping(const TFileEntry& Entry, TMemoryStream& Data, int32_t& Identified);
  void Listed(TFileEntry& Entry);

  TSearchContext& Ctx;
  TSGrepStr OwnMatcher;
};
