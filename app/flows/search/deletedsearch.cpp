#include "app/flows/search/deletedsearch.h"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/flows/files/readfile.h"
#include "app/flows/results/filter.h"
#include "app/flows/results/resultsink.h"
#include "app/flows/search/foundfile.h"
#include "app/flows/search/searchcontext.h"
#include "app/flows/settings.h"
#include "platform/codepage.h"
#include "platform/drives.h"
#include "recognition/filedrivers.h"
#include "volume/fat32.h"
#include "volume/fileentry.h"
#include "volume/generic.h"
#include "volume/host.h"
#include "volume/logical.h"
#include "volume/ntfs.h"
#include "volume/stream.h"

namespace {

std::string Num(int64_t V) { return std::to_string(V); }

const std::u16string ResultGroup = u"検索結果";

// Records that the MFT's runs hold room for (each run and their sum no larger than the volume).
int64_t MappedRecords(const TFileEntry& MFT, const TLogicalDisk& Disk) {
  const uint64_t volume = static_cast<uint64_t>(std::max<int64_t>(Disk.TotalClusters, 0));
  uint64_t clusters = 0;
  for (const TPair& p : MFT.Runs.Items())
    if (p.Start > 0 && p.Count > 0)
      clusters = std::min(volume, clusters + std::min(static_cast<uint64_t>(p.Count), volume));
  if (Disk.MFTRecordSize == 0) return 0;
  const uint64_t bytes = clusters * Disk.BytesPerCluster;  // at most 2^63 clusters x 2^32
  return static_cast<int64_t>(std::min<uint64_t>(bytes / Disk.MFTRecordSize, INT64_MAX / 2));
}

}  // namespace

bool DeletedSearchCannotRead(const TGenericFileSystem* FileSystem) {
  if (!FileSystem || !FileSystem->Disk || dynamic_cast<const TNTFS*>(FileSystem) ||
      dynamic_cast<const TFAT32*>(FileSystem))
    return false;
  const TLogicalDisk& disk = *FileSystem->Disk;
  return (disk.FileSystemType == fsOther || disk.FileSystemType == fsCD) && !disk.IsPhysicalDrive();
}

namespace {

// The name of the drive's file system as people know it; empty when it is not known.
std::string FileSystemShownName(const TLogicalDisk& Disk) {
  if (Disk.FileSystemName == "EXFAT") return "exFAT";
  return Disk.FileSystemName;
}

}  // namespace

std::string CannotReadLogLine(const TGenericFileSystem& FileSystem) {
  const TLogicalDisk& disk = *FileSystem.Disk;
  const std::string name = FileSystemShownName(disk);
  return "The deleted-file search cannot read the file system of drive " + disk.Drive + "\\ (" +
         (name.empty() ? std::string("not known") : name) +
         "); the complete scan can still find its files by their content.";
}

std::string CannotReadStatus(const TGenericFileSystem& FileSystem) {
  const TLogicalDisk& disk = *FileSystem.Disk;
  const std::string name = FileSystemShownName(disk);
  const std::string why = name.empty() ? "のファイルシステムは不明なため" : "のファイルシステム (" + name + ") は";
  return Utf8ToAnsi("ドライブ ") + disk.Drive + "\\ " +
         Utf8ToAnsi(why + "削除ファイルの検索では読み取れません。完全スキャンではファイルの内容から検索できます。");
}

void TDeletedFileSearch::TypeByContent(TFileEntry& Entry, TMemoryStream& Data,
                                       bool ClearOnFailure, int32_t Known) {
  TFileDrivers& drivers = *Ctx.Drivers;
  // The registry is asked once per file: a second identification of the same first bytes gives
  // the same driver.
  const int32_t idx = Known >= 0 ? Known : drivers.Identify(&Data, false);
  Entry.DriverIndex = idx;
  if (idx <= 0) return;
  if (drivers.Analyse(idx, SectorScanMode)) {
    const TFileDriver* driver = drivers.Driver(idx);
    Entry.SubDriverIndex = driver->SubIndex;
    TDriverInformation info;
    drivers.GetInfo(idx, Entry.SubDriverIndex, info);
    Entry.ImageIndex = info.ImageIndex;
    Entry.Information.Assign(driver->Details);
    Entry.Extension = AnsiToWide(info.Extension);
    Entry.ExtensionMatches =
        drivers.MatchesExtension(WideToAnsi(ExtractFileExt(Entry.Name)), idx, Entry.SubDriverIndex);
  } else {
    if (!drivers.LastError.empty()) Host().Log(1, drivers.LastError);
    if (ClearOnFailure) Entry.DriverIndex = 0;
  }
}

