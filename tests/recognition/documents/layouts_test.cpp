// The drivers of formats read from their headers: WinHelp, WordPerfect 6/7, Lotus Word Pro,
// Works spreadsheet, OneNote and FamilySearch. Samples built from the published layouts; sizes
// taken whole in 64 bits, damaged trailers, record walks that stop, truncated heads.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../samples.h"
#include "docsamples.h"
#include "platform/codepage.h"
#include "recognition/documents/help.h"
#include "recognition/documents/onenote.h"
#include "recognition/documents/paf.h"
#include "recognition/documents/wks.h"
#include "recognition/documents/wordperfect.h"
#include "recognition/documents/wordpro.h"

namespace {

void Put32(std::vector<uint8_t>& B, size_t At, uint32_t V) {
  for (int i = 0; i < 4; ++i) B[At + static_cast<size_t>(i)] = static_cast<uint8_t>(V >> (8 * i));
}

TEST(LayoutDrivers, Identities) {
  struct TCase {
    TFileDriver* Driver;
    const char* Name;
    const char* Short;
    const char* Ext;
    int32_t MaxSize, Image;
  };
  THELPDriver help;
  TWPDriver wp;
  TLWPDriver lwp;
  TWKSDriver wks;
  TONEDriver one;
  TPAFDriver paf;
  const TCase cases[] = {
      {&help, "HELP Driver", "HELP", "hlp", 1024, 77},
      {&wp, "WordPerfect Driver", "WP6-7", "wpd", 1024, 53},
      {&lwp, "Lotus WordPro Driver", "WordPro", "lwp", 1024, 37},
      {&wks, "WKS Spreadsheet Driver", "Works WKS", "wks", 20971520, 95},
      {&one, "OneNote Driver", "OneNote", "one", 10485760, 83},
      {&paf, "FamilySearch Driver", "FamilySearch", "paf", 1024, 90},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(c.Driver->Info.Name, c.Name);
    EXPECT_EQ(c.Driver->Info.ShortName, c.Short);
    EXPECT_EQ(c.Driver->Info.Extension, c.Ext);
    EXPECT_EQ(c.Driver->Info.MaxSize, c.MaxSize);
    EXPECT_EQ(c.Driver->Info.ImageIndex, c.Image);
    EXPECT_EQ(c.Driver->Priority, 1);
    EXPECT_EQ(c.Driver->Category, dcDocuments);
    EXPECT_FALSE(c.Driver->Info.Selected);
    EXPECT_FALSE(c.Driver->SkipFound);
    EXPECT_EQ(c.Driver->Info.PreviewKind, pkNone);
  }
  EXPECT_EQ(help.Info.Description, Utf8ToAnsi("ヘルプ"));
  EXPECT_EQ(wp.Info.ExtensionList, "wpd;wcm;wpt");
}

// Every sample is recognised by its driver only, and every driver refuses it cut short of its
// head; the head test agrees with Identify.
TEST(LayoutDrivers, SamplesAndTruncatedHeads) {
  THELPDriver help;
  TWPDriver wp;
  TLWPDriver lwp;
  TWKSDriver wks;
  TONEDriver one;
  TPAFDriver paf;
  struct TCase {
    const char* File;
    TFileDriver* Driver;
    size_t Head;
  };
  const TCase cases[] = {{"help.hlp", &help, 16},    {"wp6.wpd", &wp, 24},      {"wp7.wpd", &wp, 24},
                         {"wordpro.lwp", &lwp, 11},  {"works.wks", &wks, 8},    {"notebook.one", &one, 16},
                         {"family.paf", &paf, 12}};
  TFileDriver* all[] = {&help, &wp, &lwp, &wks, &one, &paf};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File);
    const std::vector<uint8_t> file = DocSample(c.File);
    for (TFileDriver* d : all) {
      TMemoryStream s(file);
      d->Stream = &s;
      EXPECT_EQ(d->Identify(false), d == c.Driver) << d->Info.Name;
      EXPECT_EQ(d->MayMatch(file.data(), 64), d == c.Driver) << d->Info.Name;
      d->Stream = nullptr;
    }
    for (size_t len = 0; len < c.Head; ++len) {
      TMemoryStream s(Truncated(file, len));
      c.Driver->Stream = &s;
      EXPECT_FALSE(c.Driver->Identify(false)) << len;
      EXPECT_FALSE(c.Driver->MayMatch(file.data(), static_cast<int64_t>(len))) << len;
      c.Driver->Stream = nullptr;
    }
  }
}

