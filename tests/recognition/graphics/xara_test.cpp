// The Xara driver: a drawing with its header and a JPEG record, ends that are too small or
// too large (no find), records whose sizes would step backwards in 32 bits, and the
// zero-word record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recognition/graphics/xara.h"
#include "../samples.h"

namespace {

std::vector<uint8_t> Xara() {
  const std::string h = "XARA\xA3\xA3\r\n";
  return {h.begin(), h.end()};
}

void Record(std::vector<uint8_t>& B, uint32_t Tag, const std::vector<uint8_t>& Data) {
  for (uint32_t v : {Tag, static_cast<uint32_t>(Data.size())})
    for (int i = 0; i < 4; ++i) B.push_back(static_cast<uint8_t>(v >> (8 * i)));
  B.insert(B.end(), Data.begin(), Data.end());
}

TEST(XARADriver, Identity) {
  TXARADriver d;
  EXPECT_EQ(d.Info.Name, "XARA Driver");
  EXPECT_EQ(d.Info.ShortName, "Xara");
  EXPECT_EQ(d.Info.PreviewKind, pkEmbeddedImage);
  EXPECT_EQ(d.Info.ImageIndex, 92);
}

TEST(XARADriver, Drawing) {
  std::vector<uint8_t> b = Sample("xar-drawing.xar");
  const int64_t size = static_cast<int64_t>(b.size());
  b.resize(b.size() + 700, 0x33);
  TDriverRun<TXARADriver> r(b);
  ASSERT_TRUE(r.Identify());
  ASSERT_TRUE(r.Analyse());
  EXPECT_EQ(r.Driver.FoundSize, size);
  EXPECT_EQ(r.Detail("File Type"), "Paper-publishable file");
  EXPECT_EQ(r.Detail("Publisher"), "Xara Group Ltd.");
  EXPECT_EQ(r.Detail("Version"), "1.5");
  // The JPEG record's data starts behind the header record (8 + 8 + 40) and its own header.
  EXPECT_EQ(r.Detail("JPEG"), std::to_string(8 + 8 + 40 + 8));
}

TEST(XARADriver, EndsOutsideTheRangeAreNoFind) {
  struct Case {
    const char* What;
    size_t Padding;
    bool Found;
  } cases[] = {{"300 bytes", 300 - 8 - 8 - 8, false}, {"600 bytes", 600 - 8 - 8 - 8, true},
               {"2 MiB", 2097152 - 8 - 8 - 8, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    std::vector<uint8_t> b = Xara();
    Record(b, 100, std::vector<uint8_t>(c.Padding, 1));
    Record(b, 3, {});
    TDriverRun<TXARADriver> r(b);
    EXPECT_EQ(r.Analyse(), c.Found);
    EXPECT_EQ(r.Driver.FoundSize, c.Found ? static_cast<int64_t>(b.size()) : 0);
  }
}

TEST(XARADriver, HostileRecords) {
  // A size with the top bit set jumps forward past the stream: the walk ends there.
  std::vector<uint8_t> b = Xara();
  Record(b, 100, std::vector<uint8_t>(600, 1));
  Record(b, 100, {});
  b[b.size() - 1] = 0x80;
  Record(b, 3, {});
  TDriverRun<TXARADriver> r(b);
  EXPECT_FALSE(r.Analyse());

  // The zero-word record: the position ends just behind the first pair of zero bytes.
  std::vector<uint8_t> z = Xara();
  Record(z, 100, std::vector<uint8_t>(600, 1));
  Record(z, 30, {});
  z.insert(z.end(), {5, 0, 7, 0, 0});  // the words 0005, 0700, 0007, 0000
  Record(z, 3, {});                      // read from there, the end record
  const int64_t end = static_cast<int64_t>(z.size());
  z.insert(z.end(), {1, 1, 1, 1, 1, 1, 1, 1, 1});
  TDriverRun<TXARADriver> words(z);
  ASSERT_TRUE(words.Analyse());
  EXPECT_EQ(words.Driver.FoundSize, end);
}

}  // namespace