bool TDeletedFileSearch::ReadForTyping(const TFileEntry& Entry, TMemoryStream& Data, int32_t& Identified) {
  Identified = -1;
  // The claimed size of a deleted entry may be anything: a whole read of each would take as
  // long as the disk is big.
  const TGenericFileSystem* fs = Entry.FileSystem;
  const int64_t unit = fs && fs->Disk ? (Entry.SectorUnits ? fs->Disk->BytesPerSector
                                                           : fs->Disk->BytesPerCluster)
                                      : 0;
  const int64_t first = std::max<int64_t>(unit, 512) * 8;
  // The drivers look at a file's first bytes before they read more: when none of them can take
  // these, the rest of the file is not read, and no driver is asked.
  bool noDriver = false;
  const auto moreWanted = [&] {
    noDriver = !Ctx.Drivers->MayIdentify(&Data, false);
    return !noDriver;
  };
  if (!ReadGenericFile(Entry, Data, first, moreWanted)) return false;
  if (noDriver) {
    Identified = 0;
    return true;
  }
  if (Entry.Size <= first) return true;
  const int32_t idx = Ctx.Drivers->Identify(&Data, false);
  Identified = idx;
  if (idx <= 0) return true;
  const TFileDriver* driver = Ctx.Drivers->Driver(idx);
  const int64_t window = std::min<int64_t>(driver ? driver->Info.MaxSize : 0, MaxMemoryRead);
  if (window <= first) return true;
  return ReadGenericFile(Entry, Data, window);
}

void TDeletedFileSearch::Listed(TFileEntry& Entry) {
  if (Ctx.ForbiddenDrives) AddForbiddenDrive(*Ctx.ForbiddenDrives, Entry.FileSystem);
  const int32_t count = Ctx.Results ? Ctx.Results->AddFile2(ResultGroup, Entry) : 0;
  if (Ctx.FilesFound) *Ctx.FilesFound = count;
}

void TDeletedFileSearch::SearchDeletedFiles(TGenericFileSystem* FS) {
  if (!FS || !FS->Disk || !Ctx.Drivers) return;
  THostSink& host = Host();
  host.StatusText = "Searching for deleted files on drive " + FS->Disk->Drive + "\\";
  host.Log(1, host.StatusText);
  host.UpdateProgressForm();
  Ctx.Drivers->SearchStarted();
  if (dynamic_cast<TNTFS*>(FS)) SearchNTFS(FS);
  else if (dynamic_cast<TFAT32*>(FS)) SearchFAT(FS);
  else if (DeletedSearchCannotRead(FS)) {
    // Nothing is listed: the user is told why, not left with a count of none.
    host.Log(1, CannotReadLogLine(*FS));
    host.StatusText = CannotReadStatus(*FS);
    host.UpdateProgressForm();
  }
}

