// The compound-document reader: documents written by LibreOffice and by our own writer, header
// and table edge cases patched into them, and the damaged copies (cut FAT, looping DIFAT and
// directory chains) that must end quickly as corrupt.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "recognition/ole.h"
#include "support/fixtures.h"

namespace {

std::vector<uint8_t> Doc(const std::string& Name) {
  std::vector<unsigned char> b = FixtureBytes("documents/ole/" + Name);
  EXPECT_FALSE(b.empty()) << "missing sample " << Name;
  return {b.begin(), b.end()};
}

uint32_t Get32(const std::vector<uint8_t>& B, size_t At) {
  uint32_t v;
  std::memcpy(&v, B.data() + At, 4);
  return v;
}
void Put32(std::vector<uint8_t>& B, size_t At, uint32_t V) { std::memcpy(B.data() + At, &V, 4); }
void Put16(std::vector<uint8_t>& B, size_t At, uint16_t V) { std::memcpy(B.data() + At, &V, 2); }

struct TParsed {
  explicit TParsed(std::vector<uint8_t> Bytes) : S(std::move(Bytes)) {
    Ole.SetStream(&S);
    Ok = Ole.Parse();
  }
  bool Has(const std::string& Name) const {
    return std::any_of(Ole.Entries.begin(), Ole.Entries.end(),
                       [&](const TOLE::TEntry& e) { return e.Name == Name; });
  }
  TMemoryStream S;
  TOLE Ole;
  bool Ok = false;
};

TEST(OLE, LibreOfficeDocuments) {
  struct Case {
    const char* file;
    const char* stream;
    const char* title;
    const char* author;
  } cases[] = {
      {"word97-plain.doc", "WordDocument", "Plain sample", "Sample Author"},
      {"word97-accented.doc", "WordDocument", "Accented sample", "Sample Author"},
      {"excel-sheet.xls", "Workbook", "Sheet sample", "Sheet Author"},
      {"powerpoint-slides.ppt", "PowerPoint Document", "Slides sample", "Slide Author"},
  };
  for (const Case& c : cases) {
    TParsed p(Doc(c.file));
    ASSERT_TRUE(p.Ok) << c.file;
    EXPECT_FALSE(p.Ole.Corrupt) << c.file;
    EXPECT_EQ(p.Ole.UsedSize, p.S.Size()) << c.file;
    EXPECT_TRUE(p.Has("Root Entry")) << c.file;
    EXPECT_TRUE(p.Has(c.stream)) << c.file;
    // The property-set prefix characters read as "~".
    EXPECT_TRUE(p.Has("~SummaryInformation")) << c.file;
    EXPECT_EQ(p.Ole.Title, c.title) << c.file;
    EXPECT_EQ(p.Ole.Author, c.author) << c.file;
    EXPECT_NE(p.Ole.CreateTime, 0) << c.file;
  }
}

TEST(OLE, SummaryOfAWrittenDocument) {
  TParsed p(Doc("word97-plain.doc"));
  ASSERT_TRUE(p.Ok);
  EXPECT_EQ(p.Ole.Subject, "Recovery samples");
  EXPECT_EQ(p.Ole.Keywords, "salvadex; ole");
  EXPECT_EQ(p.Ole.Comments, "Made for the OLE tests");
  // 2023-11-14 22:13:20 as the writer stored it (local time of the writer taken as UTC).
  EXPECT_EQ(p.Ole.CreateTime, 133444736000000000);
  // One hour and seven minutes of editing, in 100-ns units.
  EXPECT_EQ(p.Ole.EditTime, 67LL * 600000000);
}

TEST(OLE, StreamsComeBackWithTheirDirectorySize) {
  TParsed p(Doc("word97-japanese.doc"));
  ASSERT_TRUE(p.Ok);
  for (size_t i = 0; i < p.Ole.Entries.size(); ++i) {
    const TOLE::TEntry& e = p.Ole.Entries[i];
    if (e.Type() != 2 || e.Size() == 0) continue;
    TMemoryStream m;
    ASSERT_TRUE(p.Ole.GetStreamByIndex(static_cast<int32_t>(i), m)) << e.Name;
    EXPECT_EQ(m.Size(), e.Size()) << e.Name;
  }
  // "~CompObj" starts at mini sector 0: a valid sector.
  TMemoryStream comp;
  ASSERT_TRUE(p.Ole.GetStream("~compobj", comp));
  const std::string text(reinterpret_cast<const char*>(comp.Memory()), static_cast<size_t>(comp.Size()));
  EXPECT_NE(text.find("Word.Document.8"), std::string::npos);
  TMemoryStream none;
  EXPECT_FALSE(p.Ole.GetStream("NoSuchStream", none));
  EXPECT_FALSE(p.Ole.GetStreamByIndex(-1, none));
  EXPECT_FALSE(p.Ole.GetStreamByIndex(static_cast<int32_t>(p.Ole.Entries.size()), none));
}

TEST(OLE, RootChildrenInStorageOrder) {
  TParsed p(Doc("word97-plain.doc"));
  ASSERT_TRUE(p.Ok);
  std::vector<std::string> names;
  for (int32_t i : p.Ole.RootChildren()) names.push_back(p.Ole.Entries[static_cast<size_t>(i)].Name);
  // Every stream of the root, once, ordered by name length first.
  EXPECT_EQ(names.size(), p.Ole.Entries.size() - 1);
  for (size_t i = 1; i < names.size(); ++i) EXPECT_LE(names[i - 1].size(), names[i].size());
}

TEST(OLE, MiniStreamAtSectorZeroIsSound) {
  TParsed p(Doc("ministream-at-0.doc"));
  ASSERT_TRUE(p.Ok);
  EXPECT_FALSE(p.Ole.Corrupt);
  EXPECT_EQ(p.Ole.Title, "Mini at zero");
  EXPECT_EQ(p.Ole.UsedSize, p.S.Size());
}

TEST(OLE, DamagedCopiesAreCorrupt) {
  for (const char* file : {"fat-cut.doc", "difat-loop.doc", "dir-loop.doc"}) {
    TParsed p(Doc(file));
    EXPECT_TRUE(p.Ole.Corrupt) << file;
    EXPECT_FALSE(p.Ok) << file;
    EXPECT_EQ(p.Ole.UsedSize, 512) << file;
  }
  // The looping directory still gives the names read before the loop, each once.
  TParsed p(Doc("dir-loop.doc"));
  EXPECT_TRUE(p.Has("WordDocument"));
  EXPECT_EQ(std::count_if(p.Ole.Entries.begin(), p.Ole.Entries.end(),
                          [](const TOLE::TEntry& e) { return e.Name == "Root Entry"; }),
            1);
}

TEST(OLE, HeaderFaults) {
  const std::vector<uint8_t> good = Doc("word97-plain.doc");
  TOLE ole;
  // No FAT sectors.
  std::vector<uint8_t> b = good;
  Put32(b, 44, 0);
  TMemoryStream s0(b);
  ole.SetStream(&s0);
  EXPECT_FALSE(ole.Parse());
  EXPECT_TRUE(ole.Corrupt);
  EXPECT_EQ(ole.UsedSize, 512);
  // 4096-byte sectors are not read; the same reader then reads a sound file normally.
  b = good;
  Put16(b, 30, 12);
  TMemoryStream s1(b);
  ole.SetStream(&s1);
  EXPECT_FALSE(ole.Parse());
  EXPECT_TRUE(ole.Corrupt);
  TMemoryStream s2(good);
  ole.SetStream(&s2);
  EXPECT_TRUE(ole.Parse());
  EXPECT_FALSE(ole.Corrupt);
  EXPECT_EQ(ole.SectorSize, 512);
  // A FAT sector number far beyond the file: the sector offset is 64-bit and the read fails.
  b = good;
  Put32(b, 76, 0xFFFFFFF0u);
  TMemoryStream s3(b);
  ole.SetStream(&s3);
  EXPECT_FALSE(ole.Parse());
  EXPECT_TRUE(ole.Corrupt);
  // Not a compound file at all.
  std::vector<uint8_t> junk(4096, 0x41);
  TMemoryStream s4(junk);
  ole.SetStream(&s4);
  EXPECT_FALSE(ole.CheckSignature());
  EXPECT_FALSE(ole.Parse());
}

// 237 FAT sectors: 109 in the header, 127 in the first DIFAT sector and one in the second.
TEST(OLE, SecondDIFATSectorGivesTheLastFATSector) {
  std::vector<uint8_t> b = Doc("word97-plain.doc");
  const uint32_t fat = Get32(b, 76);
  const uint32_t first = static_cast<uint32_t>(b.size() / 512 - 1);
  Put32(b, 44, 237);
  Put32(b, 68, first);
  Put32(b, 72, 2);
  for (int i = 0; i < 109; ++i) Put32(b, 76 + i * 4, fat);
  std::vector<uint8_t> d1(512), d2(512, 0xFF);
  for (int i = 0; i < 127; ++i) Put32(d1, i * 4, fat);
  Put32(d1, 508, first + 1);
  Put32(d2, 0, fat);  // the rest is free: used, it would fail
  Put32(d2, 508, TOLE::EndOfChain);
  b.insert(b.end(), d1.begin(), d1.end());
  b.insert(b.end(), d2.begin(), d2.end());
  b.resize(240 * 512, 0);
  TParsed p(b);
  EXPECT_FALSE(p.Ole.Corrupt);
  EXPECT_EQ(p.Ole.FAT.size(), 237u * 128);
  // More than one DIFAT sector's worth of numbers is never taken from one sector.
  Put32(b, 44, 300);
  TParsed q(b);
  EXPECT_TRUE(q.Ole.Corrupt);
}

TEST(OLE, TrailingFreeFATEntriesAreNotCounted) {
  TParsed p(Doc("word97-plain.doc"));
  ASSERT_TRUE(p.Ok);
  // The sample's FAT has 128 entries and describes 17 sectors: the rest are free.
  size_t used = p.Ole.FAT.size();
  while (used > 0 && p.Ole.FAT[used - 1] == TOLE::FreeSector) --used;
  EXPECT_LT(used, p.Ole.FAT.size());
  EXPECT_EQ(p.Ole.UsedSize, static_cast<int64_t>(used + 1) * 512);
}

TEST(OLE, LongTextPropertyKeepsItsFirst255Bytes) {
  TParsed p(Doc("long-title.ole"));
  ASSERT_TRUE(p.Ok);
  EXPECT_EQ(p.Ole.Title, std::string(255, 'T'));
  EXPECT_EQ(p.Ole.Author, "After the long one");
  EXPECT_EQ(p.Ole.PageCount, 7u);
}

TEST(OLE, LoopingStreamChainStopsAtItsSize) {
  std::vector<uint8_t> b = Doc("word97-plain.doc");
  TParsed p(b);
  ASSERT_TRUE(p.Ok);
  // Point the last sector of the Root Entry's chain (the mini stream) back at its first.
  const uint32_t start = p.Ole.Entries[0].Start();
  uint32_t s = start;
  while (p.Ole.FAT[s] != TOLE::EndOfChain) s = p.Ole.FAT[s];
  const uint32_t fatSector = Get32(b, 76);
  Put32(b, (fatSector + 1) * 512 + s * 4, start);
  TParsed q(b);
  EXPECT_EQ(q.Ole.MiniStream.Size(), p.Ole.MiniStream.Size());
  EXPECT_EQ(q.Ole.Title, "Plain sample");
}

}  // namespace
