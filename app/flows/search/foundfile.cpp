#include "app/flows/search/foundfile.h"

#include <algorithm>
#include <string>

#include "app/flows/settings.h"
#include "platform/codepage.h"
#include "volume/fileentry.h"
#include "volume/generic.h"
#include "volume/host.h"
#include "volume/logical.h"

bool IsUnallocated(TGenericFileSystem* FileSystem, uint8_t UnitLevel, int64_t Position) {
  if (!Unallocated) return true;
  if (!FileSystem) return false;
  switch (UnitLevel) {
    case 0: return FileSystem->IsClusterFree(Position);
    case 1: return FileSystem->IsSectorFree(Position);
    default: return true;
  }
}

int32_t PercentageUnused(const TPairList& Runs, int64_t Limit, const std::function<bool(int64_t)>& Used,
                         bool HeedStop) {
  int64_t budget = std::max<int64_t>(Limit, 0) + 1;
  int64_t total = 0, free = 0;
  for (const TPair& p : Runs.Items()) {
    if (p.Start <= 0 || p.Count <= 0) continue;
    if (p.Start > Limit) continue;
    const int64_t count = std::min({p.Count, Limit - p.Start + 1, budget});
    budget -= count;
    for (int64_t j = 0; j < count; ++j) {
      if (!Used(p.Start + j)) ++free;
      // The queue is served every sixteen units: a claimed size may span the whole volume.
      if ((total++ & 15) == 0) {
        PumpMessages();
        if (HeedStop && SearchAborted) return 0;
      }
    }
    if (budget <= 0) break;
  }
  if (total == 0) return 0;
  return static_cast<int32_t>(free * 100 / total);
}

int32_t GetPercentageUnallocated(const TFileEntry& Entry, bool HeedStop) {
  if (Entry.Resident) return 100;
  TGenericFileSystem* fs = Entry.FileSystem;
  if (!fs || !fs->Disk) return 0;
  const bool sectors = Entry.Kind == fkLostSector;
  const int64_t spc = fs->Disk->SectorsPerCluster;
  const int64_t limit = sectors ? fs->Disk->TotalSectors : fs->Disk->TotalClusters;
  return PercentageUnused(
      Entry.Runs, limit,
      [fs, sectors, spc](int64_t u) { return fs->IsClusterUsed(sectors && spc > 0 ? u / spc : u); }, HeedStop);
}

std::u16string ExtractFileExt(const std::u16string& Name) {
  const size_t p = Name.find_last_of(u".\\:");
  if (p == std::u16string::npos || Name[p] != u'.') return {};
  return Name.substr(p);
}

void AddForbiddenDrive(QStringList& Drives, TGenericFileSystem* FileSystem) {
  if (!FileSystem || !FileSystem->Disk) return;
  // Every listed file asks: a plain ASCII drive text (a drive letter) already in the list is found
  // without converting it first.
  const std::string& text = FileSystem->Disk->Drive;
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    const QLatin1StringView latin(text.data(), static_cast<qsizetype>(text.size()));
    for (const QString& d : Drives)
      if (d.compare(latin, Qt::CaseInsensitive) == 0) return;
  }
  const QString drive = QString::fromStdString(AnsiToUtf8(FileSystem->Disk->Drive)).toUpper();
  if (!Drives.contains(drive, Qt::CaseInsensitive)) Drives << drive;
}
