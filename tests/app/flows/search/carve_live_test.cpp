// The lost-file sweep beside live files, on small FAT16 and NTFS volumes of 512-byte clusters
// (tests/fixtures/sweep): with every unit swept the live files come back whole, each at its own
// size whatever free space lies behind it, and a live text file is one file; with free units
// only, the deleted pictures behind live ones come back whole, and a deleted picture that lies on
// both sides of a live one is listed at its own size and saved byte for byte.
#include "tests/app/carvesupport.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/manifest.h"
#include "support/md5.h"
#include "tests/app/flowsupport.h"
#include "volume/ntfs.h"

namespace {

// One file of sweep.manifest.txt.
struct TSweptFile {
  std::string State, Name;
  int64_t Size = 0;
  std::string Md5;
  int64_t Cluster = 0;
};

std::vector<TSweptFile> FilesOf(const std::string& Image) {
  std::vector<TSweptFile> out;
  for (const std::vector<std::string>& f : ReadManifestRows(FixturePath("sweep/sweep.manifest.txt")))
    if (f.size() >= 6 && f[0] == Image)
      out.push_back({f[1], f[2], std::stoll(f[3]), f[4], std::stoll(f[5])});
  return out;
}

// The case: an image, its reader, whether every unit is swept, the sweep's Level.
struct TCase {
  const char* Image;
  bool Ntfs, AllUnits;
  uint8_t Level;
};

void PrintTo(const TCase& C, std::ostream* Os) {
  *Os << C.Image << (C.AllUnits ? ", every unit" : ", free units") << ", Level " << int(C.Level);
}

std::string NameOf(const ::testing::TestParamInfo<TCase>& Info) {
  std::string name = Info.param.Image;
  name = name.substr(0, name.find('.'));
  for (char& c : name)
    if (c == '-') c = '_';
  return name + (Info.param.AllUnits ? "_AllUnits" : "_FreeUnits") +
         (Info.param.Level == 1 ? "_Sectors" : "_Clusters");
}

class SweepBesideLiveFiles : public ::testing::TestWithParam<TCase> {
protected:
  void SetUp() override {
    ResetFlowSettings();
    const TCase& c = GetParam();
    const std::string image = FixturePath(std::string("sweep/") + c.Image);
    if (image.empty()) GTEST_SKIP() << c.Image << " not present";
    Files = FilesOf(c.Image);
    ASSERT_FALSE(Files.empty());
    PrepareFixtureDrive(Drivers, image);
    // Every type the file-type list shows, as "select all" does.
    for (int32_t i = 1; i <= Drivers.Count(); ++i) {
      TFileDriver* d = Drivers.Driver(i);
      if (!d->Listed || d->Category < 0) continue;
      d->Info.Selected = true;
      for (int32_t j = 1; j <= d->SubDriverCount(); ++j) d->SubDriver(j)->Info.Selected = true;
    }
    Unallocated = !c.AllUnits;
    Level = c.Level;
  }
  void TearDown() override {
    ClearDriveMappings();
    ResetFlowSettings();
  }
  // Sweeps the image with the case's reader and compares what it lists with the manifest.
  template <class TReader>
  void SweepAndCompare() {
    const TCase& c = GetParam();
    TDriveSweep<TReader> sweep(Drivers);
    ASSERT_TRUE(sweep.Run());
    const TLogicalDisk& disk = *sweep.Fs.Disk;
    ASSERT_EQ(disk.SectorsPerCluster, 1u);
    // A cluster is one sector here: a sector sweep numbers it from the volume's start.
    const int64_t base = Level == 1 && !c.Ntfs ? static_cast<int64_t>(disk.FirstDataSector) - 2 : 0;
    std::map<int64_t, const TFileEntry*> at;
    for (const TFileEntry& e : sweep.Sink.Files) at[e.StartPosition] = &e;

    for (const TSweptFile& f : Files) {
      SCOPED_TRACE(f.Name + " (" + f.State + ")");
      const int64_t start = base + f.Cluster, units = (f.Size + 511) / 512;
      // Nothing is listed from inside the file: a file is one listing, not one per block read.
      for (auto it = at.upper_bound(start); it != at.end() && it->first < start + units; ++it)
        ADD_FAILURE() << "a listing of " << it->second->Size << " bytes starts inside, at " << it->first;
      if (!c.AllUnits && f.State == "live") {
        EXPECT_EQ(at.count(start), 0u);  // not swept
        continue;
      }
      ASSERT_EQ(at.count(start), 1u);
      const TFileEntry& e = *at[start];
      EXPECT_EQ(e.Size, f.Size);
      EXPECT_EQ(Md5Hex(FoundBytes(e)), f.Md5);
    }
  }

  std::vector<TSweptFile> Files;
  TRecordingHost Host;
  TFileDrivers Drivers;
};

TEST_P(SweepBesideLiveFiles, EachFileComesBackWholeAtItsOwnSize) {
  if (GetParam().Ntfs) SweepAndCompare<TNTFS>();
  else SweepAndCompare<TFAT32>();
}

INSTANTIATE_TEST_SUITE_P(
    Volumes, SweepBesideLiveFiles,
    ::testing::Values(TCase{"live-fat16.img", false, true, 0}, TCase{"live-fat16.img", false, false, 0},
                      TCase{"live-fat16.img", false, true, 1}, TCase{"live-ntfs.img", true, true, 0},
                      TCase{"live-ntfs.img", true, false, 0}, TCase{"around-live.img", false, false, 0},
                      TCase{"around-live.img", false, false, 1}),
    NameOf);

}  // namespace
