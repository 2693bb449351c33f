// The lost-file sweep over a small FAT volume from which TIFF pictures, metafiles, EPS files,
// a font, shapefiles, a Canon raw file and drawings were deleted: each comes back from free
// space byte for byte, with the details its driver gives the file itself.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "tests/app/carvesupport.h"
#include "app/flows/search/carving.h"
#include "app/flows/results/collectingsink.h"
#include "app/flows/files/readfile.h"
#include "tests/app/flowsupport.h"
#include "platform/codepage.h"
#include "platform/drives.h"
#include "recognition/builtin.h"
#include "recognition/filedrivers.h"
#include "support/fixtures.h"
#include "support/md5.h"
#include "volume/fat32.h"
#include "volume/stream.h"

namespace {

struct TDeleted {
  std::string Name;
  int64_t Size;
  std::string Md5;
};

const std::set<std::string> Wanted = {
    "TIFF Driver", "EMF Driver", "WMF Driver", "EPS Driver", "TrueType Font Driver",
    "ShapeFile Driver", "CRW Driver", "COREL Draw Driver", "DWG Driver", "SmartDraw Driver",
    "LWS0 Driver", "XARA Driver"};

class DrawingsSweep : public ::testing::TestWithParam<int> {
protected:
  void SetUp() override {
    ResetFlowSettings();
    Image = FixturePath("pictures/drawings.img");
    if (Image.empty()) GTEST_SKIP() << "drawings.img not present";
    std::ifstream in(FixturePath("pictures/drawings.manifest.txt"));
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      TDeleted d;
      if (fields >> d.Name >> d.Size >> d.Md5) Deleted.push_back(d);
    }
    PrepareFixtureDrive(Drivers, Image);
    for (int32_t i = 1; i <= Drivers.Count(); ++i) {
      TFileDriver* d = Drivers.Driver(i);
      d->Info.Selected = Wanted.count(d->Info.Name) > 0;
    }
  }
  void TearDown() override {
    ClearDriveMappings();
    ResetFlowSettings();
  }

  // The details the file's own driver gives the sample by itself.
  std::vector<std::pair<std::string, std::string>> DetailsOf(int32_t DriverIndex,
                                                             const std::string& Name) {
    TFileDriver* d = Drivers.Driver(DriverIndex);
    const std::vector<unsigned char> bytes = FixtureBytes("pictures/" + Name);
    TMemoryStream s(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    d->Stream = &s;
    std::vector<std::pair<std::string, std::string>> out;
    if (d->Identify(false) && d->Analyse(false))
      for (int i = 0; i < d->Details.Count(); ++i)
        out.emplace_back(d->Details.Names[i], d->Details.Values[i]);
    d->Stream = nullptr;
    return out;
  }

  std::string Image;
  std::vector<TDeleted> Deleted;
  TRecordingHost Host;
  TFileDrivers Drivers;
};

TEST_P(DrawingsSweep, DeletedFilesComeBackWhole) {
  Level = static_cast<uint8_t>(GetParam());
  TFatSweep sweep(Drivers);
  ASSERT_TRUE(sweep.Run());
  TCollectingSink& sink = sweep.Sink;

  std::map<std::string, const TFileEntry*> byMd5;
  for (const TFileEntry& e : sink.Files) {
    TMemoryStream m;
    ASSERT_TRUE(ReadGenericFile(e, m));
    byMd5[Md5Hex(m.Bytes())] = &e;
  }
  ASSERT_EQ(Deleted.size(), 20u);
  for (const TDeleted& f : Deleted) {
    SCOPED_TRACE(f.Name);
    auto it = byMd5.find(f.Md5);
    ASSERT_NE(it, byMd5.end());
    const TFileEntry& e = *it->second;
    EXPECT_EQ(e.Size, f.Size);
    std::vector<std::pair<std::string, std::string>> carved;
    // The sweep adds where it found the file; the rest comes from the driver.
    for (int i = 0; i < e.Information.Count(); ++i)
      if (e.Information.Names[i] != "Cluster" && e.Information.Names[i] != "Sector")
        carved.emplace_back(e.Information.Names[i], e.Information.Values[i]);
    EXPECT_EQ(carved, DetailsOf(e.DriverIndex, f.Name));
    EXPECT_FALSE(carved.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(ClustersAndSectors, DrawingsSweep, ::testing::Values(0, 1));

}  // namespace
