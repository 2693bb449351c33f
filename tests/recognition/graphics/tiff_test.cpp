// The TIFF driver: files of ImageMagick, tiffcp/tiffset and exiftool in both byte orders, a
// two-page file and one with sub-directories sized exactly, short texts kept in the entries,
// and crafted directory chains that loop, nest or run long.
#include <gtest/gtest.h>

#include <vector>

#include "recognition/graphics/tiff.h"
#include "../samples.h"

namespace {

struct TTag {
  uint16_t Tag, Type;
  uint32_t Count, Value;
};

void Put16(std::vector<uint8_t>& B, size_t At, uint16_t V) {
  B[At] = static_cast<uint8_t>(V);
  B[At + 1] = static_cast<uint8_t>(V >> 8);
}
void Put32(std::vector<uint8_t>& B, size_t At, uint32_t V) {
  for (int i = 0; i < 4; ++i) B[At + i] = static_cast<uint8_t>(V >> (8 * i));
}

// Writes a little-endian directory at At (the buffer grows as needed).
void PutIfd(std::vector<uint8_t>& B, uint32_t At, const std::vector<TTag>& Tags, uint32_t Next) {
  B.resize(std::max<size_t>(B.size(), At + 2 + 12 * Tags.size() + 4));
  Put16(B, At, static_cast<uint16_t>(Tags.size()));
  for (size_t i = 0; i < Tags.size(); ++i) {
    const size_t e = At + 2 + 12 * i;
    Put16(B, e, Tags[i].Tag);
    Put16(B, e + 2, Tags[i].Type);
    Put32(B, e + 4, Tags[i].Count);
    Put32(B, e + 8, Tags[i].Value);
  }
  Put32(B, At + 2 + 12 * Tags.size(), Next);
}

std::vector<uint8_t> Header(uint32_t FirstIfd) {
  std::vector<uint8_t> b = {'I', 'I', 42, 0, 0, 0, 0, 0};
  Put32(b, 4, FirstIfd);
  return b;
}

TEST(TIFFDriver, Identity) {
  TTIFFDriver d;
  EXPECT_EQ(d.Info.Name, "TIFF Driver");
  EXPECT_EQ(d.Info.ShortName, "Tiff");
  EXPECT_EQ(d.Info.ExtensionList, "tif;tiff;epx;nef");
  EXPECT_EQ(d.Info.MaxSize, 10485760);
  EXPECT_EQ(d.Info.PreviewKind, pkPicture);
  EXPECT_TRUE(d.Info.Selected);
  EXPECT_EQ(d.Info.ImageIndex, 43);
}

TEST(TIFFDriver, WrittenFilesAreSizedExactly) {
  struct Case {
    const char* File;
    const char* Color;
    const char* Compression;
    const char* Images;
  } cases[] = {
      {"tiff-im-ii.tif", "RGB", "none", ""},
      {"tiff-im-mm.tif", "RGB", "none", ""},
      {"tiff-tiffcp-lzw.tif", "RGB", "LZW", ""},
      // The second page is grey: its colour follows from its own entries.
      {"tiff-im-2pages.tif", "256 Greyscales", "none", "2"},
      // Two reduced pictures named by one SubIFDs entry of two offsets.
      {"tiff-subifd.tif", "256 Greyscales", "none", "3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.File);
    std::vector<uint8_t> bytes = Sample(c.File);
    const int64_t size = static_cast<int64_t>(bytes.size());
    bytes.resize(bytes.size() + 5000, 0xAB);  // the file lies at the start of a larger stream
    TDriverRun<TTIFFDriver> r(bytes);
    ASSERT_TRUE(r.Identify());
    ASSERT_TRUE(r.Analyse());
    EXPECT_EQ(r.Driver.FoundSize, size);
    EXPECT_FALSE(r.Driver.Damaged);
    EXPECT_EQ(r.Detail("Calc. Filesize"), std::to_string(size));
    EXPECT_EQ(r.Detail("Color"), c.Color);
    EXPECT_EQ(r.Detail("Compression"), c.Compression);
    EXPECT_EQ(r.Detail("Number Images"), c.Images);
  }
}

TEST(TIFFDriver, DetailsAndShortTextsKeptInTheEntries) {
  TDriverRun<TTIFFDriver> r(Sample("tiff-tiffcp-lzw.tif"));
  ASSERT_TRUE(r.Analyse());
  EXPECT_EQ(r.Detail("Maker"), "HTC");  // four bytes with its 0: inside the entry
  EXPECT_EQ(r.Detail("Model"), "G1");
  EXPECT_EQ(r.Detail("Width"), "40");
  EXPECT_EQ(r.Detail("Height"), "30");

  TDriverRun<TTIFFDriver> mm(Sample("tiff-im-mm.tif"));
  ASSERT_TRUE(mm.Analyse());
  EXPECT_EQ(mm.Detail("Width"), "40");
  EXPECT_EQ(mm.Detail("Height"), "30");
  EXPECT_EQ(mm.Detail("Properties for Image"), "");

  TDriverRun<TTIFFDriver> pages(Sample("tiff-im-2pages.tif"));
  ASSERT_TRUE(pages.Analyse());
  EXPECT_EQ(pages.Detail("Properties for Image"), "2");
  EXPECT_EQ(pages.Detail("Page Number"), "1");
}

TEST(TIFFDriver, ExifDirectoryLeavesRoomForCameraData) {
  const std::vector<uint8_t> bytes = Sample("tiff-exif-mm.tif");
  TDriverRun<TTIFFDriver> r(bytes);
  ASSERT_TRUE(r.Identify());
  ASSERT_TRUE(r.Analyse());
  EXPECT_EQ(r.Driver.FoundSize, static_cast<int64_t>(bytes.size()) + 10485760);
  EXPECT_EQ(r.Detail("Maker"), "Salvadex Test");
}

TEST(TIFFDriver, SizeFromStripsAndEntries) {
  // One strip ending at 150,000; the entries end much earlier.
  std::vector<uint8_t> b = Header(8);
  PutIfd(b, 8, {{256, 3, 1, 10}, {273, 4, 1, 1000}, {279, 4, 1, 149000}}, 0);
  TDriverRun<TTIFFDriver> one(b);
  ASSERT_TRUE(one.Analyse());
  EXPECT_EQ(one.Driver.FoundSize, 150000);
  EXPECT_EQ(one.Detail("Calc. Filesize"), "150000");
  EXPECT_EQ(one.Detail("Color"), "Black and White");  // no sample or photometric entries

  // Three offsets and two byte counts: the strips are left out.
  b = Header(8);
  PutIfd(b, 8, {{273, 4, 3, 100}, {279, 4, 2, 112}}, 0);
  b.resize(200, 0);
  Put32(b, 100, 5000);
  Put32(b, 112, 7000);
  TDriverRun<TTIFFDriver> mismatch(b);
  ASSERT_TRUE(mismatch.Analyse());
  EXPECT_EQ(mismatch.Driver.FoundSize, 112 + 8);  // the byte counts' own data

  // Two strips with 16-bit byte counts: both counts sit inside the entry.
  b = Header(8);
  PutIfd(b, 8, {{273, 4, 2, 100}, {279, 3, 2, 300 | 500u << 16}}, 0);
  b.resize(200, 0);
  Put32(b, 100, 1000);
  Put32(b, 104, 2000);
  TDriverRun<TTIFFDriver> inlineCounts(b);
  ASSERT_TRUE(inlineCounts.Analyse());
  EXPECT_EQ(inlineCounts.Driver.FoundSize, 2500);

  // A count of 65,536 strips: the table has no room for them and stays out of the size.
  b = Header(8);
  PutIfd(b, 8, {{273, 3, 65536, 100}, {279, 3, 65536, 100}}, 0);
  TDriverRun<TTIFFDriver> wrapped(b);
  ASSERT_TRUE(wrapped.Analyse());
  EXPECT_EQ(wrapped.Driver.FoundSize, 100 + 65536 * 2);
}

// The strip table is the one the strip tags leave behind in the order of the walk: a later
// directory's tags overwrite the first pairs of the table the first one sized.
TEST(TIFFDriver, LaterDirectoriesOverwriteTheFirstStrips) {
  std::vector<uint8_t> b = Header(8);
  PutIfd(b, 8, {{273, 4, 3, 400}, {279, 4, 3, 420}}, 100);
  PutIfd(b, 100, {{273, 4, 2, 440}, {279, 3, 2, 1 | 3u << 16}}, 0);
  b.resize(460, 0);
  const uint32_t values[] = {100, 200, 300, 10, 20, 5000, 7000, 8000};
  for (size_t i = 0; i < 6; ++i) Put32(b, 400 + 4 * i + (i >= 3 ? 8 : 0), values[i]);
  Put32(b, 440, values[6]);
  Put32(b, 444, values[7]);
  // Offsets 7000, 8000, 300 and byte counts 1, 3, 5000: the second strip ends last.
  TDriverRun<TTIFFDriver> r(b);
  ASSERT_TRUE(r.Analyse());
  EXPECT_EQ(r.Driver.FoundSize, 8003);
}

// A chain of directories full of strip tags that name the same tables of 65,535 strips again
// and again: the tables are read once, however many tags name them.
TEST(TIFFDriver, StripTablesAreReadOnce) {
  const uint32_t ifds = 200, entries = 100;
  const uint32_t ifdBytes = 2 + 12 * entries + 4;
  const uint32_t offsets = 8 + ifds * ifdBytes, counts = offsets + 65535 * 4;
  std::vector<uint8_t> b = Header(8);
  for (uint32_t i = 0; i < ifds; ++i) {
    std::vector<TTag> tags;
    for (uint32_t k = 0; k < entries; ++k)
      tags.push_back(k % 2 == 0 ? TTag{273, 4, 65535, offsets} : TTag{279, 4, 65535, counts});
    PutIfd(b, 8 + i * ifdBytes, tags, i + 1 < ifds ? 8 + (i + 1) * ifdBytes : 0);
  }
  b.resize(counts + 65535 * 4, 0);
  for (uint32_t i = 0; i < 65535; ++i) {
    Put32(b, offsets + 4 * i, 1000000 + i);
    Put32(b, counts + 4 * i, 10);
  }
  TCountingStream s(b);
  TTIFFDriver d;
  d.Stream = &s;
  ASSERT_TRUE(d.Identify(false));
  ASSERT_TRUE(d.Analyse(false));
  EXPECT_EQ(d.FoundSize, 1000000 + 65534 + 10);
  EXPECT_EQ(d.Details.ValueOf("Number Images"), "200");
  EXPECT_LT(s.BytesRead, 2 * s.Size());
}

TEST(TIFFDriver, TooManyEntriesIsDamaged) {
  std::vector<uint8_t> b = Header(8);
  b.resize(8 + 2 + 101 * 12 + 4, 0);
  Put16(b, 8, 101);
  TDriverRun<TTIFFDriver> r(b);
  EXPECT_FALSE(r.Analyse());
  EXPECT_TRUE(r.Driver.Damaged);
  EXPECT_EQ(r.Detail("Calc. Filesize"), "");
}

TEST(TIFFDriver, ChainsThatLoopOrRunLongEnd) {
  struct Case {
    const char* What;
    std::vector<uint8_t> Bytes;
    const char* Images;
  };
  std::vector<Case> cases;
  {
    std::vector<uint8_t> b = Header(8);
    PutIfd(b, 8, {{256, 3, 1, 1}}, 8);  // next points to itself
    cases.push_back({"self", b, ""});
  }
  {
    std::vector<uint8_t> b = Header(8);
    PutIfd(b, 8, {{256, 3, 1, 1}}, 100);
    PutIfd(b, 100, {{330, 4, 1, 200}}, 8);  // back to the first, and a sub-directory
    PutIfd(b, 200, {{34665, 4, 1, 100}}, 0);  // whose Exif pointer names its parent
    cases.push_back({"two and a sub", b, "3"});
  }
  {
    // 3,000 empty directories chained one behind the other: the walk stops at 1,000.
    std::vector<uint8_t> b = Header(8);
    for (uint32_t i = 0; i < 3000; ++i) PutIfd(b, 8 + 6 * i, {}, i + 1 < 3000 ? 8 + 6 * (i + 1) : 0);
    cases.push_back({"long chain", b, "1000"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TDriverRun<TTIFFDriver> r(c.Bytes);
    ASSERT_TRUE(r.Identify());
    EXPECT_TRUE(r.Analyse());
    EXPECT_EQ(r.Detail("Number Images"), c.Images);
  }
}

TEST(TIFFDriver, LongTextsAreCut) {
  // 200 directories, each with a description of 70,000 bytes (all pointing at the same
  // text): each is cut at 64 KiB, and all together at 1 MiB.
  std::vector<uint8_t> b = Header(8);
  const uint32_t text = 8 + 200 * 18;
  for (uint32_t i = 0; i < 200; ++i)
    PutIfd(b, 8 + 18 * i, {{270, 2, 70000, text}}, i + 1 < 200 ? 8 + 18 * (i + 1) : 0);
  b.resize(text + 70000, 'd');
  TDriverRun<TTIFFDriver> r(b);
  ASSERT_TRUE(r.Analyse());
  size_t total = 0;
  for (int i = 0; i < r.Driver.Details.Count(); ++i)
    if (r.Driver.Details.Names[i] == "Description") {
      EXPECT_LE(r.Driver.Details.Values[i].size(), 65535u);
      total += r.Driver.Details.Values[i].size();
    }
  EXPECT_EQ(r.Driver.Details.Values[0].size(), 65535u);  // the first description
  EXPECT_EQ(total, size_t{1} << 20);
}

TEST(TIFFDriver, ForeignAndShortData) {
  std::vector<uint8_t> b = Header(8);
  TDriverRun<TTIFFDriver> shortIfd(b);  // the directory lies beyond the end
  ASSERT_TRUE(shortIfd.Identify());
  EXPECT_TRUE(shortIfd.Analyse());
  EXPECT_EQ(shortIfd.Driver.FoundSize, 0);

  const std::vector<std::vector<uint8_t>> foreign = {
      {'I', 'I', 42, 0, 4, 0, 0, 0},  // first directory inside the header
      {'M', 'M', 0, 42, 0, 0, 0},     // short
      {'M', 'M', 42, 0, 0, 0, 0, 8},  // wrong order of the magic
  };
  for (const auto& f : foreign) {
    TDriverRun<TTIFFDriver> r(f);
    EXPECT_FALSE(r.Identify());
    EXPECT_FALSE(r.Driver.MayMatch(f.data(), static_cast<int64_t>(f.size())));
  }
}

}  // namespace
