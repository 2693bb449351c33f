// The PDF driver: files from LibreOffice and ghostscript, linearized by qpdf, and with
// incremental updates (several "%%EOF" markers) sized exactly; the line breaks behind the last
// marker; a file without a marker; the quick answer of sector scans.
#include "recognition/documents/pdf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../samples.h"
#include "docsamples.h"

namespace {

TEST(PDFDriver, Identity) {
  TPDFDriver d;
  EXPECT_EQ(d.Info.Name, "PDF Driver");
  EXPECT_EQ(d.Info.ShortName, "PDF");
  EXPECT_EQ(d.Info.MaxSize, 10485760);
  EXPECT_EQ(d.Info.PreviewKind, pkPDF);
  EXPECT_EQ(d.Priority, 5);
  EXPECT_TRUE(d.Info.Selected);
  EXPECT_FALSE(d.SkipFound);
}

TEST(PDFDriver, WrittenFilesSizedExactly) {
  struct TCase {
    const char* File;
    const char* Version;
  };
  const TCase cases[] = {{"pdf-lo-ja.pdf", "1.6"},        {"pdf-gs.pdf", "1.4"},
                         {"pdf-qpdf-linear.pdf", "1.4"},  {"pdf-gs-updated.pdf", "1.4"},
                         {"pdf-lo-updated-crlf.pdf", "1.6"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File);
    const std::vector<uint8_t> file = DocSample(c.File);
    // Behind the file: zeros, as in a cluster's slack, or the start of some other file.
    for (const std::vector<uint8_t>& swept :
         {WithSlack(file, 3000), file, [&] { auto b = file; for (char ch : std::string("PK\3\4 %%EOF\n")) b.push_back(static_cast<uint8_t>(ch)); return b; }()}) {
      TDriverRun<TPDFDriver> r(swept);
      ASSERT_TRUE(r.Identify());
      ASSERT_TRUE(r.Analyse());
      EXPECT_EQ(r.Driver.FoundSize, static_cast<int64_t>(file.size()));
      EXPECT_EQ(r.Detail("Version"), c.Version);
      EXPECT_FALSE(r.Driver.Damaged);
    }
  }
}

// Synthetic files: the header, a body, and what follows each marker.
TEST(PDFDriver, MarkersAndLineBreaks) {
  const std::string head = "%PDF-1.4\n1 0 obj\n<< >>\nendobj\ntrailer\n<< /Root 1 0 R >>\nstartxref\n9\n";
  const std::string update = "2 0 obj\n<< >>\nendobj\nxref\n2 1\n0000000050 00000 n \ntrailer\n<< /Prev 9 >>\nstartxref\n70\n";
  struct TCase {
    const char* What;
    std::string Bytes;
    int64_t Size;  // -1: not found
  };
  const std::string z(40, '\0');
  const TCase cases[] = {
      {"LF", head + "%%EOF\n" + z, static_cast<int64_t>(head.size()) + 6},
      {"CR LF", head + "%%EOF\r\n" + z, static_cast<int64_t>(head.size()) + 7},
      {"CR", head + "%%EOF\r" + z, static_cast<int64_t>(head.size()) + 6},
      {"no line break", head + "%%EOF" + z, static_cast<int64_t>(head.size()) + 5},
      {"no line break, end of stream", head + "%%EOF", static_cast<int64_t>(head.size()) + 5},
      {"update behind the first marker", head + "%%EOF\n" + update + "%%EOF\n" + z,
       static_cast<int64_t>(head.size() + 6 + update.size() + 6)},
      {"update behind blanks and a CR", head + "%%EOF\n   \r" + update + "%%EOF\r\n" + z,
       static_cast<int64_t>(head.size() + 6 + 4 + update.size() + 7)},
      {"two updates", head + "%%EOF\n" + update + "%%EOF\n" + update + "%%EOF\n" + z,
       static_cast<int64_t>(head.size() + 2 * (6 + update.size()) + 6)},
      {"xref section first", head + "%%EOF\nxref\n0 1\n%%EOF\n" + z, static_cast<int64_t>(head.size() + 6 + 9 + 6)},
      {"update cut before its marker", head + "%%EOF\n" + update + z, static_cast<int64_t>(head.size()) + 6},
      {"text behind the marker is no update", head + "%%EOF\nHello %%EOF\n", static_cast<int64_t>(head.size()) + 6},
      {"no marker", head + z, -1},
      {"marker inside the header is not looked at", "%PDF-%%EOF\n" + z, -1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TDriverRun<TPDFDriver> r(Bytes(c.Bytes));
    ASSERT_TRUE(r.Identify());
    const bool ok = r.Analyse();
    EXPECT_EQ(ok, c.Size >= 0);
    EXPECT_EQ(r.Driver.Damaged, c.Size < 0);
    if (c.Size >= 0) EXPECT_EQ(r.Driver.FoundSize, c.Size);
  }
}

TEST(PDFDriver, MarkerAtOffset1000) {
  // Header line with one LF, "%%EOF" at 1,000: 1,006; a further LF is taken as well.
  std::string b = "%PDF-1.4\n" + std::string(991, ' ');
  b += "%%EOF\n";
  TDriverRun<TPDFDriver> r(WithSlack(Bytes(b), 100));
  ASSERT_TRUE(r.Analyse());
  EXPECT_EQ(r.Driver.FoundSize, 1006);
  TDriverRun<TPDFDriver> two(WithSlack(Bytes(b + "\n"), 100));
  ASSERT_TRUE(two.Analyse());
  EXPECT_EQ(two.Driver.FoundSize, 1007);
}

TEST(PDFDriver, MarkerAcrossSearchBlocks) {
  // The search reads in 64 KiB blocks: a marker across the boundary is still found.
  for (int64_t at : {65531, 65533, 65535, 65536}) {
    std::string b = "%PDF-1.5\n" + std::string(static_cast<size_t>(at - 9), 'x') + "%%EOF\n";
    TDriverRun<TPDFDriver> r(WithSlack(Bytes(b), 10));
    ASSERT_TRUE(r.Analyse()) << at;
    EXPECT_EQ(r.Driver.FoundSize, at + 6) << at;
  }
}

// A file of many incremental updates, each a line "0%%EOF": every update is taken, and the
// bytes behind each marker are read from the block already in hand, not once per update.
TEST(PDFDriver, ManyUpdatesAreReadOnce) {
  std::string b = "%PDF-1.4\n%%EOF\n";
  for (int i = 0; i < 3000; ++i) b += "0%%EOF\n";
  TCountingStream s(WithSlack(Bytes(b), 5000));
  TPDFDriver d;
  d.Stream = &s;
  ASSERT_TRUE(d.Identify(false));
  ASSERT_TRUE(d.Analyse(false));
  EXPECT_EQ(d.FoundSize, static_cast<int64_t>(b.size()));
  EXPECT_LT(s.BytesRead, 20 * s.Size());
}

TEST(PDFDriver, WithoutMarkerIsDamaged) {
  std::vector<uint8_t> b = DocSample("pdf-gs.pdf");
  b.resize(b.size() - 8);
  TDriverRun<TPDFDriver> r(b);
  ASSERT_TRUE(r.Identify());
  EXPECT_FALSE(r.Analyse());
  EXPECT_TRUE(r.Driver.Damaged);
  EXPECT_EQ(r.Detail("Version"), "1.4");
  // Too short for a version.
  TDriverRun<TPDFDriver> tiny(Bytes("%PDF-1"));
  ASSERT_TRUE(tiny.Identify());
  EXPECT_FALSE(tiny.Analyse());
  EXPECT_EQ(tiny.Driver.Details.Count(), 0);
  for (const char* foreign : {"%PS-", "%PD", ""}) {
    TDriverRun<TPDFDriver> f(Bytes(foreign));
    EXPECT_FALSE(f.Identify()) << foreign;
  }
}

TEST(PDFDriver, QuickTakesOneMegabyte) {
  TDriverRun<TPDFDriver> r(DocSample("pdf-gs.pdf"));
  ASSERT_TRUE(r.Analyse(true));
  EXPECT_EQ(r.Driver.FoundSize, 1048576);
  EXPECT_EQ(r.Detail("Version"), "1.4");
}

}  // namespace