TEST(HELPDriver, SizeFromHeader) {
  const std::vector<uint8_t> file = DocSample("help.hlp");
  TDriverRun<THELPDriver> r(file);
  ASSERT_TRUE(r.Identify());
  ASSERT_TRUE(r.Analyse());
  EXPECT_EQ(r.Driver.FoundSize, static_cast<int64_t>(file.size()));
  EXPECT_EQ(r.Detail("Filesize"), std::to_string(file.size()));
  // The largest size the header can hold is taken whole, not wrapped round to a small one.
  std::vector<uint8_t> big = file;
  Put32(big, 12, 0xFFFFFFFF);
  TDriverRun<THELPDriver> b(big);
  ASSERT_TRUE(b.Identify());
  ASSERT_TRUE(b.Analyse());
  EXPECT_EQ(b.Driver.FoundSize, int64_t{0xFFFFFFFF});
  // A file size not beyond the directory start is no help file.
  std::vector<uint8_t> bad = file;
  Put32(bad, 12, 16);
  Put32(bad, 4, 16);
  EXPECT_FALSE(TDriverRun<THELPDriver>(bad).Identify());
}

TEST(WPDriver, VersionsTypesAndSize) {
  struct TCase {
    uint8_t Major, Minor, FileType;
    uint16_t Key;
    const char* Version;
    const char* Type;
    const char* Encrypted;
  };
  const TCase cases[] = {
      {2, 1, 10, 0, "6", "WordPerfect document", "No"},
      {2, 2, 10, 0, "7", "WordPerfect document", "No"},
      {2, 3, 22, 0x1234, "", "WP graphic file (.WPG)", "Yes"},
      {1, 1, 51, 0, "", "WPWin 5.1 Application Resource Library added for WPWin 5.1", "No"},
      {2, 1, 18, 0, "6", "", "No"},
      {2, 1, 36, 0, "6", ".WPD files", "No"},
  };
  const std::vector<uint8_t> file = DocSample("wp6.wpd");
  for (const TCase& c : cases) {
    std::vector<uint8_t> b = file;
    b[9] = c.FileType;
    b[10] = c.Major;
    b[11] = c.Minor;
    b[12] = static_cast<uint8_t>(c.Key);
    b[13] = static_cast<uint8_t>(c.Key >> 8);
    TDriverRun<TWPDriver> r(b);
    ASSERT_TRUE(r.Identify());
    ASSERT_TRUE(r.Analyse());
    EXPECT_EQ(r.Driver.FoundSize, static_cast<int64_t>(file.size()));
    EXPECT_EQ(r.Detail("Version"), c.Version);
    EXPECT_EQ(r.Detail("Type"), c.Type);
    EXPECT_EQ(r.Detail("Encrypted"), c.Encrypted);
  }
  TDriverRun<TWPDriver> seven(DocSample("wp7.wpd"));
  ASSERT_TRUE(seven.Analyse());
  EXPECT_EQ(seven.Detail("Version"), "7");
  // The size field's largest value stays as large.
  std::vector<uint8_t> big = file;
  Put32(big, 20, 0xFFFFFFFF);
  TDriverRun<TWPDriver> b(big);
  ASSERT_TRUE(b.Analyse());
  EXPECT_EQ(b.Driver.FoundSize, int64_t{0xFFFFFFFF});
  // Product type other than 1, or the wrong word at 14: not WordPerfect 6/7.
  for (size_t at : {size_t{8}, size_t{14}, size_t{15}}) {
    std::vector<uint8_t> x = file;
    x[at] ^= 0x04;
    EXPECT_FALSE(TDriverRun<TWPDriver>(x).Identify()) << at;
  }
}

TEST(LWPDriver, Trailer) {
  const std::vector<uint8_t> file = DocSample("wordpro.lwp");
  TDriverRun<TLWPDriver> r(WithSlack(file, 200));
  ASSERT_TRUE(r.Identify());
  ASSERT_TRUE(r.Analyse());
  EXPECT_EQ(r.Driver.FoundSize, static_cast<int64_t>(file.size()));
  EXPECT_FALSE(r.Driver.Damaged);
  EXPECT_EQ(r.Detail("Corrupt"), "");
  EXPECT_EQ(r.Detail("Filesize"), std::to_string(file.size()));

  // Trailer fields that do not add up to the trailer's offset: damaged, the sum kept.
  std::vector<uint8_t> bad = file;
  const size_t trailer = file.size() - 24;
  Put32(bad, trailer + 20, 5);
  const uint32_t first = static_cast<uint32_t>(bad[trailer + 16] | bad[trailer + 17] << 8);
  TDriverRun<TLWPDriver> d(bad);
  ASSERT_TRUE(d.Analyse());
  EXPECT_TRUE(d.Driver.Damaged);
  EXPECT_EQ(d.Detail("Corrupt"), "Yes");
  EXPECT_EQ(d.Driver.FoundSize, first + 5 + 24);

  // Lengths that would wrap round in 32 bits stay large.
  std::vector<uint8_t> wrap = file;
  Put32(wrap, trailer + 16, 0xFFFFFFF0);
  Put32(wrap, trailer + 20, 0x100);
  TDriverRun<TLWPDriver> w(wrap);
  ASSERT_TRUE(w.Analyse());
  EXPECT_EQ(w.Driver.FoundSize, int64_t{0xFFFFFFF0} + 0x100 + 24);
  EXPECT_TRUE(w.Driver.Damaged);

  // No trailer tag: not analysed, except in a quick analysis.
  std::vector<uint8_t> none = file;
  none[trailer] = 0;
  TDriverRun<TLWPDriver> n(none);
  EXPECT_FALSE(n.Analyse());
  ASSERT_TRUE(n.Analyse(true));
  EXPECT_EQ(n.Driver.FoundSize, 1024);
  // A trailer cut short.
  TDriverRun<TLWPDriver> cut(Truncated(file, file.size() - 4));
  ASSERT_TRUE(cut.Analyse());
  EXPECT_TRUE(cut.Driver.Damaged);
}

