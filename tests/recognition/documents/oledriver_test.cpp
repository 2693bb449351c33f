// The OLE document driver: sub-types told apart by the container's directory names (documents
// from LibreOffice and minimal containers of the other kinds), the refinements, the details in
// their order, and the damaged copies found with the fallback size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/codepage.h"
#include "recognition/documents/oledriver.h"
#include "recognition/filedrivers.h"
#include "support/fixtures.h"

namespace {

std::vector<uint8_t> Doc(const std::string& Name) {
  std::vector<unsigned char> b = FixtureBytes("documents/ole/" + Name);
  EXPECT_FALSE(b.empty()) << "missing sample " << Name;
  return {b.begin(), b.end()};
}

// One driver with every sub-type selected, analysing one file after another.
struct TRun {
  TRun() {
    for (int32_t i = 1; i <= D.SubDriverCount(); ++i) D.SubDriver(i)->Info.Selected = true;
  }
  bool Analyse(const std::string& Name) {
    S = TMemoryStream(Doc(Name));
    D.Stream = &S;
    return D.Identify(false) && D.Analyse(false);
  }
  std::string Detail(const std::string& Name) const { return D.Details.ValueOf(Name); }
  TMemoryStream S;
  TOLEDriver D;
};

TEST(OLEDriver, Identity) {
  TOLEDriver d;
  EXPECT_EQ(d.Info.Name, "OLE Driver");
  EXPECT_EQ(d.Info.ShortName, "Unknown OLE");
  EXPECT_EQ(d.Info.Description, "OLE Document (eg. MS Office)");
  EXPECT_EQ(d.Info.Extension, "");
  EXPECT_EQ(d.Category, dcDocuments);
  EXPECT_EQ(d.Info.PreviewKind, pkHex);
  EXPECT_EQ(d.Info.MaxSize, 10485760);
  EXPECT_EQ(d.Info.ImageIndex, 37);
  EXPECT_EQ(d.SubIndex, 1);
  ASSERT_EQ(d.SubDriverCount(), 19);
  // Word, Excel and PowerPoint are wanted by default, nothing else.
  for (int32_t i = 1; i <= 19; ++i) EXPECT_EQ(d.SubDriver(i)->Info.Selected, i >= 2 && i <= 4) << i;
  EXPECT_TRUE(d.IsSelected());
  const TSubDriver* word = d.SubDriver(2);
  EXPECT_EQ(word->Info.Name, "Word Driver");
  EXPECT_EQ(word->StreamNames, "WordDocument");
  EXPECT_EQ(word->Info.ExtensionList, "doc;dot;asd");
  EXPECT_EQ(word->Info.PreviewKind, pkWord);
  EXPECT_EQ(d.SubDriver(12)->Info.MaxSize, 20971520);
  EXPECT_EQ(d.SubDriver(17)->Info.MaxSize, 5242880);
  EXPECT_EQ(d.SubDriver(18)->Info.ShortName, Utf8ToAnsi("一太郎 Document"));
  EXPECT_EQ(d.SubDriver(18)->Info.PreviewKind, pkIchitaro);
  EXPECT_EQ(d.SubDriver(11)->Info.Name, d.SubDriver(16)->Info.Name);
}

TEST(OLEDriver, SubTypes) {
  struct Case {
    const char* file;
    int sub;
  } cases[] = {
      {"word97-plain.doc", 2},       {"word95-japanese.doc", 2},   {"excel-sheet.xls", 3},
      {"excel5-book.xls", 3},        {"powerpoint-slides.ppt", 4}, {"visio.vsd", 5},
      {"publisher.pub", 6},          {"project.mpp", 7},           {"photodraw.mix", 8},
      {"designpro.zdp", 9},          {"contents-only.ole", 1},     {"pagemaker.pmd", 10},
      {"works-doc.wps", 11},         {"works-nocompobj.wps", 11},  {"wordperfect-show.shw", 12},
      {"wordperfect-doc.wpd", 13},   {"quattro.qpw", 14},          {"max-scene.max", 15},
      {"max-noscript.max", 1},       {"works-db.wdb", 16},         {"familytree.ftw", 17},
      {"ichitaro.jtd", 18},          {"accessproject.adp", 19},    {"generic.ole", 1},
      // "Workbook" comes before "WordDocument" in the directory: it decides.
      {"workbook-and-word.ole", 3},
  };
  TRun r;
  for (const Case& c : cases) {
    EXPECT_TRUE(r.Analyse(c.file)) << c.file;
    EXPECT_EQ(r.D.SubIndex, c.sub) << c.file;
    EXPECT_FALSE(r.D.Damaged) << c.file;
    EXPECT_EQ(r.D.FoundSize, r.S.Size()) << c.file;
    // The driver's own record stays its own whatever the file was.
    EXPECT_EQ(r.D.Info.Name, "OLE Driver") << c.file;
    EXPECT_EQ(r.D.Info.Extension, "") << c.file;
  }
}

TEST(OLEDriver, WordPerfectExtensionIsDecidedPerFile) {
  TRun r;
  ASSERT_TRUE(r.Analyse("wordperfect-doc.wpd"));
  EXPECT_EQ(r.Detail("Filetype"), "wpd");
  EXPECT_EQ(r.D.SubDriver(13)->Info.Extension, "wpd");
  // A later file whose type byte is neither 10 nor 22 gets the sub-type's own extension.
  ASSERT_TRUE(r.Analyse("wordperfect-other.wpg"));
  EXPECT_EQ(r.D.SubIndex, 13);
  EXPECT_EQ(r.Detail("Filetype"), "wpg");
  EXPECT_EQ(r.D.SubDriver(13)->Info.Extension, "wpg");
  ASSERT_TRUE(r.Analyse("wordperfect-graphic.wpg"));
  EXPECT_EQ(r.Detail("Filetype"), "wpg");
}

TEST(OLEDriver, DetailsInOrder) {
  TRun r;
  ASSERT_TRUE(r.Analyse("word97-plain.doc"));
  const std::vector<std::string> names = {"Author",   "Subject",       "Title",       "Created on",
                                          "Edit Time", "Modified on",  "Printed on",  "Keywords",
                                          "Comments", "Last Saved by", "Pages",       "Words",
                                          "Characters", "Template",    "Product"};
  std::vector<std::string> got = r.D.Details.Names;
  // Counts of 0 are left out.
  std::vector<std::string> want;
  for (const std::string& n : names)
    if ((n != "Pages" && n != "Words" && n != "Characters") ||
        std::find(got.begin(), got.end(), n) != got.end())
      want.push_back(n);
  EXPECT_EQ(got, want);
  EXPECT_EQ(r.Detail("Author"), "Sample Author");
  EXPECT_EQ(r.Detail("Title"), "Plain sample");
  EXPECT_EQ(r.Detail("Subject"), "Recovery samples");
  // A duration: 67 minutes, not the minute field of a time of day.
  EXPECT_EQ(r.Detail("Edit Time"), "67 mins");
  EXPECT_FALSE(r.Detail("Created on").empty());
  EXPECT_EQ(r.Detail("Printed on"), "");
}

TEST(OLEDriver, UnselectedSubTypeIsAnsweredFalse) {
  TOLEDriver d;  // defaults: Visio is not wanted
  TMemoryStream s(Doc("visio.vsd"));
  d.Stream = &s;
  EXPECT_TRUE(d.Identify(false));
  EXPECT_FALSE(d.Analyse(false));
  EXPECT_EQ(d.SubIndex, 5);
}

TEST(OLEDriver, DamagedContainersKeepTheLargestSize) {
  TRun r;
  for (const char* file : {"fat-cut.doc", "difat-loop.doc", "dir-loop.doc"}) {
    r.Analyse(file);
    EXPECT_TRUE(r.D.Damaged) << file;
    EXPECT_EQ(r.D.FoundSize, r.D.Info.MaxSize) << file;
    EXPECT_EQ(r.Detail("Corrupted"), "Yes") << file;
  }
  // The next sound file is not marked.
  ASSERT_TRUE(r.Analyse("word97-plain.doc"));
  EXPECT_FALSE(r.D.Damaged);
  EXPECT_EQ(r.Detail("Corrupted"), "");
}

TEST(OLEDriver, ForeignDataIsRejectedEarly) {
  TOLEDriver d;
  std::vector<uint8_t> junk(600, 0);
  EXPECT_FALSE(d.MayMatch(junk.data(), 64));
  const std::vector<uint8_t> doc = Doc("word97-plain.doc");
  EXPECT_TRUE(d.MayMatch(doc.data(), 64));
  EXPECT_FALSE(d.MayMatch(doc.data(), 7));
  // The signature alone is too short to be a header.
  TMemoryStream s(std::vector<uint8_t>(doc.begin(), doc.begin() + 100));
  d.Stream = &s;
  EXPECT_FALSE(d.Identify(false));
}

TEST(OLEDriver, RegistryGivesTheSubTypeRecord) {
  TFileDrivers drivers;
  drivers.Register(std::make_unique<TOLEDriver>());
  TMemoryStream s(Doc("excel-sheet.xls"));
  ASSERT_EQ(drivers.Identify(&s, false), 1);
  ASSERT_TRUE(drivers.Analyse(1, false));
  TDriverInformation info;
  drivers.GetInfo(1, drivers.Driver(1)->SubIndex, info);
  EXPECT_EQ(info.Extension, "xls");
  EXPECT_EQ(info.ShortName, "Excel");
  drivers.GetInfo(1, 0, info);
  EXPECT_EQ(info.Name, "OLE Driver");
}

}  // namespace
