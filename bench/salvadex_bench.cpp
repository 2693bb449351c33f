// The searches of the program, headless, over a disk image mapped as a drive:
//   salvadex-bench [--deleted] [--lost] [--sector-scan] [--all-units] [--all-types]
//                  [--untyped] [--physical] [--keyword PATTERN] [--name PATTERN] [--save DIR] IMAGE
// The image is mapped as drive letter S:, or with --physical as physical drive 0, read raw as
// a whole disk with its partition table (the partition analysis then tells the rebuilt files'
// states by the volumes of that table). A whole-disk image mapped to S: is a disk as the drive map
// makes it one: each of its partitions is a drive letter of its own (S: the first), and each is
// searched in turn as its own drive.
// --deleted runs the deleted-file search, --lost the lost-file sweep (both when neither is
// named; as in the program, the deleted-file search looks through the whole free space for the
// clusters of deleted folders only when the sweep runs too, as with the wizard's complete scan); --sector-scan sets what the wizard's sector-scan kind sets (sweep by sector; without
// --deleted or --lost only the sweep) and then runs the partition analysis, whose rebuilt files
// show their "Recovered Partition N" group and rebuilt folder as their Directory (the old MFT
// records it used stay hidden, as in the result list, and are never saved); --all-units sweeps
// allocated units too (the Unallocated setting off); --all-types selects every driver the
// file-type list shows; --untyped lists deleted files without typing them by content (the
// FindDeletedType setting off, as a listing tool lists them); --keyword and --name arm the filter for the search as the filter action
// does during a search (a content pattern, a name pattern), and the files it hides are not
// printed. Every found file is printed as a line of the program's CSV export (code page 932,
// CR LF); --save DIR writes each one below DIR (made when missing) in its rebuilt
// folder through the program's own reading path (a file that could not be read, did not
// decompress whole, could not be read whole or stays encrypted is named on stderr). Timing, peak memory and the bytes the storage
// delivered for the process go to stderr: the process's I/O counter, which holds the reads of
// an image file and the system's read-ahead for them (not what the page cache held already),
// and whatever of the program itself had to be loaded (bench/device-reads.sh counts what a
// device delivers).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/flows/search/analysis.h"
#include "app/flows/search/carving.h"
#include "app/flows/results/collectingsink.h"
#include "volume/makereader.h"
#include "volume/utils.h"
#include "volume/sgrep.h"
#include "app/flows/search/deletedsearch.h"
#include "app/flows/results/exportlist.h"
#include "app/flows/results/filter.h"
#include "app/flows/files/readfile.h"
#include "app/save.h"
#include "app/flows/search/searchcontext.h"
#include "app/flows/settings.h"
#include "platform/codepage.h"
#include "platform/drives.h"
#include "recognition/builtin.h"
#include "recognition/filedrivers.h"
#include "recognition/system/ntfile.h"
#include "volume/generic.h"
#include "volume/host.h"
#include "volume/stream.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point Start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

int Usage(int Code = 2) {
  std::fprintf(Code == 0 ? stdout : stderr,
               "usage: salvadex-bench [--deleted] [--lost] [--sector-scan] [--all-units] "
               "[--all-types] [--untyped] [--physical] [--keyword PATTERN] [--name PATTERN] [--save DIR] "
               "IMAGE\n");
  return Code;
}

