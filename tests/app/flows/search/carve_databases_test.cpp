// The database and finance samples deleted from a small FAT16 volume, each behind a deleted
// separator cluster of text, carved back from free space with the database drivers selected:
// files whose size the driver works out come back byte-identical with their details, the
// fixed-size types with their fixed size and details, and the 2026 dBase table is previewed.
#include "tests/app/carvesupport.h"
#include "app/flows/search/carving.h"

#include <gtest/gtest.h>

#include <map>

#include "app/flows/files/readfile.h"
#include "app/flows/results/collectingsink.h"
#include "platform/codepage.h"
#include "platform/drives.h"
#include "recognition/builtin.h"
#include "recognition/databases/dbsamples.h"
#include "recognition/filedrivers.h"
#include "support/fixtures.h"
#include "support/md5.h"
#include "tests/app/flowsupport.h"
#include "volume/fat32.h"
#include "volume/stream.h"

namespace {

const char* const DatabaseDrivers[] = {
    "Omnis Database Driver", "DBase Driver", "SAS Driver", "MYOB Driver", "Access Driver",
    "Quicken QDF Driver", "MS-Money Driver", "MS-SQL Server Driver", "Quickbooks QBW Driver",
    "TurboTax Driver", "FOX Driver", "CANTAX1 Driver", "CANTAX2 Driver"};

class DatabaseImageSweep : public ::testing::TestWithParam<int> {
protected:
  void SetUp() override {
    ResetFlowSettings();
    Image = FixturePath("databases/carve.img");
    if (Image.empty()) GTEST_SKIP() << "databases/carve.img not present";
    PrepareFixtureDrive(Drivers, Image);
    for (int32_t i = 1; i <= Drivers.Count(); ++i) {
      TFileDriver* d = Drivers.Driver(i);
      d->Info.Selected = false;
      for (const char* name : DatabaseDrivers)
        if (d->Info.Name == name) d->Info.Selected = true;
    }
  }
  void TearDown() override {
    ClearDriveMappings();
    ResetFlowSettings();
  }
  std::string Image;
  TRecordingHost Host;
  TFileDrivers Drivers;
};

TEST_P(DatabaseImageSweep, DeletedSamplesAreCarved) {
  Level = static_cast<uint8_t>(GetParam());
  TFatSweep sweep(Drivers);
  ASSERT_TRUE(sweep.Run());
  TCollectingSink& sink = sweep.Sink;

  std::map<std::string, const TFileEntry*> byMd5;
  std::map<std::string, std::vector<const TFileEntry*>> byType;
  for (const TFileEntry& e : sink.Files) {
    byMd5[Md5Hex(FoundBytes(e))] = &e;
    byType[sink.TypeName(e)].push_back(&e);
  }

  // Files sized by their own structure: byte-identical, with the type's extension and details.
  struct TExact {
    const char* file;
    const char* type;
    const char* ext;
    const char* detail;
    const char* value;
  } exact[] = {
      {"db3.dbf", "DBase-FoxPro", "dbf", "Date", "14/03/2026"},
      {"fox.dbf", "DBase-FoxPro", "dbf", "Version", "FoxPro"},
      {"vfp.dbf", "DBase-FoxPro", "dbf", "Version", "Visual FoxPro"},
      {"shapelib.dbf", "DBase-FoxPro", "dbf", "Date", "26/07/1995"},
      {"biblio.dbf", "DBase-FoxPro", "dbf", "Date", "26/07/2021"},
      {"omnis.df1", "Omnis", "df1", "ID", "CUSTOMERS"},
      {"myob.dat", "MYOB", "dat", "SDX Verified size", "69632"},
      {"jet3.mdb", "Access", "mdb", "", ""},
      {"jet4.mdb", "Access", "mdb", "", ""},
      {"money.mny", "MS-Money", "mny", "", ""},
      {"quicken.qdf", "Quicken", "qdf", "Version", "7.5 and earlier"},
      {"sqlserver.mdf", "MS-SQL", "mdf", "Filesize", "73728"},
      {"program.fxp", "FOX", "fxp", "Filesize", "1500"},
  };
  for (const TExact& x : exact) {
    SCOPED_TRACE(x.file);
    const std::vector<uint8_t> sample = DbSample(x.file);
    auto it = byMd5.find(Md5Hex(sample));
    ASSERT_NE(it, byMd5.end());
    const TFileEntry& e = *it->second;
    EXPECT_EQ(e.Size, static_cast<int64_t>(sample.size()));
    EXPECT_EQ(sink.TypeName(e), x.type);
    EXPECT_EQ(WideToUtf8(e.Extension), x.ext);
    EXPECT_EQ(WideToUtf8(e.Name).rfind("Recovered_", 0), 0u);
    if (*x.detail) {
      EXPECT_EQ(e.Information.ValueOf(x.detail), x.value);
    }
  }

  // Types of a fixed size, and TurboTax ending at its closing bytes: found with their details,
  // their first bytes those of the sample. A fixed size is no more than a guess: it ends where
  // the next file found begins.
  struct TFixed {
    const char* file;
    const char* type;
    int64_t size;  // 0: the sample's size less the last three bytes
    const char* detail;
    const char* value;
  } fixed[] = {
      {"sas.sas7bdat", "SAS", 1048576, "Filename", "CLASS"},
      {"quickbooks.qbw", "Quickbooks", 10485760, "", ""},
      {"turbotax.tax", "TurboTax", 0, "Title", "2005 Tax Return Kato"},
      {"cantax.p05", "CanTax1", 262144, "Last Name", "TREMBLAY"},
      {"cantax.c05", "CanTax2", 524288, "Company", "Maple Leaf Holdings Ltd"},
  };
  for (const TFixed& x : fixed) {
    SCOPED_TRACE(x.file);
    const std::vector<uint8_t> sample = DbSample(x.file);
    ASSERT_EQ(byType[x.type].size(), 1u);
    const TFileEntry& e = *byType[x.type][0];
    if (x.size) {
      EXPECT_TRUE(e.Size == x.size || (e.Size < x.size && EndsWhereAFindBegins(sink, e)));
    } else {
      EXPECT_EQ(e.Size, static_cast<int64_t>(sample.size()) - 3);
    }
    const std::vector<uint8_t> got = FoundBytes(e);
    const size_t head = std::min(sample.size() - 3, got.size());
    ASSERT_GE(got.size(), sample.size() - 3);
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + static_cast<long>(head), sample.begin()));
    if (*x.detail) {
      EXPECT_EQ(e.Information.ValueOf(x.detail), x.value);
    }
  }
  // Nothing else was taken for a database file: five tables and one file of every other type.
  EXPECT_EQ(byType["DBase-FoxPro"].size(), 5u);
  EXPECT_EQ(byType["Access"].size(), 2u);
  EXPECT_EQ(sink.Files.size(), 18u);

  // The table written in 2026 is previewed from the carved bytes.
  const auto db3 = byMd5.find(Md5Hex(DbSample("db3.dbf")));
  ASSERT_NE(db3, byMd5.end());
  TMemoryStream preview;
  ASSERT_TRUE(ReadGenericFile(*db3->second, preview));
  TFileDriver* dbf = Drivers.Driver(db3->second->DriverIndex);
  dbf->Stream = &preview;
  TTestGrid grid;
  ASSERT_TRUE(dbf->FillPreview(&grid));
  EXPECT_EQ(grid.Cols, 6);
  EXPECT_EQ(grid.LabelledRows(), 5);
  EXPECT_EQ(grid.Cell(1, 0), "NAME");
  EXPECT_EQ(grid.Cell(1, 3), "Chen Wei            ");
  EXPECT_EQ(grid.Cell(0, 2), "2-Deleted");
}

INSTANTIATE_TEST_SUITE_P(ClustersAndSectors, DatabaseImageSweep, ::testing::Values(0, 1));

}  // namespace
