// Office documents deleted from a small FAT volume are carved back from free space whole: the
// same bytes, the right sub-type and the summary details, by clusters and by sectors.
#include <gtest/gtest.h>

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

// Reads the entry's bytes back through ReadGenericFile and hashes them, so carved entries can be
// matched to fixture files by content. Any entry that cannot be read gets the key "unreadable", so
// all such entries share one slot in Sweep's map.
std::string Md5Of(const TFileEntry& E) {
  TMemoryStream m;
  if (!ReadGenericFile(E, m)) return "unreadable";
  return Md5Hex(m.Bytes());
}

// One deleted document: its fixture name, and the extension, driver short name and Title detail
// its carved entry must report.
struct TDeleted {
  const char* File;
  const char* Extension;
  const char* ShortName;
  const char* Title;
};

// Deleted from the image by make-ole.sh; word95-accented.doc stays on the volume.
const TDeleted Deleted[] = {
    {"word97-japanese.doc", "doc", "Word", "日本語の見本"},
    {"excel-sheet.xls", "xls", "Excel", "Sheet sample"},
    {"powerpoint-slides.ppt", "ppt", "PowerPoint", "Slides sample"},
};

// Each test copies the parameter into the global Level: 0 sweeps by clusters, 1 by sectors.
class OLECarving : public ::testing::TestWithParam<int> {
protected:
  // Settings are reset before the image is mapped, so globals left by an earlier test cannot
  // change the sweep.
  void SetUp() override {
    ResetFlowSettings();
    Image = FixturePath("documents/ole/fat-ole.img");
    ASSERT_FALSE(Image.empty());
    PrepareFixtureDrive(Drivers, Image);
  }
  void TearDown() override {
    ClearDriveMappings();
    ResetFlowSettings();
  }
  // Sweeps the volume; the found files by the MD5 of their bytes.
  std::map<std::string, TFileEntry> Sweep() {
    TFatSweep sweep(Drivers);
    EXPECT_TRUE(sweep.Run());
    std::map<std::string, TFileEntry> out;
    // Entries with identical bytes overwrite each other; the last one found wins.
    for (const TFileEntry& e : sweep.Sink.Files) out[Md5Of(e)] = e;
    return out;
  }
  TFileDriver* OLEDriver() {
    int32_t d = 0, s = 0;
    // FindByName reports the driver's index through d, which stays 0 if no driver has that name;
    // callers assert the result is not null.
    Drivers.FindByName("OLE Driver", d, s);
    return Drivers.Driver(d);
  }
  std::string Image;
  TRecordingHost Host;
  TFileDrivers Drivers;
};

TEST_P(OLECarving, DeletedDocumentsComeBackWhole) {
  Level = static_cast<uint8_t>(GetParam());
  const std::map<std::string, TFileEntry> found = Sweep();
  for (const TDeleted& d : Deleted) {
    SCOPED_TRACE(d.File);
    std::vector<unsigned char> original = FixtureBytes(std::string("documents/ole/") + d.File);
    ASSERT_FALSE(original.empty());
    // Finding the entry by the fixture's hash proves it was carved byte for byte; the size check
    // then guards against an entry that only shares the hash key.
    auto it = found.find(Md5Hex(std::vector<uint8_t>(original.begin(), original.end())));
    ASSERT_NE(it, found.end());
    const TFileEntry& e = it->second;
    EXPECT_EQ(e.Size, static_cast<int64_t>(original.size()));
    EXPECT_EQ(WideToUtf8(e.Extension), d.Extension);
    TDriverInformation info;
    Drivers.GetInfo(e.DriverIndex, e.SubDriverIndex, info);
    EXPECT_EQ(info.ShortName, d.ShortName);
    EXPECT_EQ(AnsiToUtf8(e.Information.ValueOf("Title")), d.Title);
    EXPECT_EQ(e.Information.ValueOf("Corrupted"), "");
  }
}

// Under the default selection the Visio file must not be listed. Selecting sub-driver 5 of the OLE
// driver must make the second sweep carve it as vsd.
TEST_P(OLECarving, UnwantedSubTypeIsNotListedAsOLE) {
  Level = static_cast<uint8_t>(GetParam());
  std::vector<unsigned char> visio = FixtureBytes("documents/ole/visio.vsd");
  const std::string md5 = Md5Hex(std::vector<uint8_t>(visio.begin(), visio.end()));
  EXPECT_EQ(Sweep().count(md5), 0u);
  TFileDriver* ole = OLEDriver();
  ASSERT_NE(ole, nullptr);
  // The flag stays on the shared Drivers object, so the next Sweep sees it.
  ole->SubDriver(5)->Info.Selected = true;
  const std::map<std::string, TFileEntry> found = Sweep();
  auto it = found.find(md5);
  ASSERT_NE(it, found.end());
  EXPECT_EQ(WideToUtf8(it->second.Extension), "vsd");
}

INSTANTIATE_TEST_SUITE_P(ClustersAndSectors, OLECarving, ::testing::Values(0, 1));

}  // namespace
