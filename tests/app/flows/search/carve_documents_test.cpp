// The documents deleted from a small FAT volume come back from free space: every file whose
// size its driver reads is carved byte-identical, with the details its driver gives the file
// itself; the files sized by a fixed rule start at the right place and keep their type.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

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

// The document types of the sweep.
const char* const DocumentDrivers[] = {"TEXT Driver", "HTML Driver", "RTF Driver", "HELP Driver",
                                       "PDF Driver", "WordPerfect Driver", "Lotus WordPro Driver",
                                       "WKS Spreadsheet Driver", "OneNote Driver", "FamilySearch Driver"};

struct TDeletedDocument {
  std::string Name;
  int64_t Size;
  std::string Md5;
};

class DocumentImageSweep : public ::testing::TestWithParam<int> {
protected:
  void SetUp() override {
    ResetFlowSettings();
    Image = FixturePath("documents/documents.img");
    if (Image.empty()) GTEST_SKIP() << "documents.img not present";
    for (const TManifestLine& m : ReadManifest(FixturePath("documents/documents.manifest.txt"), false))
      Deleted.push_back({m.Name(), m.Size, m.Md5});
    PrepareFixtureDrive(Drivers, Image);
    for (int32_t i = 1; i <= Drivers.Count(); ++i) {
      TFileDriver* d = Drivers.Driver(i);
      d->Info.Selected = false;
      for (const char* name : DocumentDrivers)
        if (d->Info.Name == name) d->Info.Selected = true;
    }
  }
  void TearDown() override {
    ClearDriveMappings();
    ResetFlowSettings();
  }
  // The registry's driver of that short name and the details it gives Bytes as a whole file.
  TInformation DetailsOf(const std::string& ShortName, const std::vector<unsigned char>& Bytes) {
    for (int32_t i = 1; i <= Drivers.Count(); ++i) {
      TFileDriver* d = Drivers.Driver(i);
      if (d->Info.ShortName != ShortName) continue;
      TMemoryStream s(std::vector<uint8_t>(Bytes.begin(), Bytes.end()));
      d->Stream = &s;
      EXPECT_TRUE(d->Identify(false));
      EXPECT_TRUE(d->Analyse(false));
      TInformation out = d->Details;
      d->Stream = nullptr;
      return out;
    }
    ADD_FAILURE() << "no driver " << ShortName;
    return {};
  }
  std::string Image;
  std::vector<TDeletedDocument> Deleted;
  TRecordingHost Host;
  TFileDrivers Drivers;
};

std::string TypeOfSample(const std::string& Name) {
  const std::string ext = Name.substr(Name.rfind('.') + 1);
  static const std::map<std::string, std::string> types = {
      {"txt", "Text"},    {"html", "HTML"},     {"rtf", "RTF"},       {"pdf", "PDF"},
      {"hlp", "HELP"},    {"wpd", "WP6-7"},     {"lwp", "WordPro"},   {"wks", "Works WKS"},
      {"one", "OneNote"}, {"paf", "FamilySearch"}};
  return types.at(ext);
}

TEST_P(DocumentImageSweep, DeletedDocumentsAreCarved) {
  Level = static_cast<uint8_t>(GetParam());
  TFatSweep sweep(Drivers);
  ASSERT_TRUE(sweep.Run());
  TCollectingSink& sink = sweep.Sink;

  std::map<std::string, const TFileEntry*> byMd5;
  std::vector<std::pair<const TFileEntry*, std::vector<uint8_t>>> read;
  for (const TFileEntry& e : sink.Files) {
    TMemoryStream m;
    ASSERT_TRUE(ReadGenericFile(e, m));
    byMd5[Md5Hex(m.Bytes())] = &e;
    read.emplace_back(&e, m.Bytes());
  }
  ASSERT_EQ(Deleted.size(), 19u);
  for (const TDeletedDocument& f : Deleted) {
    SCOPED_TRACE(f.Name);
    const std::string type = TypeOfSample(f.Name);
    const std::vector<unsigned char> sample = FixtureBytes("documents/" + f.Name);
    ASSERT_EQ(static_cast<int64_t>(sample.size()), f.Size);
    if (type == "OneNote" || type == "FamilySearch") {
      // A fixed size, cut at the end of the volume: the carved file begins with the sample.
      bool found = false;
      for (const auto& [e, bytes] : read)
        if (sink.TypeName(*e) == type && bytes.size() >= sample.size() &&
            std::equal(sample.begin(), sample.end(), bytes.begin()))
          found = true;
      EXPECT_TRUE(found);
      continue;
    }
    auto it = byMd5.find(f.Md5);
    ASSERT_NE(it, byMd5.end());
    const TFileEntry& e = *it->second;
    EXPECT_EQ(e.Size, f.Size);
    EXPECT_EQ(sink.TypeName(e), type);
    // The driver's details of the file itself, then the sweep's own (where it was found).
    const TInformation details = DetailsOf(type, sample);
    ASSERT_GE(e.Information.Names.size(), details.Names.size());
    const auto n = static_cast<std::ptrdiff_t>(details.Names.size());
    EXPECT_EQ(std::vector<std::string>(e.Information.Names.begin(), e.Information.Names.begin() + n),
              details.Names);
    EXPECT_EQ(std::vector<std::string>(e.Information.Values.begin(), e.Information.Values.begin() + n),
              details.Values);
  }
}

INSTANTIATE_TEST_SUITE_P(ClustersAndSectors, DocumentImageSweep, ::testing::Values(0, 1));

// A plain text of 1.5 MiB and an HTML page of 480 KiB, longer than the text and HTML windows,
// are followed past them while their bytes stay text: each comes back whole, byte for byte,
// by clusters and by sectors.
TEST(LongTextSweep, TextsLongerThanTheirWindowAreCarvedWhole) {
  const std::string image = FixturePath("documents/long-text.img");
  ASSERT_FALSE(image.empty());
  const std::vector<TManifestLine> deleted =
      ReadManifest(FixturePath("documents/long-text.manifest.txt"), false);
  ASSERT_EQ(deleted.size(), 2u);
  for (const uint8_t level : {uint8_t{0}, uint8_t{1}}) {
    SCOPED_TRACE(level == 0 ? "clusters" : "sectors");
    ResetFlowSettings();
    Level = level;
    TFileDrivers drivers;
    PrepareFixtureDrive(drivers, image);
    for (int32_t i = 1; i <= drivers.Count(); ++i) {
      TFileDriver* d = drivers.Driver(i);
      d->Info.Selected = d->Info.Name == "TEXT Driver" || d->Info.Name == "HTML Driver";
    }
    TFatSweep sweep(drivers);
    ASSERT_TRUE(sweep.Run());
    std::map<std::string, std::pair<int64_t, std::string>> byMd5;
    for (const TFileEntry& e : sweep.Sink.Files)
      byMd5[Md5Hex(FoundBytes(e))] = {e.Size, sweep.Sink.TypeName(e)};
    for (const TManifestLine& m : deleted) {
      SCOPED_TRACE(m.Name());
      auto it = byMd5.find(m.Md5);
      ASSERT_NE(it, byMd5.end());
      EXPECT_EQ(it->second.first, m.Size);
      EXPECT_EQ(it->second.second, m.Name() == "LONG.TXT" ? "Text" : "HTML");
    }
    ClearDriveMappings();
  }
  ResetFlowSettings();
}

}  // namespace
