// A volume in memory for the structure-driver tests: 512-byte sectors read through a sector
// stream as the sweep reads them.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "volume/generic.h"
#include "volume/sectorstream.h"

class TMemVolume : public TGenericFileSystem {
public:
  explicit TMemVolume(int64_t Sectors) : Data(static_cast<size_t>(Sectors) * 512, 0) {
    Disk->BytesPerSector = 512;
    Disk->SectorsPerCluster = 1;
    Disk->BytesPerCluster = 512;
    Disk->TotalSectors = Sectors;
    Disk->TotalClusters = Sectors;
  }
  bool ReadCluster(void* Buffer, int64_t Cluster) override { return ReadSector(Buffer, Cluster); }
  bool ReadSector(void* Buffer, int64_t Sector) override {
    if (Sector < 0 || Sector >= Disk->TotalSectors) return false;
    std::memcpy(Buffer, Data.data() + Sector * 512, 512);
    return true;
  }
  std::string GetFolderPath(int64_t) override { return ""; }
  bool IsClusterUsed(int64_t) override { return false; }
  bool IsClusterFree(int64_t) override { return true; }
  bool IsSectorFree(int64_t) override { return true; }
  bool Initialise() override { return true; }

  void Put(int64_t Sector, const std::vector<uint8_t>& Bytes) {
    std::memcpy(Data.data() + Sector * 512, Bytes.data(), Bytes.size());
  }
  // A sector stream of Sectors sectors from First, as the sweep aims it.
  TSectorStream& At(int64_t First, int64_t Sectors) {
    Stream.FileSystem = this;
    Stream.StartSector = First;
    Stream.BufferedSector = -1;
    Stream.SetSize(Sectors * 512);
    Stream.SetPosition(0);
    return Stream;
  }

  std::vector<uint8_t> Data;
  TSectorStream Stream;
};