std::vector<uint8_t> WksRecord(uint16_t Type, size_t Length) {
  std::vector<uint8_t> r = {static_cast<uint8_t>(Type), static_cast<uint8_t>(Type >> 8),
                            static_cast<uint8_t>(Length), static_cast<uint8_t>(Length >> 8)};
  r.resize(4 + Length, 0x11);
  return r;
}

TEST(WKSDriver, RecordWalk) {
  const std::vector<uint8_t> file = DocSample("works.wks");
  TDriverRun<TWKSDriver> r(WithSlack(file, 300));
  ASSERT_TRUE(r.Identify());
  ASSERT_TRUE(r.Analyse());
  EXPECT_EQ(r.Driver.FoundSize, static_cast<int64_t>(file.size()));
  EXPECT_EQ(r.Detail("Filesize"), std::to_string(file.size()));

  const std::vector<uint8_t> head(file.begin(), file.begin() + 10);  // BOF record, 5405 head
  auto join = [](std::vector<std::vector<uint8_t>> Parts) {
    std::vector<uint8_t> out;
    for (const auto& p : Parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  const std::vector<uint8_t> rest5405 = {0, 0};  // its two bytes of data
  struct TCase {
    const char* What;
    std::vector<uint8_t> Bytes;
    bool Found;
    int64_t Size;
  };
  const std::vector<uint8_t> cells = WksRecord(0x0F, 600);
  const TCase cases[] = {
      {"ends with a record of length 0", join({head, rest5405, cells, WksRecord(1, 0), std::vector<uint8_t>(50, 7)}),
       true, 10 + 2 + 604 + 4},
      {"a record over 4 KiB ends the walk at its length field",
       join({head, rest5405, cells, WksRecord(0x10, 5000)}), true, 10 + 2 + 604 + 4},
      {"a walk ending at 512 or before is nothing", join({head, rest5405, WksRecord(0x0F, 400), WksRecord(1, 0)}),
       false, 0},
      {"the stream ends inside a record", join({head, rest5405, WksRecord(0x0F, 700)}), true, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    std::vector<uint8_t> b = c.Bytes;
    if (std::string(c.What) == "the stream ends inside a record") b.resize(b.size() - 100);
    TDriverRun<TWKSDriver> w(b);
    ASSERT_TRUE(w.Identify());
    EXPECT_EQ(w.Analyse(), c.Found);
    if (c.Size > 0) EXPECT_EQ(w.Driver.FoundSize, c.Size);
    if (c.Found && c.Size == 0) EXPECT_EQ(w.Driver.FoundSize, static_cast<int64_t>(b.size()));
    EXPECT_LE(w.Driver.FoundSize, static_cast<int64_t>(b.size()));
  }
}

TEST(ONEDriver, FixedSize) {
  TDriverRun<TONEDriver> r(DocSample("notebook.one"));
  ASSERT_TRUE(r.Identify());
  ASSERT_TRUE(r.Analyse());
  EXPECT_EQ(r.Driver.FoundSize, 10485760);
  EXPECT_EQ(r.Driver.Details.Count(), 0);
}

TEST(PAFDriver, CountsAndFixedSize) {
  TDriverRun<TPAFDriver> r(DocSample("family.paf"));
  ASSERT_TRUE(r.Identify());
  ASSERT_TRUE(r.Analyse());
  EXPECT_EQ(r.Driver.FoundSize, 2097152);
  EXPECT_EQ(r.Driver.Details.Names,
            (std::vector<std::string>{"Individuals", "Marriages", "Citations", "Sources", "Notes"}));
  EXPECT_EQ(r.Driver.Details.Values, (std::vector<std::string>{"42", "17", "9", "3", "5"}));
  // Counts that cannot be read are left out.
  TDriverRun<TPAFDriver> cut(Truncated(DocSample("family.paf"), 172));
  ASSERT_TRUE(cut.Analyse());
  EXPECT_EQ(cut.Driver.Details.Names, (std::vector<std::string>{"Individuals", "Marriages", "Notes"}));
}

}  // namespace
