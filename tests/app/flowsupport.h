// Shared by the tests of the search flows: a small volume in memory whose used clusters and
// unreadable units the test chooses, a host sink that records the log and can press Stop after
// a number of pumps, a file-type driver of a made-up format, the fixture manifests, and a reset
// of every setting the flows read.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/flows/results/filter.h"
#include "app/flows/search/searchcontext.h"
#include "app/flows/settings.h"
#include "recognition/filedriver.h"
#include "volume/generic.h"
#include "volume/host.h"
#include "support/manifest.h"

// Clusters 0 .. Clusters - 1 of SectorsPerCluster sectors each, sector 0 = cluster 0.
class TFakeVolume : public TGenericFileSystem {
public:
  TFakeVolume(int64_t Clusters, uint32_t SectorsPerCluster) {
    Disk->Drive = "T:";
    Disk->BytesPerSector = 512;
    Disk->SectorsPerCluster = SectorsPerCluster;
    Disk->BytesPerCluster = SectorsPerCluster * 512;
    Disk->TotalClusters = Clusters;
    Disk->TotalSectors = Clusters * SectorsPerCluster;
    Disk->FirstCluster = 0;
    Disk->FirstDataSector = 0;
    Disk->FileSystemType = fsOther;
    Data.assign(static_cast<size_t>(Disk->TotalSectors * 512), 0);
    Used.assign(static_cast<size_t>(Clusters), false);
  }
  bool ReadCluster(void* Buffer, int64_t Cluster) override {
    ++ClusterReads;
    ClustersRead.insert(Cluster);
    if (Cluster < 0 || Cluster >= Disk->TotalClusters || BadClusters.count(Cluster)) return false;
    std::memcpy(Buffer, Data.data() + Cluster * Disk->BytesPerCluster, Disk->BytesPerCluster);
    return true;
  }
  bool ReadSector(void* Buffer, int64_t Sector) override {
    if (Sector < 0 || Sector >= Disk->TotalSectors) return false;
    std::memcpy(Buffer, Data.data() + Sector * 512, 512);
    return true;
  }
  std::string GetFolderPath(int64_t) override { return "T:\\"; }
  bool IsClusterUsed(int64_t Cluster) override {
    if (Cluster < 0 || Cluster >= Disk->TotalClusters) return true;
    return Used[static_cast<size_t>(Cluster)];
  }
  bool IsClusterFree(int64_t Cluster) override { return !IsClusterUsed(Cluster); }
  bool IsSectorFree(int64_t Sector) override {
    return Sector >= 0 && IsClusterFree(Sector / Disk->SectorsPerCluster);
  }
  bool Initialise() override { return true; }

  void Fill(int64_t Cluster, uint8_t Byte) {
    std::memset(Data.data() + Cluster * Disk->BytesPerCluster, Byte, Disk->BytesPerCluster);
  }
  void Put(int64_t Offset, const std::string& Bytes) {
    std::memcpy(Data.data() + Offset, Bytes.data(), Bytes.size());
  }
  void Put32(int64_t Offset, uint32_t V) {
    for (int i = 0; i < 4; ++i) Data[static_cast<size_t>(Offset + i)] = static_cast<uint8_t>(V >> (8 * i));
  }
  void SetUsed(int64_t First, int64_t Count, bool State = true) {
    for (int64_t c = First; c < First + Count; ++c) Used[static_cast<size_t>(c)] = State;
  }

  std::vector<uint8_t> Data;
  std::vector<bool> Used;
  std::set<int64_t> BadClusters;
  int64_t ClusterReads = 0;
  std::set<int64_t> ClustersRead;  // every cluster asked for
};

// Records the log; with StopAfterPumps > 0 it presses Stop at that pump.
class TRecordingHost : public THostSink {
public:
  TRecordingHost() {
    SetHost(this);
    SetPumpInterval(0);
  }
  ~TRecordingHost() override {
    SetHost(nullptr);
    SetPumpInterval(30);
  }
  void Log(uint8_t Level, const std::string& Msg) override { Lines.push_back(Msg); }
  void ProcessMessages() override {
    ++Pumps;
    if (StopAfterPumps > 0 && Pumps >= StopAfterPumps) SearchAborted = true;
  }
  bool Logged(const std::string& Text) const {
    for (const auto& l : Lines)
      if (l == Text) return true;
    return false;
  }
  std::vector<std::string> Lines;
  int64_t Pumps = 0;
  int64_t StopAfterPumps = 0;
};

// A made-up format: "FAKE" at 0, then the file's size as 32 bits at 4.
class TFakeDriver : public TFileDriver {
public:
  TFakeDriver() {
    Info.Name = "Fake Driver";
    Info.ShortName = "Fake";
    Info.Extension = "fak";
    Info.MaxSize = 64 * 1024;
    Info.ImageIndex = 12;
    Info.Selected = true;
    SkipFound = true;
  }
  bool Identify(bool) override {
    char magic[4] = {};
    return ReadAt(0, magic, 4) && std::memcmp(magic, "FAKE", 4) == 0;
  }
  bool Analyse(bool) override {
    ResetResult();
    uint8_t b[4] = {};
    if (!ReadAt(4, b, 4)) return false;
    FoundSize = b[0] | b[1] << 8 | b[2] << 16 | static_cast<int64_t>(b[3]) << 24;
    SubIndex = 0;
    Details.AddString("Kind", "fake");
    ++Analyses;
    return true;
  }
  int Analyses = 0;
};

// Every setting and filter value the flows read, as a first run has them.
inline void ResetFlowSettings() {
  ResetSettings();
  FilterByKeyword = FilterByFilename = FilterByDates = FilterBySize = false;
  FilterKeyword.clear();
  FilterFilename.clear();
  FilterMinDate = FilterMaxDate = FilterMinSize = FilterMaxSize = 0;
  SectorScanMode = false;
  SearchAborted = false;
}

// One line of a fixture manifest (tests/fixtures/<image>.manifest.txt).
struct TManifestLine {
  std::string State, Kind, Path, Md5, Time, Runs, Note;
  std::vector<std::string> Fields;  // every column as written
  int64_t Size = 0;
  std::string Name() const { return Path.substr(Path.rfind('/') + 1); }
  std::string Parent() const { return Path.substr(0, Path.rfind('/')); }
};

inline std::vector<TManifestLine> ReadManifest(const std::string& Path, bool WithKind = true) {
  std::vector<TManifestLine> out;
  for (const std::vector<std::string>& f : ReadManifestRows(Path)) {
    TManifestLine m;
    m.Fields = f;
    size_t i = 0;
    auto next = [&]() { return i < f.size() ? f[i++] : std::string(); };
    m.State = next();
    if (WithKind) m.Kind = next();
    else m.Kind = "file";
    m.Path = next();
    m.Size = std::stoll(next());
    m.Md5 = next();
    m.Time = next();
    m.Runs = next();  // clusters (FAT) or record (NTFS)
    m.Note = next();
    if (i < f.size()) m.Note += "\t" + f[i];  // NTFS: runs then note
    out.push_back(m);
  }
  return out;
}

// "2024-03-05 09:22:00" as 100-ns units since 1601-01-01 (no time-zone change).
inline int64_t FileTimeOf(const std::string& Text) {
  int y, mo, d, h, mi, s;
  if (std::sscanf(Text.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) != 6) return 0;
  // Days from 1601-01-01 (civil-from-days inverse).
  y -= mo <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const int64_t days1970 = era * 146097 + doe - 719468;
  const int64_t days1601 = days1970 + 134774;
  return ((days1601 * 86400) + h * 3600 + mi * 60 + s) * 10000000LL;
}
