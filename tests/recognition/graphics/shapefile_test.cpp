// The shapefile driver: shapelib's polygon file, its index and a point file; a record out of
// sequence; record lengths that would step backwards in 32 bits.
#include <gtest/gtest.h>

#include <vector>

#include "recognition/graphics/shapefile.h"
#include "../samples.h"

namespace {

void PutBE32(std::vector<uint8_t>& B, size_t At, uint32_t V) {
  for (int i = 0; i < 4; ++i) B[At + i] = static_cast<uint8_t>(V >> (24 - 8 * i));
}

// A main file of point records (number, 10 words of content each) numbered as given.
std::vector<uint8_t> Points(const std::vector<uint32_t>& Numbers) {
  std::vector<uint8_t> b(100, 0);
  PutBE32(b, 0, 9994);
  b[28] = 0xE8, b[29] = 0x03;  // version 1000
  b[32] = 1;
  for (uint32_t n : Numbers) {
    const size_t at = b.size();
    b.resize(at + 28, 0);
    PutBE32(b, at, n);
    PutBE32(b, at + 4, 10);
  }
  PutBE32(b, 24, static_cast<uint32_t>(b.size() / 2));
  return b;
}

TEST(SHPDriver, Identity) {
  TSHPDriver d;
  EXPECT_EQ(d.Info.Name, "ShapeFile Driver");
  EXPECT_EQ(d.Info.ShortName, "ShapeFile");
  EXPECT_EQ(d.Info.Description, "GIS ShapeFiles");
  EXPECT_EQ(d.Info.MaxSize, 20971520);
  EXPECT_EQ(d.Info.ImageIndex, 69);
}

TEST(SHPDriver, ShapelibFiles) {
  struct Case {
    const char* File;
    const char* Extension;
    const char* Shape;
    const char* Records;
  } cases[] = {
      {"shp-polygon.shp", "shp", "Polygon", "3"},
      {"shp-polygon.shx", "shx", "Polygon", ""},
      {"shp-points.shp", "shp", "Point", "4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.File);
    std::vector<uint8_t> b = Sample(c.File);
    const int64_t size = static_cast<int64_t>(b.size());
    b.resize(b.size() + 500, 0x11);
    TDriverRun<TSHPDriver> r(b);
    ASSERT_TRUE(r.Identify());
    ASSERT_TRUE(r.Analyse());
    EXPECT_EQ(r.Driver.FoundSize, size);
    EXPECT_EQ(r.Driver.Info.Extension, c.Extension);
    EXPECT_EQ(r.Detail("Shape"), c.Shape);
    EXPECT_EQ(r.Detail("Version"), "1000");
    EXPECT_EQ(r.Detail("Number Records"), c.Records);
    EXPECT_EQ(r.Detail("Expected Size"), std::to_string(size));
    EXPECT_EQ(r.Detail("Recovered Size"), *c.Records ? std::to_string(size) : "");
  }
}

TEST(SHPDriver, RecordWalk) {
  // The third record is numbered 4: two records, ending behind the second.
  TDriverRun<TSHPDriver> r(Points({1, 2, 4, 5}));
  ASSERT_TRUE(r.Analyse());
  EXPECT_EQ(r.Detail("Number Records"), "2");
  EXPECT_EQ(r.Detail("Recovered Size"), std::to_string(100 + 2 * 28));
  EXPECT_EQ(r.Driver.FoundSize, 100 + 4 * 28);

  // A content length with the top bit set moves far forward, never back to an earlier record.
  std::vector<uint8_t> b = Points({1, 2});
  PutBE32(b, 100 + 4, 0xFFFFFFF2u);
  TDriverRun<TSHPDriver> huge(b);
  ASSERT_TRUE(huge.Analyse());
  EXPECT_EQ(huge.Detail("Number Records"), "1");
  EXPECT_EQ(huge.Detail("Recovered Size"), std::to_string(100 + int64_t{0xFFFFFFF2u} * 2 + 8));

  std::vector<uint8_t> foreign = Points({1});
  foreign[12] = 1;  // an unused value set
  TDriverRun<TSHPDriver> f(foreign);
  EXPECT_FALSE(f.Identify());
}

}  // namespace
