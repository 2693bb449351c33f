#include "volume/presentvolumes.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <map>

#include "platform/bytes.h"
#include "volume/fat32.h"
#include "volume/generic.h"
#include "volume/logical.h"
#include "volume/makereader.h"
#include "volume/ntfs.h"

namespace {

using TVolume = TPresentVolumes::TVolume;

// Whether Sector lies past the reserved area, the table copies and the fixed root folder of a
// FAT volume; the cluster it lies in then, or 0 past the last cluster.
bool FatCluster(const TLogicalDisk& Disk, int64_t Sector, uint64_t& Cluster) {
  if (static_cast<uint64_t>(Sector) < Disk.FirstDataSector) return false;
  Cluster = (static_cast<uint64_t>(Sector) - Disk.FirstDataSector) / Disk.SectorsPerCluster + 2;
  if (Cluster > static_cast<uint64_t>(std::max<int64_t>(Disk.TotalClusters, 0))) Cluster = 0;
  return true;
}

// The drive's own FAT reader, its tables loaded.
class TLoadedFat final : public TVolume {
public:
  explicit TLoadedFat(TFAT32& Fat) : Fat(Fat) {}
  TSectorUse Use(int64_t Sector) override {
    const TLogicalDisk& d = *Fat.Disk;
    if (!Fat.HasFAT() || d.SectorsPerCluster == 0 || Sector < 0) return TSectorUse::Unknown;
    uint64_t cluster = 0;
    if (!FatCluster(d, Sector, cluster)) return TSectorUse::Used;
    if (cluster == 0) return TSectorUse::Free;
    return Fat.IsClusterUsed(static_cast<int64_t>(cluster)) ? TSectorUse::Used : TSectorUse::Free;
  }

private:
  TFAT32& Fat;
};

// A FAT volume in a partition, told from its first table copy: the entry of each cluster asked
// about is read from the disk (through its cache), never the whole table.
class TFatTable final : public TVolume {
public:
  explicit TFatTable(std::unique_ptr<TLogicalDisk> Disk) : Disk(std::move(Disk)) {}
  TSectorUse Use(int64_t Sector) override {
    const TLogicalDisk& d = *Disk;
    if (d.SectorsPerCluster == 0 || Sector < 0) return TSectorUse::Unknown;
    uint64_t cluster = 0;
    if (!FatCluster(d, Sector, cluster)) return TSectorUse::Used;
    if (cluster == 0) return TSectorUse::Free;
    const bool fat12 = d.FileSystemType == fsFAT12, fat32 = d.FileSystemType == fsFAT32;
    // Entry n lies at byte n x 1.5 (FAT12), n x 2 (FAT16) or n x 4 (FAT32) of the copy.
    const uint64_t at = fat12 ? cluster + cluster / 2 : cluster * (fat32 ? 4 : 2);
    const uint32_t width = fat32 ? 4 : 2;
    // An entry past what the copy can hold reads as free, as in the loaded tables.
    if (at + width > static_cast<uint64_t>(d.SectorsPerFAT) * 512) return TSectorUse::Free;
    uint8_t bytes[4];
    if (!Read(at, width, bytes)) return TSectorUse::Unknown;
    uint32_t entry = fat32 ? GetLE32(bytes) : GetLE16(bytes);
    if (fat12) entry = (cluster & 1) ? entry >> 4 : entry & 0xFFF;
    return entry != 0 ? TSectorUse::Used : TSectorUse::Free;
  }

private:
  // Width bytes at byte At of the first copy (which holds them whole).
  bool Read(uint64_t At, uint32_t Width, uint8_t* Out) {
    // Two sectors, for an entry that crosses into the next one; both lie before the data area.
    const uint64_t sector = Disk->ReservedSectors + At / 512;
    if (sector != Held) {
      Held = UINT64_MAX;
      if (!Disk->ReadSectors(sector, 2, Sectors.data())) return false;
      Held = sector;
    }
    std::memcpy(Out, Sectors.data() + At % 512, Width);
    return true;
  }

  std::unique_ptr<TLogicalDisk> Disk;
  std::array<uint8_t, 1024> Sectors{};
  uint64_t Held = UINT64_MAX;
};

// An NTFS volume, told from its bitmap; Owned when the volume is a partition's.
class TNtfsBitmap final : public TVolume {
public:
  TNtfsBitmap(TNTFS& Ntfs, std::unique_ptr<TGenericFileSystem> Owned = nullptr)
      : Ntfs(Ntfs), Owned(std::move(Owned)) {}
  TSectorUse Use(int64_t Sector) override {
    if (Ntfs.Bitmap.empty() || Sector < 0) return TSectorUse::Unknown;
    return Ntfs.IsSectorFree(Sector) ? TSectorUse::Free : TSectorUse::Used;
  }

private:
  TNTFS& Ntfs;
  std::unique_ptr<TGenericFileSystem> Owned;
};

}  // namespace

TPresentVolumes::TPresentVolumes(TGenericFileSystem* Drive) : Drive(Drive) {}

TPresentVolumes::~TPresentVolumes() = default;

