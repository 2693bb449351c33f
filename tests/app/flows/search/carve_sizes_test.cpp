// Files whose size comes from their own structure come back whole from the free space of a FAT
// volume (tests/fixtures/sizes/make-sizes.sh): MP4, M4A, 3GP and QuickTime files of ffmpeg
// that begin with "ftyp", with the extension of their brand; a TAR archive whose end marker
// straddles a record; a 20 MB TrueType font, twice the analysis window; a 32-bit bitmap with
// a version 5 header. By clusters and by sectors, byte-identical.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/codepage.h"
#include "support/fixtures.h"
#include "support/md5.h"
#include "tests/app/carvesupport.h"
#include "tests/app/flowsupport.h"

namespace {

struct TSample {
  const char* Name;       // as stored on the volume
  const char* Fixture;    // the sample's own bytes
  const char* Extension;  // of the found file
};

const TSample Samples[] = {
    {"iso-ffmpeg.mp4", "sizes/iso-ffmpeg.mp4", "mp4"},
    {"iso-ffmpeg.m4a", "sizes/iso-ffmpeg.m4a", "m4a"},
    {"iso-ffmpeg.3gp", "sizes/iso-ffmpeg.3gp", "mp4"},
    {"iso-ffmpeg.mov", "multimedia/mov-ffmpeg.mov", "mov"},
    {"straddle.tar", "sizes/straddle.tar", "tar"},
    {"big-font.ttf", "sizes/big-font.ttf", "ttf"},
    {"bmp-im-32.bmp", "pictures/bmp-im-32.bmp", "bmp"},
};

const char* const OurDrivers[] = {"MOV Driver", "TAR Driver", "TrueType Font Driver", "BMP Driver"};

class CarveSizes : public ::testing::TestWithParam<int> {
protected:
  void SetUp() override {
    ResetFlowSettings();
    Image = FixturePath("sizes/carve-sizes.img");
    ASSERT_FALSE(Image.empty()) << "carve-sizes.img not present";
    PrepareFixtureDrive(Drivers, Image);
    for (int32_t i = 1; i <= Drivers.Count(); ++i) {
      TFileDriver* d = Drivers.Driver(i);
      d->Info.Selected = false;
      for (const char* name : OurDrivers) d->Info.Selected = d->Info.Selected || d->Info.Name == name;
      for (int32_t j = 1; j <= d->SubDriverCount(); ++j) d->SubDriver(j)->Info.Selected = false;
    }
  }
  void TearDown() override {
    ClearDriveMappings();
    ResetFlowSettings();
  }
  std::string Image;
  TFileDrivers Drivers;
};

TEST_P(CarveSizes, FilesComeBackWhole) {
  Level = static_cast<uint8_t>(GetParam());
  TFatSweep sweep(Drivers);
  ASSERT_TRUE(sweep.Run());
  for (const TSample& s : Samples) {
    SCOPED_TRACE(s.Name);
    const std::vector<unsigned char> raw = FixtureBytes(s.Fixture);
    ASSERT_FALSE(raw.empty());
    const std::string md5 = Md5Hex(std::vector<uint8_t>(raw.begin(), raw.end()));
    const TFileEntry* found = nullptr;
    for (const TFileEntry& e : sweep.Sink.Files)
      if (e.Size == static_cast<int64_t>(raw.size()) && Md5Hex(FoundBytes(e)) == md5) found = &e;
    ASSERT_NE(found, nullptr) << "not carved whole";
    EXPECT_EQ(WideToAnsi(found->Extension), s.Extension);
  }
}

INSTANTIATE_TEST_SUITE_P(ClustersAndSectors, CarveSizes, ::testing::Values(0, 1));

}  // namespace
