// The sector scan switches the generic sub-type of the registered OLE driver off before it
// searches a drive, so unknown compound documents do not flood a scan of a formatted disk.
#include <gtest/gtest.h>

#include "recognition/filedrivers.h"
#include "searchharness.h"

namespace {

TFileDriver* RegisteredOLEDriver() {
  int32_t d = 0, s = 0;
  FileDrivers->FindByName("OLE Driver", d, s);
  return FileDrivers->Driver(d);
}

TEST_F(SearchWindows, SectorScanSwitchesTheGenericOLESubTypeOff) {
  TFileDriver* ole = RegisteredOLEDriver();
  ASSERT_NE(ole, nullptr);
  ASSERT_EQ(ole->SubDriverCount(), 19);
  ole->SubDriver(1)->Info.Selected = true;
  Map("C", "fat12.img");
  SectorScanMode = true;
  CheckDrives({"C"});
  DeletedFiles = false;
  LostFiles = false;
  Main->Search->AnalyseFormat = [](TGenericFileSystem*) {};
  Main->actSelect->trigger();
  EXPECT_FALSE(ole->SubDriver(1)->Info.Selected);
  EXPECT_TRUE(ole->SubDriver(2)->Info.Selected);
}

}  // namespace
