#include "recognition/system/partition.h"

#include "platform/bytes.h"
#include "volume/generic.h"
#include "volume/sectorstream.h"

TPARTDriver::TPARTDriver() {
  Info.Name = "PARTITION Driver";
  Info.ShortName = "PARTITION";
  Info.Description = "PARTITION";
  Info.Extension = "PARTITION";
  Info.ImageIndex = -1;
  Info.PreviewKind = pkNone;
  Info.MaxSize = 512;
  Category = dcSystem;
  Info.Selected = false;
  SubIndex = 0;
  SkipFound = false;
  Priority = 1;
  Listed = false;
}

// The signature sits at 510, beyond the 64 bytes the registry hands over: nothing to test.
bool TPARTDriver::MayMatch(const uint8_t*, int64_t Length) const { return Length > 0; }

bool TPARTDriver::IsPartitionTable(const uint8_t* S, int64_t Total) {
  if (S[510] != 0x55 || S[511] != 0xAA) return false;
  int used = 0;
  int64_t sum = 0;
  for (int i = 0; i < 4; ++i) {
    const uint8_t* e = S + 446 + 16 * i;
    bool empty = true;
    for (int k = 0; k < 16; ++k)
      if (e[k] != 0) empty = false;
    if (empty) continue;
    ++used;
    const int64_t start = GetLE32(e + 8);
    const int64_t count = GetLE32(e + 12);
    if (e[1] > e[5]) return false;
    if (GetLE16(e + 2) > GetLE16(e + 6)) return false;
    if (count < start) return false;
    if (start > Total || count > Total) return false;
    sum += count;
  }
  return used > 0 && sum <= Total;
}

bool TPARTDriver::Identify(bool) {
  auto* sectors = dynamic_cast<TSectorStream*>(Stream);
  if (!sectors || !sectors->FileSystem || !sectors->FileSystem->Disk) return false;
  const int64_t total = sectors->FileSystem->Disk->TotalSectors;
  uint8_t s[512];
  return ReadAt(0, s, sizeof s) && IsPartitionTable(s, total);
}

bool TPARTDriver::Analyse(bool) {
  ResetResult();
  return true;
}
