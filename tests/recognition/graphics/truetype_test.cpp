// The TrueType driver: a font written by a real generator, the table directory rules (the
// eight needed tables, the last-lying table sizing the file, tables beyond the stream) and the
// naming table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recognition/graphics/truetype.h"
#include "../samples.h"

namespace {

struct TTable {
  const char* Tag;
  uint32_t Offset, Length;
};

void PutBE16(std::vector<uint8_t>& B, size_t At, uint16_t V) {
  B[At] = static_cast<uint8_t>(V >> 8);
  B[At + 1] = static_cast<uint8_t>(V);
}
void PutBE32(std::vector<uint8_t>& B, size_t At, uint32_t V) {
  PutBE16(B, At, static_cast<uint16_t>(V >> 16));
  PutBE16(B, At + 2, static_cast<uint16_t>(V));
}

// An offset table and table records; the stream is Size bytes long.
std::vector<uint8_t> Font(const std::vector<TTable>& Tables, size_t Size) {
  std::vector<uint8_t> b(std::max(Size, 12 + 16 * Tables.size()), 0);
  PutBE32(b, 0, 0x00010000);
  PutBE16(b, 4, static_cast<uint16_t>(Tables.size()));
  for (size_t i = 0; i < Tables.size(); ++i) {
    std::copy(Tables[i].Tag, Tables[i].Tag + 4, b.begin() + 12 + 16 * i);
    PutBE32(b, 12 + 16 * i + 8, Tables[i].Offset);
    PutBE32(b, 12 + 16 * i + 12, Tables[i].Length);
  }
  return b;
}

// The eight tables, the naming table at 1000, the last ("post") ending at 10,001.
std::vector<TTable> Tables() {
  return {{"OS/2", 200, 96}, {"cmap", 300, 50}, {"head", 400, 54}, {"hhea", 500, 36},
          {"hmtx", 600, 40}, {"maxp", 700, 32}, {"name", 1000, 200}, {"post", 9001, 1000}};
}

// A naming table at 1000 with the given (platform, id, text) records.
void PutNames(std::vector<uint8_t>& B, const std::vector<std::tuple<int, int, std::string>>& Names) {
  const size_t at = 1000, storage = 6 + 12 * Names.size();
  PutBE16(B, at + 2, static_cast<uint16_t>(Names.size()));
  PutBE16(B, at + 4, static_cast<uint16_t>(storage));
  size_t text = 0;
  for (size_t i = 0; i < Names.size(); ++i) {
    const auto& [platform, id, s] = Names[i];
    const size_t r = at + 6 + 12 * i;
    PutBE16(B, r, static_cast<uint16_t>(platform));
    PutBE16(B, r + 6, static_cast<uint16_t>(id));
    PutBE16(B, r + 8, static_cast<uint16_t>(s.size()));
    PutBE16(B, r + 10, static_cast<uint16_t>(text));
    std::copy(s.begin(), s.end(), B.begin() + static_cast<long>(at + storage + text));
    text += s.size();
  }
}

std::string WithoutZeros(std::string S) {
  S.erase(std::remove(S.begin(), S.end(), '\0'), S.end());
  return S;
}

TEST(TTFDriver, Identity) {
  TTTFDriver d;
  EXPECT_EQ(d.Info.Name, "TrueType Font Driver");
  EXPECT_EQ(d.Info.ShortName, "TrueType");
  EXPECT_EQ(d.Info.Description, "TrueType Font file");
  EXPECT_EQ(d.Priority, 5);
  EXPECT_EQ(d.Info.ImageIndex, 81);
  EXPECT_EQ(d.Category, dcGraphics);
}

TEST(TTFDriver, GeneratedFont) {
  std::vector<uint8_t> b = Sample("ttf-icomoon.ttf");
  const int64_t size = static_cast<int64_t>(b.size());
  b.resize(b.size() + 3000, 0);
  TDriverRun<TTTFDriver> r(b);
  ASSERT_TRUE(r.Identify());
  ASSERT_TRUE(r.Analyse());
  EXPECT_EQ(r.Driver.FoundSize, size);
  EXPECT_EQ(r.Detail("Filesize"), std::to_string(size));
  EXPECT_EQ(r.Detail("# strings"), "14");
  // This generator writes its Macintosh names in UTF-16: each byte is one character.
  EXPECT_EQ(WithoutZeros(r.Detail("FontName")), "icomoon");
  EXPECT_EQ(WithoutZeros(r.Detail("Version")), "Version 1.0");
}

TEST(TTFDriver, TableDirectory) {
  std::vector<uint8_t> b = Font(Tables(), 12000);
  PutNames(b, {{1, 1, "Salvadex"}, {1, 4, "Salvadex Bold"}, {1, 6, "ps name"}, {3, 1, "x"}});
  TDriverRun<TTTFDriver> r(b);
  ASSERT_TRUE(r.Analyse());
  EXPECT_EQ(r.Driver.FoundSize, 10004);  // 10,001 rounded up to a multiple of 4
  EXPECT_EQ(r.Detail("FontName"), "Salvadex");
  EXPECT_EQ(r.Detail("FullName"), "Salvadex Bold");
  EXPECT_EQ(r.Detail("# strings"), "4");

  // The table with the largest offset sizes the file, not the one that ends last.
  std::vector<TTable> t = Tables();
  t[1] = {"cmap", 300, 11000};
  std::vector<uint8_t> longer = Font(t, 12000);
  TDriverRun<TTTFDriver> last(longer);
  ASSERT_TRUE(last.Analyse());
  EXPECT_EQ(last.Driver.FoundSize, 10004);

  // Only names of other platforms: the count but no names.
  std::vector<uint8_t> windows = Font(Tables(), 12000);
  PutNames(windows, {{3, 1, "x"}, {3, 4, "y"}});
  TDriverRun<TTTFDriver> w(windows);
  ASSERT_TRUE(w.Analyse());
  EXPECT_EQ(w.Detail("# strings"), "2");
  EXPECT_EQ(w.Detail("FontName"), "");
}

// A naming table of thousands of long records keeps a few details: the first record of each
// name, at most 1,024 bytes of it.
TEST(TTFDriver, NamesStayBounded) {
  const size_t records = 4000, at = 1000, storage = 6 + 12 * records;
  std::vector<uint8_t> b = Font(Tables(), at + storage + 65535 + 16);
  PutBE16(b, at + 2, static_cast<uint16_t>(records));
  PutBE16(b, at + 4, static_cast<uint16_t>(storage));
  for (size_t i = 0; i < records; ++i) {
    const size_t r = at + 6 + 12 * i;
    PutBE16(b, r, 1);
    PutBE16(b, r + 6, static_cast<uint16_t>(i % 2 == 0 ? 0 : 1));  // Copyright, FontName
    PutBE16(b, r + 8, 65535);
    PutBE16(b, r + 10, static_cast<uint16_t>(i % 2));
  }
  for (size_t i = 0; i < 65535; ++i) b[at + storage + i] = static_cast<uint8_t>('a' + i % 26);
  TDriverRun<TTTFDriver> r(b);
  ASSERT_TRUE(r.Analyse());
  EXPECT_EQ(r.Detail("# strings"), "4000");
  EXPECT_EQ(r.Detail("Copyright").size(), 1024u);
  EXPECT_EQ(r.Detail("Copyright").substr(0, 3), "abc");
  EXPECT_EQ(r.Detail("FontName").substr(0, 3), "bcd");
  EXPECT_EQ(r.Driver.Details.Count(), 4);  // Filesize, # strings and the two names
}

TEST(TTFDriver, RejectedDirectories) {
  struct Case {
    const char* What;
    std::vector<uint8_t> Bytes;
    const char* Filesize;
  };
  std::vector<TTable> noPost = Tables();
  noPost.pop_back();
  std::vector<TTable> farName = Tables();
  farName[6] = {"name", 11990, 2};  // its 6-byte header runs past the stream
  std::vector<TTable> outside = Tables();
  outside[7] = {"post", 0xFFFFFF00u, 0x200};  // offset + length wraps in 32 bits
  std::vector<uint8_t> many = Font(Tables(), 12000);
  PutBE16(many, 4, 100);
  std::vector<uint8_t> none = Font(Tables(), 12000);
  PutBE16(none, 4, 0);
  const Case cases[] = {
      {"no post table", Font(noPost, 12000), ""},
      {"naming table beyond the stream", Font(farName, 11994), "11992"},
      {"table beyond the stream", Font(outside, 12000), ""},
      {"100 tables", many, ""},
      {"no tables", none, ""},
      {"directory cut short", Truncated(Font(Tables(), 12000), 12 + 16 * 7), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TDriverRun<TTTFDriver> r(c.Bytes);
    ASSERT_TRUE(r.Identify());
    EXPECT_FALSE(r.Analyse());
    EXPECT_EQ(r.Detail("Filesize"), c.Filesize);
  }
}

}  // namespace
