// The CanTax T1 and T2 drivers: names read from the returns, name loops that end with the
// stream, and the fixed sizes.
#include <gtest/gtest.h>

#include <cstring>

#include "dbsamples.h"
#include "recognition/databases/cantax1.h"
#include "recognition/databases/cantax2.h"

namespace {

std::vector<uint8_t> T1(const std::string& Name) {
  std::vector<uint8_t> b = {0x06, 0x00, 0x05, ':', 0x01, '='};
  b.resize(17, 0);
  b.insert(b.end(), Name.begin(), Name.end());
  return b;
}

TEST(CanTaxDrivers, Identity) {
  TCAN1Driver t1;
  EXPECT_EQ(t1.Info.Name, "CANTAX1 Driver");
  EXPECT_EQ(t1.Info.Extension, "p00");
  EXPECT_EQ(t1.Info.ExtensionList, "p96;p97;p98;p99;p00;p01;p02;p03;p04;p05;p06;p07");
  EXPECT_EQ(t1.Info.MaxSize, 262144);
  EXPECT_EQ(t1.Info.ImageIndex, 86);
  TCAN2Driver t2;
  EXPECT_EQ(t2.Info.Name, "CANTAX2 Driver");
  EXPECT_EQ(t2.Info.ExtensionList, "c96;c97;c98;c99;c00;c01;c02;c03;c04;c05;c06;c07");
  EXPECT_EQ(t2.Info.MaxSize, 524288);
  EXPECT_EQ(t2.Info.ImageIndex, 85);
}

TEST(CanTaxDrivers, Samples) {
  TDriverRun<TCAN1Driver> r1(DbSample("cantax.p05"));
  ASSERT_TRUE(r1.Identify());
  ASSERT_TRUE(r1.Analyse());
  EXPECT_EQ(r1.Driver.FoundSize, 262144);
  EXPECT_EQ(r1.Detail("Last Name"), "TREMBLAY");
  EXPECT_EQ(r1.Detail("First Name"), "MARIE");  // the hyphen (2D) ends the first name
  TDriverRun<TCAN2Driver> r2(DbSample("cantax.c05"));
  ASSERT_TRUE(r2.Identify());
  ASSERT_TRUE(r2.Analyse());
  EXPECT_EQ(r2.Driver.FoundSize, 524288);
  EXPECT_EQ(r2.Detail("Company"), "Maple Leaf Holdings Ltd");
}

TEST(CanTaxDrivers, T1Names) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* last;
    const char* first;
  } cases[] = {
      {"blanks skipped in the last name", "Le Blanc\x0c" "Anne ", "LEBLANC", "ANNE"},
      {"bytes above 7F are letters", "M\xfcller\x01J\xe9r\xf4me@", "M\xfcLLER", "J\xe9R\xf4ME"},
      {"stream ends in the last name", "Gagnon", "GAGNON", ""},
      {"stream ends in the first name", "Roy\x0aLuc", "ROY", "LUC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TDriverRun<TCAN1Driver> r(T1(c.bytes));
    ASSERT_TRUE(r.Analyse());
    EXPECT_EQ(r.Detail("Last Name"), c.last);
    EXPECT_EQ(r.Detail("First Name"), c.first);
  }
  TDriverRun<TCAN1Driver> header(T1(""));
  EXPECT_TRUE(header.Analyse());
  std::vector<uint8_t> b = T1("X");
  b[5] = '-';
  TDriverRun<TCAN1Driver> bad(b);
  EXPECT_FALSE(bad.Identify());
}

TEST(CanTaxDrivers, T2Company) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* company;
  } cases[] = {
      {"length 1 is no name", {0xFE, 0x1A, 0x1A, 0x1D, 0, 0, 0, 0, 1, 'A', 'B'}, ""},
      {"length 0", {0xFE, 0x1A, 0x1A, 0x1D, 0, 0, 0, 0, 0}, ""},
      {"cut short", {0xFE, 0x1A, 0x1A, 0x1D, 0, 0, 0, 0, 9, 'A', 'B'}, "AB"},
      {"no length byte", {0xFE, 0x1A, 0x1A, 0x1D}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TDriverRun<TCAN2Driver> r(c.bytes);
    ASSERT_TRUE(r.Identify());
    ASSERT_TRUE(r.Analyse());
    EXPECT_EQ(r.Detail("Company"), c.company);
  }
  TDriverRun<TCAN2Driver> three({0xFE, 0x1A, 0x1A});
  EXPECT_FALSE(three.Identify());
}

}  // namespace