void TPresentVolumes::ReadLayout() {
  LaidOut = true;
  if (!Drive || !Drive->Disk) return;
  TLogicalDisk& disk = *Drive->Disk;
  // A volume answers for itself.
  std::unique_ptr<TVolume> self;
  if (auto* fat = dynamic_cast<TFAT32*>(Drive)) self = std::make_unique<TLoadedFat>(*fat);
  else if (auto* ntfs = dynamic_cast<TNTFS*>(Drive)) self = std::make_unique<TNtfsBitmap>(*ntfs);
  if (self) {
    TPart part;
    part.Span = {0, INT64_MAX};
    part.Taken = true;
    part.Lasting = true;
    part.Volume = std::move(self);
    Parts.push_back(std::move(part));
    Known = true;
    return;
  }
  if (!disk.IsPhysicalDrive() || disk.TotalSectors <= 0) return;
  // A drive formatted whole, without a partition table: one volume from its first sector on.
  TPart whole;
  whole.Span = {0, disk.TotalSectors};
  if (OpenVolume(whole)) {
    whole.Taken = true;
    Parts.push_back(std::move(whole));
    Known = true;
    return;
  }
  std::vector<TPartitionSpan> spans;
  if (!ReadPartitionTable(disk, spans)) return;
  Known = true;
  for (const TPartitionSpan& s : spans) {
    TPart part;
    part.Span = s;
    Parts.push_back(std::move(part));
  }
  TakeParts();
}

void TPresentVolumes::TakeParts() {
  // The parts taken, by first sector, with their ends: they never overlap one another.
  std::map<int64_t, int64_t> taken;
  auto overlapsTaken = [&taken](const TPartitionSpan& S) {
    auto after = taken.lower_bound(S.First + S.Count);
    return after != taken.begin() && std::prev(after)->second > S.First;
  };
  // Only the boot sector is read here; a taken part's volume is opened when asked about.
  std::vector<bool> sound(Parts.size());
  TLogicalDisk probe;
  for (size_t i = 0; i < Parts.size(); ++i) {
    const TPartitionSpan& s = Parts[i].Span;
    sound[i] = probe.OpenPart(Drive->Disk->Drive, static_cast<uint64_t>(s.First),
                              static_cast<uint64_t>(s.Count));
    if (sound[i] && !overlapsTaken(s)) {
      Parts[i].Taken = true;
      taken.emplace(s.First, s.First + s.Count);
    }
  }
  // An entry without a volume that holds a part taken whole (a whole-disk entry listed first) is
  // passed over; one that only overlaps a part taken may still hold a file system of another
  // kind, and its sectors stay unknown.
  auto holdsTaken = [&taken](const TPartitionSpan& S) {
    for (auto it = taken.lower_bound(S.First); it != taken.end() && it->first < S.First + S.Count; ++it)
      if (it->second <= S.First + S.Count) return true;
    return false;
  };
  for (size_t i = 0; i < Parts.size(); ++i)
    Parts[i].PassedOver = !sound[i] && holdsTaken(Parts[i].Span);
}

bool TPresentVolumes::OpenVolume(TPart& Part) {
  auto disk = std::make_unique<TLogicalDisk>();
  if (!disk->OpenPart(Drive->Disk->Drive, static_cast<uint64_t>(Part.Span.First),
                      static_cast<uint64_t>(Part.Span.Count)))
    return false;
  // An opened part holds a FAT or NTFS volume.
  std::unique_ptr<TVolume> volume;
  if (disk->FileSystemType == fsNTFS) {
    std::unique_ptr<TGenericFileSystem> reader = MakeReader(disk->FileSystemType);
    auto* ntfs = dynamic_cast<TNTFS*>(reader.get());
    if (!ntfs) return false;
    reader->Disk = std::move(disk);
    if (!reader->Initialise()) return false;
    volume = std::make_unique<TNtfsBitmap>(*ntfs, std::move(reader));
  } else {
    volume = std::make_unique<TFatTable>(std::move(disk));
  }
  if (OpenNow >= MaxOpenVolumes) {
    TPart* oldest = nullptr;
    for (TPart& p : Parts)
      if (p.Volume && !p.Lasting && (!oldest || p.LastAsked < oldest->LastAsked)) oldest = &p;
    if (oldest) {
      oldest->Volume.reset();
      --OpenNow;
    }
  }
  ++Opened;
  ++OpenNow;
  Part.Volume = std::move(volume);
  return true;
}

TSectorUse TPresentVolumes::UseIn(TPart& Part, int64_t Sector) {
  Last = &Part;
  Part.LastAsked = ++Clock;
  if (!Part.Volume) {
    // A volume whose tables cannot be read is not tried again for every sector.
    if (Part.Unreadable || !OpenVolume(Part)) {
      Part.Unreadable = true;
      return TSectorUse::Unknown;
    }
  }
  return Part.Volume->Use(Sector - Part.Span.First);
}

TSectorUse TPresentVolumes::Use(int64_t Sector) {
  if (!LaidOut) ReadLayout();
  if (!Known || Sector < 0) return TSectorUse::Unknown;
  auto holds = [Sector](const TPart& P) {
    return Sector >= P.Span.First && Sector - P.Span.First < P.Span.Count;
  };
  if (Last && holds(*Last)) return UseIn(*Last, Sector);
  if (Sector >= StretchFirst && Sector < StretchEnd) return StretchUse;
  // The part taken that holds the sector answers. Around the sector, the stretch where the same
  // parts hold every sector.
  int64_t first = 0, end = INT64_MAX;
  bool held = false;
  for (TPart& p : Parts) {
    if (Sector < p.Span.First) {
      end = std::min(end, p.Span.First);
    } else if (!holds(p)) {
      first = std::max(first, p.Span.First + p.Span.Count);
    } else {
      if (p.Taken) return UseIn(p, Sector);
      held = held || !p.PassedOver;
      first = std::max(first, p.Span.First);
      end = std::min(end, p.Span.First + p.Span.Count);
    }
  }
  // No part taken holds it: unknown where a part that may hold a volume does, else free.
  StretchFirst = first;
  StretchEnd = end;
  StretchUse = held ? TSectorUse::Unknown : TSectorUse::Free;
  return StretchUse;
}
