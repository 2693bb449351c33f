// The MYOB driver: the size from the header in 64 bits, the block walk (which a zero block
// length no longer holds), and the 64 KiB threshold.
#include <gtest/gtest.h>

#include "dbsamples.h"
#include "recognition/databases/myob.h"

namespace {

std::vector<uint8_t> Myob(uint32_t D0, uint32_t D8, size_t Length) {
  std::vector<uint8_t> b(Length, 0x11);
  PutLE32(b, 0, D0);
  PutLE32(b, 4, 0);
  PutLE32(b, 8, D8);
  PutLE32(b, 12, 2048);
  return b;
}

TEST(MYOBDriver, Identity) {
  TMYOBDriver d;
  EXPECT_EQ(d.Info.Name, "MYOB Driver");
  EXPECT_EQ(d.Info.ShortName, "MYOB");
  EXPECT_EQ(d.Info.ExtensionList, "dat;prm");
  EXPECT_EQ(d.Info.MaxSize, 41943040);
  EXPECT_EQ(d.Info.ImageIndex, 75);
  EXPECT_TRUE(d.SkipFound);
}

TEST(MYOBDriver, Sample) {
  TDriverRun<TMYOBDriver> r(DbSample("myob.dat"));
  ASSERT_TRUE(r.Identify());
  ASSERT_TRUE(r.Analyse());
  EXPECT_EQ(r.Driver.FoundSize, 69632);
  EXPECT_EQ(r.Detail("Filesize"), "69632");
  EXPECT_EQ(r.Detail("SDX Verified size"), "69632");
  EXPECT_EQ(r.Detail("MYOB Verified size"), "69632");
}

TEST(MYOBDriver, HeaderTest) {
  struct Case {
    uint32_t d0, d8;
    bool identified;
  } cases[] = {{0x8001, 0x8001, true},   {0x8000, 0x8000, false}, {100000, 100000 - 65536, true},
               {100000, 100000 - 65537, false}, {0xFFFFFFFF, 0xFFFF0000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.d0);
    std::vector<uint8_t> b = Myob(c.d0, c.d8, 64);
    TDriverRun<TMYOBDriver> r(b);
    EXPECT_EQ(r.Identify(), c.identified);
    EXPECT_EQ(r.Driver.MayMatch(b.data(), 64), c.identified);
  }
  std::vector<uint8_t> b = Myob(0x9000, 0x9000, 64);
  PutLE32(b, 12, 2049);
  TDriverRun<TMYOBDriver> r(b);
  EXPECT_FALSE(r.Identify());
}

TEST(MYOBDriver, SizeAndThreshold) {
  TDriverRun<TMYOBDriver> small(Myob(59999, 59999, 4096));
  EXPECT_FALSE(small.Analyse());
  EXPECT_EQ(small.Driver.FoundSize, 60000);
  TDriverRun<TMYOBDriver> quick(Myob(59999, 59999, 4096));
  EXPECT_TRUE(quick.Analyse(true));
  // FFFFFFFF + 1 is 4 GiB, not a wrapped 0 (the sweep bounds it by the volume).
  TDriverRun<TMYOBDriver> huge(Myob(0xFFFFFFFF, 0xFFFFFFFF, 4096));
  EXPECT_TRUE(huge.Analyse());
  EXPECT_EQ(huge.Driver.FoundSize, int64_t{1} << 32);
  EXPECT_EQ(huge.Detail("MYOB Verified size"), "4294967296");
}

TEST(MYOBDriver, BlockWalk) {
  std::vector<uint8_t> b = Myob(0x10000, 0x10000, 8192);
  auto block = [&](size_t At, uint8_t M0, uint8_t M1, uint16_t Length) {
    b[At] = M0;
    b[At + 1] = M1;
    PutLE16(b, At + 2, Length);
  };
  block(2048, 0xFA, 0xFF, 100);
  block(2148, 0xFC, 0xFD, 1000);
  block(3148, 0xFF, 0xFA, 10);  // FF first: the walk ends here
  TDriverRun<TMYOBDriver> r(b);
  r.Analyse();
  EXPECT_EQ(r.Detail("SDX Verified size"), "3148");
  // A block of length 0 would be read forever: the walk ends at it.
  block(3148, 0xFE, 0xFE, 0);
  TDriverRun<TMYOBDriver> zero(b);
  zero.Analyse();
  EXPECT_EQ(zero.Detail("SDX Verified size"), "3148");
  // A block mark of FB is not one.
  block(2048, 0xFB, 0xFA, 100);
  TDriverRun<TMYOBDriver> fb(b);
  fb.Analyse();
  EXPECT_EQ(fb.Detail("SDX Verified size"), "2048");
}

}  // namespace
