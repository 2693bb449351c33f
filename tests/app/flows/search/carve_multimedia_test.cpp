// Sound and video files deleted from a small FAT volume (written by ffmpeg, sox, lame and the
// fixture script, see tests/fixtures/multimedia/make-multimedia.sh) are carved back from free
// space by the lost-file sweep with the multimedia drivers selected, by clusters and by
// sectors: byte-identical, with the details the drivers give for the file itself.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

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

std::vector<uint8_t> Bytes(const std::vector<unsigned char>& B) { return {B.begin(), B.end()}; }

// The details of an entry without the sweep's own "Cluster".
std::vector<std::pair<std::string, std::string>> DriverDetails(const TInformation& I) {
  std::vector<std::pair<std::string, std::string>> out;
  for (int i = 0; i < I.Count(); ++i)
    if (I.Names[i] != "Cluster") out.emplace_back(I.Names[i], I.Values[i]);
  return out;
}

class MultimediaCarving : public ::testing::TestWithParam<int> {
protected:
  void SetUp() override {
    ResetFlowSettings();
    Image = FixturePath("multimedia/carve-multimedia.img");
    if (Image.empty()) GTEST_SKIP() << "carve-multimedia.img not present";
    std::ifstream list(FixturePath("multimedia/carve-multimedia.list"));
    for (std::string line; std::getline(list, line);)
      if (!line.empty()) Files.push_back(line);
    PrepareFixtureDrive(Drivers, Image);
    for (int32_t i = 1; i <= Drivers.Count(); ++i) {
      TFileDriver* d = Drivers.Driver(i);
      d->Info.Selected = d->Category == dcMultimedia;
      for (int32_t j = 1; j <= d->SubDriverCount(); ++j) d->SubDriver(j)->Info.Selected = false;
    }
  }
  void TearDown() override {
    ClearDriveMappings();
    ResetFlowSettings();
  }

  // What the registry makes of the sample itself: its driver's name and details.
  std::pair<std::string, std::vector<std::pair<std::string, std::string>>> Expected(
      const std::vector<uint8_t>& Sample) {
    TMemoryStream s(Sample);
    const int32_t idx = Drivers.Identify(&s, false);
    if (idx <= 0) return {};
    s.SetPosition(0);
    if (!Drivers.Analyse(idx, false)) return {};
    TFileDriver* d = Drivers.Driver(idx);
    return {d->Info.Name, DriverDetails(d->Details)};
  }

  std::string Image;
  std::vector<std::string> Files;
  int Early = 0;  // MPEG audio files found a sector or two early
  TFileDrivers Drivers;
};

TEST_P(MultimediaCarving, DeletedFilesComeBackWhole) {
  Level = static_cast<uint8_t>(GetParam());
  TFatSweep sweep(Drivers);
  ASSERT_TRUE(sweep.Run());
  TCollectingSink& sink = sweep.Sink;

  // Each find by the MD5 of its first bytes, for every length a sample has.
  ASSERT_FALSE(Files.empty());
  for (const std::string& name : Files) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> sample = Bytes(FixtureBytes("multimedia/" + name));
    ASSERT_FALSE(sample.empty());
    const auto [driver, details] = Expected(sample);
    ASSERT_FALSE(driver.empty()) << "the sample itself is not recognised";
    const std::string md5 = Md5Hex(sample);
    const TFileEntry* found = nullptr;
    std::vector<uint8_t> carved;
    int64_t lead = 0;
    for (const TFileEntry& e : sink.Files) {
      std::vector<uint8_t> c = FoundBytes(e);
      // An MPEG audio file may be found up to a kilobyte before its first frame: in a sector
      // sweep the sector in front of it is a candidate whose search for a first frame reaches
      // into the file.
      const int64_t maxLead = driver == "MP3 Driver" ? 1024 : 0;
      for (int64_t off = 0; off <= maxLead && !found; off += 512) {
        if (static_cast<int64_t>(c.size()) < off + static_cast<int64_t>(sample.size())) break;
        if (Md5Hex(std::vector<uint8_t>(c.begin() + off, c.begin() + off + sample.size())) == md5) {
          found = &e;
          lead = off;
        }
      }
      if (found) {
        carved.assign(c.begin() + lead, c.end());
        break;
      }
    }
    ASSERT_NE(found, nullptr) << "not carved";
    EXPECT_EQ(found->Kind, Level == 1 ? fkLostSector : fkLostCluster);
    TDriverInformation info;
    Drivers.GetInfo(found->DriverIndex, found->SubDriverIndex, info);
    EXPECT_EQ(info.Name, driver);
    // Sizes the formats settle exactly come back byte-identical. The MPEG driver gives a
    // fixed size (cut at the end of the volume) and ffmpeg's RealMedia data chunk claims 10
    // bytes more than it holds.
    if (driver == "MPEG Driver") {
      EXPECT_GT(found->Size, static_cast<int64_t>(sample.size()));
    } else if (driver == "RealAudio Driver") {
      EXPECT_EQ(found->Size, static_cast<int64_t>(sample.size()) + 10);
    } else {
      EXPECT_EQ(found->Size, lead + static_cast<int64_t>(sample.size()));
      EXPECT_EQ(Md5Hex(carved), md5);
      if (lead == 0) {
        EXPECT_EQ(DriverDetails(found->Information), details);
      }
    }
    if (lead > 0) ++Early;
  }
  // Clusters are 4 KiB here: no cluster in front of a file reaches into it.
  if (Level == 0) {
    EXPECT_EQ(Early, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(ClustersAndSectors, MultimediaCarving, ::testing::Values(0, 1));

}  // namespace
