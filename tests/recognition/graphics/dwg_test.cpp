// The AutoCAD drawing driver: a drawing sized from its section locators and preview picture,
// the version letters, and a header without either.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recognition/graphics/dwg.h"
#include "../samples.h"

namespace {

std::vector<uint8_t> Header(char Version) {
  std::vector<uint8_t> b(25, 0);
  const std::string magic = std::string("AC101") + Version;
  std::copy(magic.begin(), magic.end(), b.begin());
  return b;
}

TEST(DWGDriver, Identity) {
  TDWGDriver d;
  EXPECT_EQ(d.Info.Name, "DWG Driver");
  EXPECT_EQ(d.Info.ShortName, "AutoCAD");
  EXPECT_EQ(d.Info.Description, "AutoCAD Drawing file");
  EXPECT_EQ(d.Info.MaxSize, 1048576);
}

TEST(DWGDriver, SizedFromLocatorsAndPicture) {
  std::vector<uint8_t> b = Sample("dwg-ac1015.dwg");
  const int64_t size = static_cast<int64_t>(b.size());
  b.resize(b.size() + 4096, 0x20);
  TDriverRun<TDWGDriver> r(b);
  ASSERT_TRUE(r.Identify());
  ASSERT_TRUE(r.Analyse());
  EXPECT_EQ(r.Driver.FoundSize, size);
  EXPECT_EQ(r.Detail("Version"), "2000");
  EXPECT_EQ(r.Detail("Filesize"), std::to_string(size));

  // The picture's sentinel spoilt: the sections alone size the file.
  std::vector<uint8_t> spoilt = b;
  spoilt[0x61 + 916] ^= 1;
  TDriverRun<TDWGDriver> s(spoilt);
  ASSERT_TRUE(s.Analyse());
  EXPECT_EQ(s.Driver.FoundSize, 0x61 + 900);
}

TEST(DWGDriver, VersionsAndBareHeaders) {
  struct Case {
    char Letter;
    const char* Version;
  } cases[] = {{'2', "13"}, {'4', "14"}, {'5', "2000"}, {'8', "2003"}, {'9', "0"}};
  for (const Case& c : cases) {
    TDriverRun<TDWGDriver> r(Header(c.Letter));
    ASSERT_TRUE(r.Identify()) << c.Letter;
    ASSERT_TRUE(r.Analyse()) << c.Letter;
    EXPECT_EQ(r.Detail("Version"), c.Version) << c.Letter;
    EXPECT_EQ(r.Driver.FoundSize, 1048576) << c.Letter;  // no locators, no picture
  }
  TDriverRun<TDWGDriver> zero(Header('0'));
  EXPECT_FALSE(zero.Identify());
  std::vector<uint8_t> b = Header('5');
  b[10] = 1;
  TDriverRun<TDWGDriver> byte10(b);
  EXPECT_FALSE(byte10.Identify());
}

}  // namespace
