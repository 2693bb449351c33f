#include "app/flows/results/filterpass.h"

#include <unistd.h>

#include "app/flows/files/folderfile.h"
#include "app/flows/results/filter.h"
#include "app/flows/results/resultsink.h"
#include "platform/codepage.h"
#include "recognition/filedrivers.h"
#include "volume/fileentry.h"
#include "volume/host.h"
#include "volume/sgrep.h"
#include "volume/stream.h"
#include "volume/utils.h"

namespace {

// The bytes of a file found in a folder, for the keyword search: into memory up to the limit,
// else through the file itself. False when it cannot be opened or read.
bool OpenFolderFile(const TFileEntry& Entry, TMemoryStream& Memory, TFileStream& File, TStream*& Source) {
  const int fd = OpenRegularFile(FolderFilePath(Entry));
  if (fd < 0) return false;
  File.Adopt(fd, false);
  const int64_t size = File.Size();
  if (size < 0) return false;
  if (size > FilterMemoryLimit) {
    Source = &File;
    return true;
  }
  Memory.Clear();
  Memory.SetSize(size);
  File.SetPosition(0);
  if (File.Read(Memory.Memory(), size) != size) return false;
  File.Close();
  Source = &Memory;
  return true;
}

}  // namespace

void TFilterPass::FilterFiles(TResultRows& Rows, TFilterProgress& Progress) {
  // Nothing to filter by: nothing is done.
  FilterKeyword = Trim(FilterKeyword);
  if (!((FilterByKeyword && !FilterKeyword.empty()) || FilterByDates || FilterBySize ||
        (FilterByFilename && !FilterFilename.empty())))
    return;
  // A fresh stop flag and a scratch stream for the content test.
  FilterAborted = false;
  TMemoryStream scratch;
  if (Drivers) {
    Drivers->SetAbort(false);
    Drivers->SetSearchText(FilterKeyword);
  }
  TSGrepStr ownMatcher;
  TSGrepStr& matcher = FileNameMatcher ? *FileNameMatcher : ownMatcher;
  // Every row hidden first; those that pass are shown again.
  Rows.HideAllFiles();
  PumpMessagesNow();
  Rows.HideTypeGroups();
  PumpMessagesNow();
  // The progress window, from 0.
  const int32_t total = Rows.RowCount();
  Progress.SetProgress(0);
  Progress.Show();
  PumpMessagesNow();
  // Each row tested in turn.
  for (int32_t k = 0; k < Rows.RowCount() && !FilterAborted; ++k) {
    Progress.SetProgress(total > 0 ? static_cast<int32_t>(static_cast<int64_t>(k) * 100 / total) : 0);
    TFileEntry& entry = Rows.RowEntry(k);
    entry.FilteredOut = false;
    CheckSDFiltering(entry, matcher);
    if (entry.FilteredOut || !FilterByKeyword || !Drivers) continue;
    Progress.SetStatusText("Filtering " + WideToUtf8(entry.Name));
    if (entry.Kind == fkInFolder) {
      TFileStream file;
      TStream* source = nullptr;
      if (!OpenFolderFile(entry, scratch, file, source)) {
        // A file that cannot be read is kept, and said so.
        if (Log) Log(1, "Unable to read " + FolderFilePath(entry));
        Rows.ShowRow(k, true);
        continue;
      }
      Drivers->SetStream(source);
      entry.FilteredOut = Drivers->ContentFilter(entry.DriverIndex, source->Size());
      Rows.ShowRow(k, !entry.FilteredOut);
      if (Log) Log(1, WideToUtf8(entry.Name));
    } else if (entry.Kind > fkInFolder) {
      if (Log) Log(1, "Unknown system type to filter.");
    } else {
      scratch.Clear();
      if (ReadFile && ReadFile(entry, scratch)) {
        Drivers->SetStream(&scratch);
        entry.FilteredOut = Drivers->ContentFilter(entry.DriverIndex, scratch.Size());
      }
    }
  }
  // The type tree's counts follow the rows now shown.
  Rows.UpdateDriveList();
  // The registry lets go of the scratch stream; the window goes.
  if (Drivers) Drivers->SetStream(nullptr);
  Progress.Hide();
}
