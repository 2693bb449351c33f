#include "app/flows/search/foldersearch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <algorithm>
#include <cerrno>
#include <new>

#include "app/flows/files/folderfile.h"
#include "app/flows/files/shellpaths.h"
#include "app/flows/results/filter.h"
#include "app/flows/results/resultsink.h"
#include "app/flows/search/foundfile.h"
#include "app/flows/search/searchcontext.h"
#include "platform/codepage.h"
#include "recognition/filedrivers.h"
#include "volume/fileentry.h"
#include "volume/host.h"
#include "volume/stream.h"
#include "volume/utils.h"

bool CountPass = false;
int32_t FolderFileCount = 0;

namespace {

std::u16string Wide(const std::string& Utf8) { return QString::fromStdString(Utf8).toStdU16String(); }
// Paths in log lines and the status text, which are in the program's code page.
std::string Shown(const std::string& Utf8) { return Utf8ToAnsi(Utf8); }

// A file time from a local date-time value; 0 (unknown) when the value is 0, the answer of a
// conversion that failed, so that no made-up date of 1899 is listed or stamped on a copy.
int64_t FileTimeOf(TDateTime Value) { return Value == 0 ? 0 : DateTimeToFileTime64(Value); }

// Reads the whole of Fd into Memory; false on a read error or when the file ends early.
bool ReadWhole(int Fd, int64_t Size, TMemoryStream& Memory) {
  Memory.Clear();
  Memory.SetSize(Size);
  int64_t done = 0;
  while (done < Size) {
    const ssize_t got = ::pread(Fd, Memory.Memory() + done, static_cast<size_t>(Size - done), done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += got;
  }
  Memory.SetPosition(0);
  return true;
}

}  // namespace

TFolderSearch::TFolderSearch(TSearchContext& Context) : Ctx(Context) {
  mFileScan1.OnFileFound = [this](const std::string& FileName) { mFileScan1FileFound(FileName); };
  mFileScan1.OnReady = [this](const std::vector<std::string>& Names) { mFileScan1Ready(Names); };
  mFileScan1.OnSkipped = [](uint8_t Level, const std::string& Path, const std::string& Reason) {
    Host().Log(Level, "Passed over " + Shown(Path) + ": " + Reason);
  };
}

void TFolderSearch::Scan(const std::string& Folder, const char* StatusFormat) {
  THostSink& host = Host();
  mFileScan1.Paths = {Folder};
  mFileScan1.Filters = {"*.*"};
  mFileScan1.SubFolders = true;
  // The scanner runs here and calls back between two entries: what a waiting loop would do
  // while it is busy happens there.
  mFileScan1.OnIdle = [this, &host, StatusFormat] {
    host.StatusText = Shown(QString::fromUtf8(StatusFormat).arg(QString::fromStdString(mFileScan1.CurrentPath())).toStdString());
    if (SearchAborted) mFileScan1.Stop();
    PumpMessages();
    if (SearchAborted) mFileScan1.Stop();
  };
  if (SearchAborted) return;  // a stopped search counts and examines nothing more
  mFileScan1.Start();
}

void TFolderSearch::SearchFolders(const std::vector<std::string>& Folders) {
  THostSink& host = Host();
  if (Ctx.Drivers) Ctx.Drivers->SearchStarted();
  // The counting pass.
  CountPass = true;
  FolderFileCount = 0;
  for (const std::string& folder : Folders) {
    Scan(folder, "%1のサイズを決定します");
    host.Log(1, "With Folder " + Shown(folder) + " there are now " + std::to_string(FolderFileCount) +
                    " files to search.");
  }
  host.ProgressLow = 0;
  host.ProgressPos = 0;
  host.ProgressHigh = FolderFileCount;
  host.UpdateProgressForm();
  // The search pass.
  if (FolderFileCount <= 0 || SearchAborted) return;
  for (const std::string& folder : Folders) {
    if (SearchAborted) break;
    CountPass = false;
    Scan(folder, "%1を分析中です");
  }
}

void TFolderSearch::mFileScan1FileFound(const std::string& FileName) {
  THostSink& host = Host();
  if (!CountPass && !SearchAborted) {
    // The whole name in characters, as the other platform counts them.
    if (QString::fromStdString(FileName).size() >= 256) {
      host.Log(1, "Filename of file " + Shown(FileName) + " was too large to test.");
    } else {
      // Every file of a folder tree goes to the group of the checked folder it lies under.
      SearchFile(Wide(mFileScan1.CurrentPath()), FileName);
    }
    ++host.ProgressPos;
    host.UpdateProgressForm();
  }
  PumpMessages();
}

void TFolderSearch::mFileScan1Ready(const std::vector<std::string>& SearchResult) {
  if (CountPass && !SearchAborted) {
    const int64_t sum = static_cast<int64_t>(FolderFileCount) + static_cast<int64_t>(SearchResult.size());
    FolderFileCount = static_cast<int32_t>(std::min<int64_t>(sum, INT32_MAX));
  }
  PumpMessages();
}

void TFolderSearch::SearchFile(const std::u16string& GroupName, const std::string& FileName) {
  if (SearchAborted || !Ctx.Drivers) return;
  THostSink& host = Host();
  TFileDrivers& drivers = *Ctx.Drivers;
  // The size, 64-bit: empty files and files of 2 GiB and more are passed over without a word,
  // and so is a name that is no regular file any more.
  struct stat st {};
  if (::stat(FileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
      st.st_size >= FolderSizeLimit)
    return;
  // Only the regular file looked at is opened: a FIFO or device put in its place meanwhile
  // cannot block the search.
  const int fd = OpenRegularFile(FileName);
  if (fd < 0) {
    host.Log(1, "Unable to open file:  " + Shown(FileName));
    return;
  }
  TFileStream file;
  file.Adopt(fd, false);
  struct stat opened {};
  if (::fstat(fd, &opened) != 0) {
    host.Log(1, "Unable to open file:  " + Shown(FileName));
    return;
  }
  const int64_t size = opened.st_size;
  if (size <= 0 || size >= FolderSizeLimit) return;
  // The times are taken before the file is read: reading it would make its last access now.
  TODFileInformation info;
  const bool haveInfo = GetFileInformation(FileName, info);
  TMemoryStream memory;
  TStream* stream = &file;
  if (size < FolderMemoryLimit) {
    bool read = false;
    try {
      read = ReadWhole(fd, size, memory);
    } catch (const std::bad_alloc&) {
      read = false;
    }
    if (!read) {
      host.Log(1, "File " + Shown(FileName) + " was too big to read in.");
      return;
    }
    file.Close();
    stream = &memory;
  }
  stream->SetPosition(0);

  struct TForget {
    TFileDrivers& D;
    ~TForget() { D.SetStream(nullptr); }
  } forget{drivers};
  ++FilesExamined;
  const int32_t idx = drivers.Identify(stream, false);
  if (idx <= 0) return;
  host.Log(2, Shown(FileName) + Utf8ToAnsi("ファイルのファイル形式を決定しました"));
  if (!drivers.Analyse(idx, SectorScanMode)) {
    if (!drivers.LastError.empty())
      host.Log(1, "Error: " + drivers.LastError + " in file " + Shown(FileName));
    return;
  }
  const TFileDriver* driver = drivers.Driver(idx);
  TFileEntry entry;
  entry.FileSystem = nullptr;
  entry.DriverIndex = idx;
  entry.SubDriverIndex = driver->SubIndex;
  const size_t slash = FileName.find_last_of('/');
  std::string folder = slash == std::string::npos ? std::string() : FileName.substr(0, slash);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  entry.Name = Wide(slash == std::string::npos ? FileName : FileName.substr(slash + 1));
  entry.Folder = Wide(folder);
  entry.Extension = AnsiToWide(driver->Info.Extension);
  entry.Information.Assign(driver->Details);
  entry.Runs.Clear();
  entry.Size = driver->FoundSize;
  entry.Runs.Add(0, 0);
  entry.Kind = fkInFolder;
  entry.Recoverability = 100;
  entry.ExtensionMatches =
      drivers.MatchesExtension(WideToAnsi(ExtractFileExt(entry.Name)), idx, entry.SubDriverIndex);
  // The file's age (its last write in local time), then the times the file system keeps.
  struct timespec mtime = opened.st_mtim;
  const int64_t written = (static_cast<int64_t>(mtime.tv_sec) + 11644473600LL) * 10000000LL + mtime.tv_nsec / 100;
  entry.CreationTime = entry.WriteTime = FileTimeOf(written > 0 ? FileTimeToLocalDateTime(written) : 0);
  if (haveInfo) {
    entry.WriteTime = FileTimeOf(info.Written);
    entry.CreationTime = FileTimeOf(info.Created);
    entry.AccessTime = FileTimeOf(info.Accessed);
  }
  entry.Size = driver->FoundSize;
  entry.AllocatedSize = stream->Size();
  entry.FilteredOut = false;
  CheckSDFiltering(entry, Ctx.FileNameMatcher ? *Ctx.FileNameMatcher : OwnMatcher);
  // The keyword can only hide what the other conditions let pass.
  if (FilterByKeyword && !SearchAborted && !entry.FilteredOut)
    entry.FilteredOut = drivers.ContentFilter(idx, -1);
  const int32_t count = Ctx.Results ? Ctx.Results->AddFile2(GroupName, entry) : 0;
  if (Ctx.FilesFound) *Ctx.FilesFound = count;
}