void TDeletedFileSearch::SearchNTFS(TGenericFileSystem* FS) {
  auto* ntfs = static_cast<TNTFS*>(FS);
  THostSink& host = Host();
  TLogicalDisk& disk = *FS->Disk;
  if (disk.MFTRecordSize == 0) return;
  const std::string drive = disk.Drive;
  host.Log(1, "Drive = " + drive);
  host.Log(1, "Bytes Per Sector = " + Num(disk.BytesPerSector));
  host.Log(1, "Cluster Size = " + Num(disk.BytesPerCluster));
  host.Log(1, "MFT Start Cluster = " + Num(disk.MFTStartCluster));
  host.Log(1, "MFT Record Size = " + Num(disk.MFTRecordSize));
  host.Log(1, "MFT Index Size = " + Num(disk.IndexRecordSize));
  host.Log(1, "Total Sectors = " + Num(disk.TotalSectors));
  host.Log(1, "Total Clusters = " + Num(disk.TotalClusters));
  host.Log(1, "Sectors Per Cluster = " + Num(disk.SectorsPerCluster));
  host.Log(1, "Attempting to read the MFT for drive " + drive + "\\");

  TFileEntry mft;
  if (!ntfs->ReadMFTEntry(mft, 0)) return;
  host.Log(1, "Successfully read MFT");
  host.Log(1, "MFT Logical Size  = " + Num(mft.Size));
  host.Log(1, "MFT Physical Size = " + Num(mft.AllocatedSize));
  const int64_t bytes = mft.Size != 0 ? mft.Size : mft.AllocatedSize;
  // The last record is never beyond what the MFT's runs hold.
  const int64_t last = std::clamp<int64_t>(bytes / disk.MFTRecordSize, 0, MappedRecords(mft, disk));
  host.Log(1, "MFT Last Record = " + Num(last));

  try {
    FS->ClearDirectories();
    FS->ReadFolderStructure();
  } catch (...) {
    host.Log(1, "Error reading folder structure of drive " + drive);
  }
  host.Log(1, "Folders read = " + Num(FS->DirectoryCount()));

  int shift = 0;
  while (shift < 62 && (last >> shift) > INT32_MAX) ++shift;
  host.ProgressLow = 0;
  host.ProgressHigh = static_cast<int32_t>(last >> shift);
  host.ProgressPos = static_cast<int32_t>(24 >> shift);
  host.StatusText = "Searching for deleted files on drive " + drive + "\\";
  host.UpdateProgressForm();

  TSGrepStr& matcher = Ctx.FileNameMatcher ? *Ctx.FileNameMatcher : OwnMatcher;
  TFileEntry work;
  TMemoryStream data;
  int64_t pathOf = -1;
  TSharedPath folderPath;
  // Records whose header already tells they hold no deleted file are walked only for the
  // detailed log's lines.
  const bool detailed = host.Logs(2);
  for (int64_t i = 24; i <= last && !SearchAborted; ++i) {
    work.Reset();
    if ((detailed || ntfs->MayHoldDeletedFile(i)) && ntfs->ReadMFTEntry(work, i) && work.Kind == fkDeleted) {
      work.ImageIndex = OtherFileTypeImage;
      work.FileSystem = FS;
      work.Extension.clear();
      if (FindDeletedType || FilterByKeyword) {
        // The keyword is looked for in the whole file; the type needs only the drivers' window.
        int32_t identified = -1;
        const bool read = FilterByKeyword ? ReadGenericFile(work, data) : ReadForTyping(work, data, identified);
        if (!read) host.Log(1, "Unable to read file " + WideToAnsi(work.Name));
        if (read && FindDeletedType) {
          TypeByContent(work, data, true, identified);
          work.FilteredOut = false;
          if (FilterByKeyword) work.FilteredOut = Ctx.Drivers->ContentFilter(work.DriverIndex, work.Size);
        }
      }
      if (work.Extension.empty()) {
        work.Extension = ExtractFileExt(work.Name);
        if (!work.Extension.empty() && work.Extension[0] == u'.') work.Extension.erase(0, 1);
      }
      work.SectorUnits = false;
      work.Recoverability = static_cast<uint8_t>(GetPercentageUnallocated(work));
      if (work.Resident && work.Runs.PairCount() > 0)
        host.Log(1, "Resident File has runs! : " + Num(work.RecordNumber));
      if (!work.Resident && work.Runs.PairCount() == 0) {
        host.Log(1, "Non-resident File has no runs! : " + Num(work.RecordNumber));
        work.Recoverability = 255;
      }
      if ((!work.Resident || work.ResidentOffset != 0) && work.Recoverability != 255) {
        CheckSDFiltering(work, matcher);
        work.StartPosition = work.Runs.PairCount() > 0 ? work.Runs.GetStart(0) : 0;
        work.Information.AddString("Cluster Start", Num(work.StartPosition));
        if (work.ParentId != pathOf) {
          // Files of one folder often follow each other: its path is built once for them.
          pathOf = work.ParentId;
          folderPath = AnsiToWide(FS->GetFolderPath(pathOf));
        }
        work.Folder = folderPath;
        Listed(work);
      }
    }
    host.ProgressPos = static_cast<int32_t>(i >> shift);
    host.UpdateProgressForm();
  }
  data.Clear();
}

