// The QuarkXPress driver: both byte orders, the version letter, the fixed size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recognition/graphics/quarkxpress.h"
#include "../samples.h"

namespace {

TEST(QXDDriver, IdentityAndFiles) {
  TQXDDriver d;
  EXPECT_EQ(d.Info.Name, "QuarkXPress Driver");
  EXPECT_EQ(d.Info.MaxSize, 1024);

  TDriverRun<TQXDDriver> r(Sample("qxd-mm.qxd"));
  ASSERT_TRUE(r.Identify());
  ASSERT_TRUE(r.Analyse());
  EXPECT_EQ(r.Detail("Ver. ID"), "3");
  EXPECT_EQ(r.Driver.FoundSize, 10485760);

  const std::string ii("\0\0IIXPR3b", 9), other("\0\1MMXPR3A", 9), shortOne("\0\0MMXPR3", 8);
  TDriverRun<TQXDDriver> little(std::vector<uint8_t>(ii.begin(), ii.end()));
  EXPECT_TRUE(little.Identify());
  TDriverRun<TQXDDriver> o(std::vector<uint8_t>(other.begin(), other.end()));
  EXPECT_FALSE(o.Identify());
  TDriverRun<TQXDDriver> s(std::vector<uint8_t>(shortOne.begin(), shortOne.end()));
  EXPECT_FALSE(s.Identify());
}

}  // namespace
