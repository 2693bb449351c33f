// The FAT-directory driver: the "." and ".." entries that open every FAT subdirectory.
#include "recognition/system/fatdrv.h"

#include <gtest/gtest.h>

#include <cstring>

#include "volume/stream.h"

namespace {

std::vector<uint8_t> Directory() {
  std::vector<uint8_t> b(512, 0);
  std::memcpy(b.data(), ".          ", 11);
  b[11] = 0x10;
  std::memcpy(b.data() + 32, "..         ", 11);
  b[43] = 0x10;
  return b;
}

TEST(FATDriver, Identity) {
  TFATDriver d;
  EXPECT_EQ(d.Info.Name, "FAT Driver");
  EXPECT_EQ(d.Info.MaxSize, 1024);
  EXPECT_FALSE(d.Info.Selected);
  EXPECT_FALSE(d.Listed);
  EXPECT_EQ(d.Category, dcSystem);
  EXPECT_EQ(d.Priority, 50);
}

TEST(FATDriver, DotEntries) {
  struct Case {
    const char* what;
    size_t at;
    char byte;
    size_t length;
    bool dir;
  };
  const Case cases[] = {
      {"subdirectory", 0, '.', 512, true},
      {"a name in the first entry", 1, 'A', 512, false},
      {"a name in the second entry", 34, 'B', 512, false},
      {"fewer than 64 bytes", 0, '.', 63, false},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b = Directory();
    b[c.at] = static_cast<uint8_t>(c.byte);
    b.resize(c.length);
    TMemoryStream s(b);
    TFATDriver d;
    d.Stream = &s;
    d.FoundSize = 99;
    EXPECT_EQ(d.Identify(false), c.dir) << c.what;
    EXPECT_EQ(d.MayMatch(b.data(), static_cast<int64_t>(std::min<size_t>(64, b.size()))), c.dir) << c.what;
    EXPECT_EQ(d.FoundSize, 99) << c.what;  // left as it was
    EXPECT_TRUE(d.Analyse(false));
    EXPECT_EQ(d.FoundSize, 0);
  }
}

}  // namespace