void TDeletedFileSearch::SearchFAT(TGenericFileSystem* FS) {
  auto* fat = static_cast<TFAT32*>(FS);
  THostSink& host = Host();
  TLogicalDisk& disk = *FS->Disk;
  const std::string drive = disk.Drive;
  // The folder search looks through the whole free space for the clusters of deleted folders
  // only when the lost-file sweep is to go through it anyway (the complete scan).
  fat->SearchAllFree = LostFiles;
  try {
    FS->ClearDirectories();
    FS->ReadFolderStructure();
    FS->PropagateDeleted();
    for (const TDirectoryEntry& d : FS->Directories)
      host.Log(1, d.Name + ": " + Num(d.Id) + "-" + (d.Deleted ? "-1" : "0"));
  } catch (...) {
    host.Log(1, "Error reading folder structure of drive " + drive);
  }
  host.Log(1, "Folders read =" + Num(FS->DirectoryCount()));
  host.ProgressLow = 0;
  host.ProgressHigh = FS->DirectoryCount() - 1;
  host.ProgressPos = 0;
  host.UpdateProgressForm();

  // The files found are typed by their first clusters, at scattered places: the system reads
  // nothing past what is asked (a card or disk would deliver up to megabytes past each for
  // nothing). The folder walk before reads on through folders and free clusters that mostly
  // follow one another, where the system's own guess of what comes next saves it many reads.
  // When the lost-file sweep follows, it reads the whole volume anyway, and what the system
  // reads ahead of the typing is there for it.
  std::optional<TReadPatternScope> scattered;
  if (!fat->SearchAllFree) scattered.emplace(disk, rpScattered);
  TFileEntry work;
  std::vector<uint8_t> buffer;
  std::vector<uint32_t> openStarts;
  const int64_t totalClusters = disk.TotalClusters;
  // The folder list stays as it is while the folders are read; each folder is copied first.
  const std::vector<TDirectoryEntry> folders = FS->Directories;
  // Clusters read as one folder's data are not read again as another's (see ReadFolderStructure).
  std::unordered_set<int64_t> claimed;
  for (size_t f = 0; f < folders.size(); ++f) {
    const TDirectoryEntry& folder = folders[f];
    const bool isRoot = folder.Id == static_cast<int64_t>(disk.RootCluster);
    // One path for all the files of the folder (a deep one is up to 64 KiB), made when the
    // folder's first file is listed: most folders of a deep tree list none.
    TSharedPath folderPath;
    bool pathMade = false;
    uint32_t size = 0;
    buffer.clear();
    // A stopped search reads nothing more: the folders its walk read are listed as it read them.
    bool read = false;
    if (!SearchAborted) {
      read = fat->ReadDirectory(isRoot, buffer, size, folder.Id, &claimed, &openStarts);
    } else if (const auto walked = fat->WalkedFolders.find(folder.Id); walked != fat->WalkedFolders.end()) {
      buffer = walked->second.Bytes;
      openStarts = walked->second.OpenStarts;
      size = static_cast<uint32_t>(buffer.size());
      read = true;
    }
    if (read && !buffer.empty() && size >= disk.BytesPerSector) {
      size = std::min<uint32_t>(size, static_cast<uint32_t>(buffer.size()));
      for (uint32_t k = 0; k < size / 32; ++k) {
        if (!fat->ReadDirectoryEntry(buffer.data(), size, k, work, isRoot, &openStarts)) continue;
        if (work.Size < 0 || !(work.Kind == fkDeleted || folder.Deleted)) continue;
        if (work.Runs.PairCount() > 0 && work.Runs.GetStart(0) == 0) continue;
        work.Kind = fkDeleted;
        work.SectorUnits = false;
        if (FindDeletedType && !SearchAborted) {
          TMemoryStream data;
          int32_t identified = -1;
          if (ReadForTyping(work, data, identified)) TypeByContent(work, data, false, identified);
          else host.Log(1, "Unable to read file " + WideToAnsi(work.Name));
        }
        work.Recoverability = static_cast<uint8_t>(GetPercentageUnallocated(work, false));
        work.ParentId = folder.Id;
        if (!pathMade) {
          folderPath = fat->SharedFolderPath(folder.Id);
          pathMade = true;
        }
        work.Folder = folderPath;
        if (work.Runs.PairCount() > 0) {
          const int64_t start = work.Runs.GetStart(0), count = work.Runs.GetCount(0);
          if (!IsUnallocated(FS, 0, start)) work.Recoverability = RecoverabilityOverwritten;
          if (count > 0 && work.Recoverability != RecoverabilityOverwritten && work.Recoverability != 100) {
            // The clusters of a deleted file are taken to be the free ones from its first on.
            work.Runs.Clear();
            work.Runs.Add(start, 0);
            int64_t taken = 0;
            for (int64_t cur = start; taken < count && cur <= totalClusters; ++cur) {
              if (((cur - start) & 15) == 0) PumpMessages();
              if (!IsUnallocated(FS, 0, cur)) continue;
              const int last = work.Runs.PairCount() - 1;
              if (cur == work.Runs.GetStart(last) + work.Runs.GetCount(last))
                work.Runs.SetCount(last, work.Runs.GetCount(last) + 1);
              else
                work.Runs.Add(cur, 1);
              ++taken;
            }
          }
        }
        work.Information.AddFloat("Start Cluster",
                                  static_cast<double>(work.Runs.PairCount() > 0 ? work.Runs.GetStart(0) : 0));
        Listed(work);
        PumpMessages();
      }
    }
    host.ProgressPos = static_cast<int32_t>(f);
    host.UpdateProgressForm();
  }
  fat->ForgetWalkedFolders();
}
