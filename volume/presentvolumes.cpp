#include "volume/presentvolumes.h"

#include "volume/fat32.h"
#include "volume/generic.h"
#include "volume/logical.h"
#include "volume/makereader.h"
#include "volume/ntfs.h"

namespace {

TSectorUse FatUse(TFAT32& Fat, int64_t Sector) {
  const TLogicalDisk& d = *Fat.Disk;
  if (!Fat.HasFAT() || d.SectorsPerCluster == 0 || Sector < 0) return TSectorUse::Unknown;
  // Boot sectors, FSInfo, the copies of the table and the fixed root folder.
  if (static_cast<uint64_t>(Sector) < d.FirstDataSector) return TSectorUse::Used;
  const uint64_t cluster = (static_cast<uint64_t>(Sector) - d.FirstDataSector) / d.SectorsPerCluster + 2;
  if (cluster > static_cast<uint64_t>(INT64_MAX) || !Fat.IsValidCluster(static_cast<int64_t>(cluster)))
    return TSectorUse::Free;
  return Fat.IsClusterUsed(static_cast<int64_t>(cluster)) ? TSectorUse::Used : TSectorUse::Free;
}

TSectorUse NtfsUse(TNTFS& Ntfs, int64_t Sector) {
  if (Ntfs.Bitmap.empty() || Sector < 0) return TSectorUse::Unknown;
  return Ntfs.IsSectorFree(Sector) ? TSectorUse::Free : TSectorUse::Used;
}

}  // namespace

TPresentVolumes::TPresentVolumes(TGenericFileSystem* Drive) : Drive(Drive) {}

TPresentVolumes::~TPresentVolumes() = default;

TSectorUse TPresentVolumes::UseIn(const TPart& Part, int64_t Sector) {
  if (!Part.Reader) return TSectorUse::Unknown;
  return Part.Fat ? FatUse(*Part.Fat, Sector) : NtfsUse(static_cast<TNTFS&>(*Part.Reader), Sector);
}

void TPresentVolumes::ReadLayout() {
  LaidOut = true;
  if (!Drive || !Drive->Disk) return;
  TLogicalDisk& disk = *Drive->Disk;
  if (dynamic_cast<TFAT32*>(Drive) || dynamic_cast<TNTFS*>(Drive)) {
    // A volume answers for itself.
    TPart self;
    self.Span = {0, INT64_MAX};
    self.Opened = true;
    self.Reader = Drive;
    self.Fat = dynamic_cast<TFAT32*>(Drive);
    Parts.push_back(std::move(self));
    Known = true;
    return;
  }
  if (!disk.IsPhysicalDrive() || disk.TotalSectors <= 0) return;
  // A drive formatted whole, without a partition table: one volume from its first sector on.
  TPart whole;
  whole.Span = {0, disk.TotalSectors};
  if (Open(whole)) {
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
}

TGenericFileSystem* TPresentVolumes::Open(TPart& Part) {
  if (Part.Opened) return Part.Reader;
  Part.Opened = true;
  auto disk = std::make_unique<TLogicalDisk>();
  if (!disk->OpenPart(Drive->Disk->Drive, static_cast<uint64_t>(Part.Span.First),
                      static_cast<uint64_t>(Part.Span.Count)))
    return nullptr;
  // An opened part holds a FAT or NTFS volume.
  std::unique_ptr<TGenericFileSystem> reader = MakeReader(disk->FileSystemType);
  if (!reader) return nullptr;
  TFAT32* fat = dynamic_cast<TFAT32*>(reader.get());
  reader->Disk = std::move(disk);
  if (!reader->Initialise()) return nullptr;
  ++Opened;
  Part.Owned = std::move(reader);
  Part.Reader = Part.Owned.get();
  Part.Fat = fat;
  return Part.Reader;
}

size_t TPresentVolumes::VolumesOpen() const {
  size_t open = 0;
  for (const TPart& p : Parts) open += p.Owned != nullptr;
  return open;
}

TSectorUse TPresentVolumes::Use(int64_t Sector) {
  if (!LaidOut) ReadLayout();
  if (!Known || Sector < 0) return TSectorUse::Unknown;
  for (TPart& p : Parts)
    if (Sector >= p.Span.First && Sector - p.Span.First < p.Span.Count) {
      Open(p);
      return UseIn(p, Sector - p.Span.First);
    }
  return TSectorUse::Free;
}
