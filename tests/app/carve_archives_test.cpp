// The archive and mail samples deleted from a FAT volume come back from free space: each one
// found by the lost-file sweep with every archive and mail driver selected, byte-identical
// where its driver walks to its end, with the same member or message rows as the sample
// itself gives; and a personal folder file whose header names a size past the volume ends at
// the volume's end.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "carvesupport.h"
#include "app/flows/carving.h"
#include "app/flows/collectingsink.h"
#include "app/flows/readfile.h"
#include "flowsupport.h"
#include "platform/drives.h"
#include "recognition/builtin.h"
#include "recognition/filedrivers.h"
#include "support/fixtures.h"
#include "support/md5.h"
#include "volume/fat32.h"
#include "volume/stream.h"

namespace {

const char* const OurDrivers[] = {"RAR Driver", "CAB Driver", "ZIP Driver", "LZH Driver",
                                  "TAR Driver", "GZIP Driver", "WAB Driver", "Generic Email Driver",
                                  "PST Driver", "DBX Driver"};

struct TSample {
  std::string Name, Md5;
  int64_t Size = 0;
};

std::vector<uint8_t> Bytes(const std::string& Path) {
  std::vector<unsigned char> b = FixtureBytes(Path);
  return {b.begin(), b.end()};
}

// The fixture folder of a sample and the name it is stored under.
std::string SamplePath(const std::string& Name) {
  const bool mail = Name.rfind("mbox-", 0) == 0 || Name.rfind("dbx-", 0) == 0 ||
                    Name.rfind("pst-", 0) == 0 || Name.rfind("wab-", 0) == 0;
  return (mail ? "mail/" : "archives/") + Name;
}

class CarveArchives : public ::testing::TestWithParam<int> {
protected:
  void SetUp() override {
    ResetFlowSettings();
    Image = FixturePath("archives/carve.img");
    if (Image.empty()) GTEST_SKIP() << "carve.img not present";
    std::istringstream manifest([] {
      std::vector<unsigned char> m = FixtureBytes("archives/carve.manifest.txt");
      return std::string(m.begin(), m.end());
    }());
    TSample s;
    while (manifest >> s.Name >> s.Size >> s.Md5) Samples.push_back(s);
    PrepareFixtureDrive(Drivers, Image);
    for (int32_t i = 1; i <= Drivers.Count(); ++i) {
      TFileDriver* d = Drivers.Driver(i);
      d->Info.Selected = std::find(std::begin(OurDrivers), std::end(OurDrivers), d->Info.Name) !=
                         std::end(OurDrivers);
      for (int32_t j = 1; j <= d->SubDriverCount(); ++j) d->SubDriver(j)->Info.Selected = false;
    }
  }
  void TearDown() override {
    ClearDriveMappings();
    ResetFlowSettings();
  }
  std::string Image;
  std::vector<TSample> Samples;
  TRecordingHost Host;
  TFileDrivers Drivers;
};

TEST_P(CarveArchives, EverySampleComesBack) {
  Level = static_cast<uint8_t>(GetParam());
  TFatSweep sweep(Drivers);
  ASSERT_TRUE(sweep.Run());
  TCollectingSink& sink = sweep.Sink;
  ASSERT_EQ(Samples.size(), 28u);
  std::vector<std::vector<uint8_t>> carved;
  std::vector<std::string> md5s;
  for (const TFileEntry& e : sink.Files) {
    carved.push_back(FoundBytes(e));
    md5s.push_back(Md5Hex(carved.back()));
  }

  for (const TSample& s : Samples) {
    SCOPED_TRACE(s.Name);
    const std::vector<uint8_t> sample = Bytes(SamplePath(s.Name));
    ASSERT_EQ(static_cast<int64_t>(sample.size()), s.Size);
    // gzip files are given 5 MB and address books 1 MB: only their start can be compared.
    const bool fixed = s.Name.rfind("gz-", 0) == 0 || s.Name.rfind("wab-", 0) == 0;
    const TFileEntry* found = nullptr;
    for (size_t i = 0; i < sink.Files.size() && !found; ++i) {
      const std::vector<uint8_t>& b = carved[i];
      if (fixed ? b.size() >= sample.size() && std::equal(sample.begin(), sample.end(), b.begin())
                : md5s[i] == s.Md5)
        found = &sink.Files[i];
    }
    ASSERT_NE(found, nullptr) << "not carved whole";
    if (!fixed) EXPECT_EQ(found->Size, s.Size);
    // The rows of the carved file are those of the sample on its own.
    TFileDriver* d = Drivers.Driver(found->DriverIndex);
    ASSERT_NE(d, nullptr);
    TMemoryStream alone{std::vector<uint8_t>(sample)};
    d->Stream = &alone;
    d->Analyse(false);
    EXPECT_EQ(found->Information.Contents, d->Details.Contents) << d->Info.Name;
    const bool listed = s.Name.rfind("mbox-", 0) != 0 && s.Name.rfind("pst-", 0) != 0 &&
                        s.Name != "gz-noname.gz" && !fixed;
    if (listed) EXPECT_FALSE(found->Information.Contents.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(ClustersAndSectors, CarveArchives, ::testing::Values(0, 1));

// A personal folder file whose header claims 4 GB: the found file ends with the volume.
TEST(CarvePST, SizeEndsAtTheVolume) {
  ResetFlowSettings();
  TFileDrivers drivers;
  RegisterBuiltInDrivers(drivers);
  drivers.SortByPriority();
  for (int32_t i = 1; i <= drivers.Count(); ++i) {
    TFileDriver* d = drivers.Driver(i);
    d->Info.Selected = d->Info.Name == "PST Driver";
    for (int32_t j = 1; j <= d->SubDriverCount(); ++j) d->SubDriver(j)->Info.Selected = false;
  }
  TFakeVolume v(256, 1);
  TCollectingSink sink(&drivers);
  sink.AddRootNode(&v, u"T:", 3);
  sink.AddSubNode(&v, u"検索結果", 78);
  v.Put(200 * 512, "!BDN");
  v.Put32(200 * 512 + 168, 0xFFFFFFF0u);
  TSearchContext ctx;
  ctx.Drivers = &drivers;
  ctx.Results = &sink;
  TLostFileSearch(ctx).SearchLostGeneric(&v);
  ASSERT_EQ(sink.Files.size(), 1u);
  EXPECT_EQ(sink.Files[0].Size, (256 - 200) * 512);
  ResetFlowSettings();
}

}  // namespace