// Creates a new file for Entry in Folder under the name the program saves it under (its name,
// or a numbered free name when that exists); -1 on failure. Created receives the name used.
int CreateFile(int Folder, const TFileEntry& Entry, std::string& Created) {
  for (int n = 0; n < 10000; ++n) {
    Created = n == 0 ? SaveName(Entry, RenameExtension) : NumberedName(Entry.Name, Entry.Extension, n);
    const int fd = ::openat(Folder, Created.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Writes Entry below the target of Folders in its rebuilt folder, named as the program's save
// names it; false when it could not be written, and then nothing of it stays behind. Found
// receives what the read found that keeps the bytes from being the file. With Drive not empty the
// rebuilt folder lies below a folder of that name.
bool SaveFile(TSaveFolders& Folders, const TFileEntry& Entry, const std::u16string& Drive, TReadFindings& Found) {
  std::string made;
  std::vector<std::u16string> names = FolderNames(Entry);
  if (!Drive.empty()) names.insert(names.begin(), Drive);
  const int dir = Folders.Open(names, made);
  if (dir < 0) return false;
  std::string name;
  const int fd = CreateFile(dir, Entry, name);
  if (fd < 0) {
    ::close(dir);
    return false;
  }
  TFileStream out;
  out.Adopt(fd, true);
  const bool ok = ReadGenericFile(Entry, out, -1, {}, &Found);
  out.Close();
  if (!ok) ::unlinkat(dir, name.c_str(), 0);
  ::close(dir);
  return ok;
}

// A rebuilt file's Directory: its result group, then its folder below the drive.
std::u16string Directory(const TCollectingSink& Sink, size_t Row) {
  const TFileEntry& E = Sink.Files[Row];
  const std::u16string& group = Sink.Groups[Sink.FileGroups[Row]].Name;
  if (group == u"検索結果" || !E.FileSystem || !E.FileSystem->Disk) return E.Folder;
  const std::u16string drive = AnsiToWide(E.FileSystem->Disk->Drive) + u"\\";
  const std::u16string& folder = E.Folder;
  const bool below = folder.compare(0, drive.size(), drive) == 0;
  return group + u"\\" + (below ? folder.substr(drive.size()) : folder);
}

}  // namespace

int main(int argc, char** argv) {
  bool deleted = false, lost = false, sectorScan = false, allUnits = false, allTypes = false;
  std::string saveDir, image, keyword, name;
  bool untyped = false, physical = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--deleted") deleted = true;
    else if (a == "--lost") lost = true;
    else if (a == "--sector-scan") sectorScan = true;
    else if (a == "--all-units") allUnits = true;
    else if (a == "--all-types") allTypes = true;
    else if (a == "--untyped") untyped = true;
    else if (a == "--physical") physical = true;
    else if (a == "--keyword" && i + 1 < argc) keyword = argv[++i];
    else if (a == "--name" && i + 1 < argc) name = argv[++i];
    else if (a == "--help" || a == "-h") return Usage(0);
    else if (a == "--save" && i + 1 < argc) saveDir = argv[++i];
    else if (!a.empty() && a[0] != '-' && image.empty()) image = a;
    else return Usage();
  }
  if (image.empty()) return Usage();

  ResetSettings();
  // The process as the program sets it up: a file-size limit fails a write, it does not kill.
  SetUpProcess();
  if (sectorScan) {
    // What the wizard's sector-scan kind sets.
    SectorScanMode = true;
    Level = 1;
    DetermineFilesize = true;
    SkipFilesize = false;
    Unallocated = true;
    FindDeletedType = true;
    if (!deleted && !lost) lost = true;
  } else if (!deleted && !lost) {
    deleted = lost = true;
  }
  // What the wizard's kinds set: the quick scan searches deleted files only, the complete scan
  // sweeps for lost files as well (which the deleted-file search then also looks through).
  DeletedFiles = deleted;
  LostFiles = lost;
  if (allUnits) Unallocated = false;
  if (untyped) FindDeletedType = false;

  int target = -1;
  if (!saveDir.empty()) {
    std::error_code made;
    std::filesystem::create_directories(saveDir, made);
    target = ::open(saveDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (target < 0) {
      std::fprintf(stderr, "cannot open %s: %s\n", saveDir.c_str(), std::strerror(errno));
      return 1;
    }
  }

  UseMappedDrivesOnly();
  const std::string mapped = physical ? "0" : "S";
  MapDrive(mapped, image);
  // A whole-disk image is searched partition by partition, each as its own drive.
  std::vector<std::string> drives{mapped};
  TDriveSource source;
  if (LookupDrive(mapped, source) && source.Part) {
    drives.clear();
    for (const std::string& d : MappedDrives())
      if (d[0] >= 'A' && d[0] <= 'Z') drives.push_back(d);
  }

  TFileDrivers drivers;
  RegisterBuiltInDrivers(drivers);
  drivers.SortByPriority();
  if (allTypes) {
    for (int32_t i = 1; i <= drivers.Count(); ++i) {
      TFileDriver* d = drivers.Driver(i);
      if (!d->Listed || d->Category < 0) continue;
      d->Info.Selected = true;
      for (int32_t j = 1; j <= d->SubDriverCount(); ++j) d->SubDriver(j)->Info.Selected = true;
    }
  }
  TCollectingSink sink(&drivers);
  QStringList forbidden;
  int32_t filesFound = 0;
  TSearchContext ctx;
  ctx.Drivers = &drivers;
  ctx.Results = &sink;
  ctx.FilesFound = &filesFound;
  ctx.ForbiddenDrives = &forbidden;
  // The filter, armed for the search as the filter action arms it.
  TSGrepStr nameMatcher;
  const bool filtered = !keyword.empty() || !name.empty();
  if (!keyword.empty()) {
    FilterByKeyword = true;
    FilterKeyword = Trim(keyword);
    drivers.SetSearchText(FilterKeyword);
  }
  if (!name.empty()) {
    FilterByFilename = true;
    FilterFilename = Trim(name);
    nameMatcher.SetPattern(FilterFilename);
    ctx.FileNameMatcher = &nameMatcher;
  }
  // The MFT-record driver, which the sector scan turns on and the analysis reads.
  int32_t mftIndex = 0;
  for (int32_t i = 1; i <= drivers.Count(); ++i)
    if (auto* nt = dynamic_cast<TNTFileDriver*>(drivers.Driver(i))) {
      ctx.NTFileDriver = nt;
      ctx.NTFileEntry = &nt->Entry;
      mftIndex = i;
    }

  // The readers stay until the end: the rows refer to them.
  std::vector<std::unique_ptr<TGenericFileSystem>> readers;
  const bool unallocated = Unallocated;
  for (const std::string& drive : drives) {
    std::unique_ptr<TGenericFileSystem> fs;
    {
      // The volume that tells the reader to use stays open until the reader has opened it: a
      // device keeps in the system's cache what was read of it only while it is open, and the
      // program opens a drive once.
      TCDFS probe;
      probe.Disk->Open(drive);
      fs = MakeReader(probe.Disk->FileSystemType);
      if (fs) fs->Disk->Open(drive);
    }
    if (!fs) {
      std::fprintf(stderr, "%s: no volume that can be searched on drive %s\n", image.c_str(), drive.c_str());
      if (drives.size() == 1) return 1;
      continue;
    }
    // As the search does, each drive starts with the setting as it was before the first.
    Unallocated = unallocated;
    const auto openStart = std::chrono::steady_clock::now();
    if (!fs->Initialise()) {
      if (!sectorScan) {
        std::fprintf(stderr, "Not able to initialise drive %s\n", drive.c_str());
        if (drives.size() == 1) return 1;
        continue;
      }
      Unallocated = false;
    }
    const double openSecs = Seconds(openStart);
    sink.AddRootNode(fs.get(), AnsiToWide(fs->Disk->Drive), 3);
    sink.AddSubNode(fs.get(), u"検索結果", 78);

    const TLogicalDisk& disk = *fs->Disk;
    // A physical drive has no file-system name: its label says what it is.
    const std::string& kind = disk.FileSystemName.empty() ? disk.VolumeLabel : disk.FileSystemName;
    std::fprintf(stderr, "%s: drive %s, %s, %lld sectors, %u bytes per cluster, %d drivers, opened in %.3f s\n",
                 image.c_str(), disk.Drive.c_str(), kind.c_str(), static_cast<long long>(disk.TotalSectors),
                 disk.BytesPerCluster, drivers.Count(), openSecs);

    if (deleted) {
      const size_t before = sink.Files.size();
      const auto t = std::chrono::steady_clock::now();
      TDeletedFileSearch(ctx).SearchDeletedFiles(fs.get());
      std::fprintf(stderr, "deleted-file search: %.3f s, %zu files\n", Seconds(t),
                   sink.Files.size() - before);
    }
    if (lost) {
      const size_t before = sink.Files.size();
      TLostFileSearch sweep(ctx);
      int64_t unit = 0, first = 0, end = 0;
      const auto t = std::chrono::steady_clock::now();
      sweep.SearchLostGeneric(fs.get());
      const double secs = Seconds(t);
      SweepRange(disk, Level, unit, first, end);
      const double bytes = static_cast<double>(std::max<int64_t>(end - first, 0)) * unit;
      // The volume's own free units, whatever was swept (--all-units sweeps the used ones too).
      int64_t freeUnits = 0;
      for (int64_t u = first; u < end; ++u)
        if (Level == 1 ? fs->IsSectorFree(u) : fs->IsClusterFree(u)) ++freeUnits;
      const double freeBytes = static_cast<double>(freeUnits) * unit;
      std::fprintf(stderr,
                   "%s sweep: %.3f s, %zu files; %lld units of %lld bytes, %lld free, %lld swept, "
                   "%lld asked; %.0f MB/s over the volume, %.0f MB/s over free space\n",
                   Level == 1 ? "sector" : "cluster", secs, sink.Files.size() - before,
                   static_cast<long long>(end - first), static_cast<long long>(unit),
                   static_cast<long long>(freeUnits), static_cast<long long>(sweep.UnitsSwept),
                   static_cast<long long>(sweep.UnitsExamined), bytes / secs / 1e6,
                   freeBytes / secs / 1e6);
    }

    if (sectorScan && lost) {
      TFormatAnalysis analysis(ctx);
      analysis.Rows = &sink;
      const size_t before = sink.Files.size();
      const auto t = std::chrono::steady_clock::now();
      analysis.AnalyseFormat(fs.get());
      std::fprintf(stderr, "partition analysis: %.3f s (voting %.3f s), %d partition(s), %zu rows before, %zu after\n",
                   Seconds(t), analysis.VotingSeconds, analysis.PartitionsFound, before, sink.Files.size());
    }
    readers.push_back(std::move(fs));
  }
  if (readers.empty()) {
    std::fprintf(stderr, "%s: no volume that can be searched\n", image.c_str());
    return 1;
  }
  auto hidden = [&](const TFileEntry& E) { return mftIndex > 0 && E.DriverIndex == mftIndex && E.FilteredOut; };

  // The list as the program exports it (the same writer): the rebuilt files show their group
  // and rebuilt folder as their Directory; files an armed filter hides are left out.
  // Written row by row, as the export writes its file.
  std::fflush(stdout);
  size_t next = 0;
  const bool written = WriteExportList(STDOUT_FILENO, [&](TListLine& Line) {
    for (; next < sink.Files.size(); ++next) {
      const TFileEntry& e = sink.Files[next];
      if (hidden(e) || (filtered && e.FilteredOut)) continue;
      Line = ListLineOf(e, &drivers);
      Line.Folder = Directory(sink, next++);
      return true;
    }
    return false;
  });
  if (!written) std::fprintf(stderr, "the list could not be written whole: %s\n", std::strerror(errno));

  if (target >= 0) {
    size_t saved = 0;
    const auto t = std::chrono::steady_clock::now();
    TSaveFolders folders(target);
    for (const TFileEntry& e : sink.Files) {
      if (mftIndex > 0 && e.DriverIndex == mftIndex) continue;
      TReadFindings found;
      const std::string name = WideToUtf8(e.Name);
      // The files of each partition below a folder named after its drive.
      std::u16string drive;
      if (drives.size() > 1 && e.FileSystem && e.FileSystem->Disk) drive = AnsiToWide(e.FileSystem->Disk->Drive.substr(0, 1));
      if (!SaveFile(folders, e, drive, found)) {
        std::fprintf(stderr, "not saved: %s\n", name.c_str());
        continue;
      }
      if (found.Encrypted) std::fprintf(stderr, "saved still encrypted: %s\n", name.c_str());
      if (found.Damaged) std::fprintf(stderr, "saved damaged: %s\n", name.c_str());
      if (found.UnreadBytes > 0)
        std::fprintf(stderr, "Damaged file %s: %lld of its %lld bytes could not be read; what was read was saved\n",
                     name.c_str(), static_cast<long long>(found.UnreadBytes), static_cast<long long>(e.Size));
      if (!found.Encrypted && !found.Damaged && found.UnreadBytes <= 0) ++saved;
    }
    ::close(target);
    // A file saved damaged, short or still encrypted is no file saved whole, as the program's save
    // says.
    std::fprintf(stderr, "saved %zu of %zu files whole in %.3f s\n", saved, sink.Files.size(), Seconds(t));
  }

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::fprintf(stderr, "peak memory: %.1f MiB\n", usage.ru_maxrss / 1024.0);
  // What the storage delivered for this process's reads ("read_bytes" of its I/O counters).
  std::ifstream io("/proc/self/io");
  for (std::string line; std::getline(io, line);)
    if (line.rfind("read_bytes: ", 0) == 0)
      std::fprintf(stderr, "read from storage: %.1f MB\n", std::strtod(line.c_str() + 12, nullptr) / 1e6);
  return 0;
}
