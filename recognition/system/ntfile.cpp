#include "recognition/system/ntfile.h"

#include <cstring>

#include "platform/bytes.h"
#include "volume/generic.h"
#include "volume/mftrecord.h"
#include "volume/sectorstream.h"

namespace {

constexpr uint32_t RecordBytes = 1024;

// "FILE" and the low byte of the update-sequence offset of either record layout.
bool IsRecordStart(const uint8_t* H) {
  return std::memcmp(H, "FILE", 4) == 0 && (H[4] == 0x30 || H[4] == 0x2A);
}

}  // namespace

TNTFileDriver::TNTFileDriver() {
  Info.Name = "NTFS File Driver";
  Info.ShortName = "NTFS File";
  Info.Description = "NTFS File";
  Info.Extension = "ntfs";
  Info.ImageIndex = -1;
  Info.PreviewKind = pkHex;
  Info.MaxSize = RecordBytes;
  Category = dcSystem;
  Info.Selected = true;
  SubIndex = 0;
  SkipFound = false;
  Priority = 50;
  Listed = false;
}

bool TNTFileDriver::MayMatch(const uint8_t* Head, int64_t Length) const {
  return Length >= 5 && IsRecordStart(Head);
}

bool TNTFileDriver::Identify(bool) {
  FoundSize = 0;
  uint8_t h[5];
  return ReadAt(0, h, sizeof h) && IsRecordStart(h);
}

bool TNTFileDriver::Analyse(bool) {
  ResetResult();
  Parsed = false;
  uint8_t record[RecordBytes];
  if (!ReadAt(0, record, sizeof record)) return false;
  // A larger record (4,096 bytes) does not fit in what was read.
  if (GetLE32(record + mrBytesAllocated) > RecordBytes) return false;
  // The update-sequence stride is the sector size of the disk the record was found on.
  uint32_t sectorSize = 512;
  if (auto* sectors = dynamic_cast<TSectorStream*>(Stream))
    if (sectors->FileSystem && sectors->FileSystem->Disk && sectors->FileSystem->Disk->BytesPerSector)
      sectorSize = sectors->FileSystem->Disk->BytesPerSector;
  uint32_t recordSize = 0;
  TFileEntry parsed;
  if (!ParseMFTRecord(record, sizeof record, sectorSize, recordSize, parsed, true, true)) return false;
  Entry.Assign(parsed);
  FoundSize = Entry.Size;
  Parsed = true;
  return true;
}
