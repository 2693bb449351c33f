// The EPS driver: inkscape's and ghostscript's text files (line feeds only), line ends of every
// kind after "%%EOF", and binary headers with their previews.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recognition/graphics/eps.h"
#include "../samples.h"

namespace {

std::vector<uint8_t> Bytes(const std::string& S) { return {S.begin(), S.end()}; }

void Put32(std::vector<uint8_t>& B, size_t At, uint32_t V) {
  for (int i = 0; i < 4; ++i) B[At + i] = static_cast<uint8_t>(V >> (8 * i));
}

TEST(EPSDriver, Identity) {
  TEPSDriver d;
  EXPECT_EQ(d.Info.Name, "EPS Driver");
  EXPECT_EQ(d.Info.ShortName, "Eps");
  EXPECT_EQ(d.Info.Description, "Encapsulated Postscript file");
  EXPECT_EQ(d.Info.PreviewKind, pkPicture);
}

TEST(EPSDriver, WrittenFiles) {
  struct Case {
    const char* File;
    const char* Creator;
    const char* Date;
  } cases[] = {
      {"eps-inkscape.eps", " cairo 1.16.0 (https://cairographics.org)", " Tue Nov 14 22:13:20 2023"},
      {"eps-gs.eps", " GPL Ghostscript 10000 (eps2write)", " D:20231114221320Z00'00'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.File);
    std::vector<uint8_t> b = Sample(c.File);
    const int64_t size = static_cast<int64_t>(b.size());
    b.resize(b.size() + 100, 'x');
    TDriverRun<TEPSDriver> r(b);
    ASSERT_TRUE(r.Identify());
    ASSERT_TRUE(r.Analyse());
    EXPECT_EQ(r.Driver.FoundSize, size);
    EXPECT_EQ(r.Detail("Creator"), c.Creator);
    EXPECT_EQ(r.Detail("Creation Date"), c.Date);
  }
}

TEST(EPSDriver, LineEndAfterEndOfFile) {
  struct Case {
    const char* What;
    std::string Text;
    int64_t Size;
  } cases[] = {
      {"CR LF", "%!PS-Adobe-3.0 EPSF-3.0\r\n%%Title: card\r\n%%EOF\r\n", 47},
      {"LF", "%!PS-Adobe-3.0 EPSF-3.0\n%%Title: card\n%%EOF\n", 44},
      {"CR", "%!PS-Adobe-3.0 EPSF-3.0\r%%Title: card\r%%EOF\r", 44},
      // An "%%EOF" inside a line is no end.
      {"inside a line", "%!PS-Adobe-3.0\n(%%EOF) pop\n%%Title: card\n%%EOF\n", 47},
      {"none", "%!PS-Adobe-3.0 EPSF-3.0\n%%Title: card\n%%EOF", 43},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TDriverRun<TEPSDriver> r(Bytes(c.Text + "%!PS-Adobe next file\n"));
    ASSERT_TRUE(r.Identify());
    ASSERT_TRUE(r.Analyse());
    EXPECT_EQ(r.Driver.FoundSize, c.Size);
    EXPECT_EQ(r.Detail("Title"), " card");
  }
  TDriverRun<TEPSDriver> noEnd(Bytes("%!PS-Adobe-3.0\n%%Title: x\n"));
  ASSERT_TRUE(noEnd.Analyse());
  EXPECT_EQ(noEnd.Driver.FoundSize, 0);
}

TEST(EPSDriver, BinaryHeader) {
  // Header, a TIFF preview at 30 of 100 bytes, the PostScript section behind it.
  std::vector<uint8_t> b(30, 0);
  b[0] = 0xC5, b[1] = 0xD0, b[2] = 0xD3, b[3] = 0xC6;
  const std::string ps = "%!PS-Adobe-3.0 EPSF-3.0\r%%Creator: test\r%%EOF\r";
  Put32(b, 4, 130);
  Put32(b, 8, static_cast<uint32_t>(ps.size()));
  Put32(b, 20, 30);
  Put32(b, 24, 100);
  b.resize(130, 0);
  b.insert(b.end(), ps.begin(), ps.end());
  const int64_t size = static_cast<int64_t>(b.size());
  b.resize(b.size() + 50, 0);
  TDriverRun<TEPSDriver> r(b);
  ASSERT_TRUE(r.Identify());
  ASSERT_TRUE(r.Analyse());
  EXPECT_EQ(r.Driver.FoundSize, size);
  EXPECT_EQ(r.Detail("Creator"), " test");
  TDriverRun<TEPSDriver> quick(b);
  ASSERT_TRUE(quick.Analyse(true));
  EXPECT_EQ(quick.Driver.FoundSize, size);
  EXPECT_EQ(quick.Detail("Creator"), "");

  Put32(b, 12, 40);  // a WMF preview too: not taken
  TDriverRun<TEPSDriver> both(b);
  EXPECT_FALSE(both.Identify());
}

}  // namespace
