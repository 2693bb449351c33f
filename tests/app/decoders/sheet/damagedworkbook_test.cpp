// A damaged workbook made into one the spreadsheet library reads: the compound document of one
// stream the library is handed, the records as the library walks them, a sheet name mended, and
// the search for the first record the library refuses (with a stand-in for the library that
// refuses a record of a given kind, and with the library itself).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/decoders/sheet/damagedworkbook.h"
#include "app/decoders/sheet/xlsbook.h"
#include "platform/bytes.h"
#include "recognition/ole.h"
#include "support/fixtures.h"
#include "volume/stream.h"

namespace {

void Record(std::vector<uint8_t>& Out, uint16_t Type, const std::vector<uint8_t>& Body) {
  Out.insert(Out.end(), {uint8_t(Type), uint8_t(Type >> 8), uint8_t(Body.size()), uint8_t(Body.size() >> 8)});
  Out.insert(Out.end(), Body.begin(), Body.end());
}

// The stream of the compound document WorkbookDocument wrote: its directory's second entry.
std::vector<uint8_t> StreamOf(const std::vector<uint8_t>& Document) {
  const uint32_t directory = GetLE32(Document.data() + 48);
  const uint8_t* entry = Document.data() + (directory + 1) * 4096 + 128;
  const uint32_t start = GetLE32(entry + 116), size = GetLE32(entry + 120);
  const uint8_t* at = Document.data() + (int64_t{start} + 1) * 4096;
  return std::vector<uint8_t>(at, at + size);
}

// The Workbook stream of a compound document of 512-byte sectors.
std::vector<uint8_t> WorkbookStream(const std::vector<uint8_t>& File) {
  TBytesStream bytes(File.data(), static_cast<int64_t>(File.size()));
  TOLE ole;
  ole.SetStream(&bytes);
  TMemoryStream stream;
  EXPECT_TRUE(ole.Parse() && ole.GetStream("Workbook", stream));
  return std::vector<uint8_t>(stream.Memory(), stream.Memory() + stream.Size());
}

// A compound document of 512-byte sectors (the kind the reckoning reads) holding Stream, of at
// most 126 sectors.
std::vector<uint8_t> InContainer(const std::vector<uint8_t>& Stream) {
  std::vector<uint8_t> file(512 * 4, 0);
  const uint8_t signature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::memcpy(file.data(), signature, 8);
  const auto put16 = [&](size_t At, uint16_t V) { std::memcpy(file.data() + At, &V, 2); };
  const auto put32 = [&](size_t At, uint32_t V) { std::memcpy(file.data() + At, &V, 4); };
  put16(24, 0x3E), put16(26, 3), put16(28, 0xFFFE), put16(30, 9), put16(32, 6);
  put32(44, 1), put32(48, 1), put32(56, 4096), put32(60, 0xFFFFFFFE), put32(68, 0xFFFFFFFE);
  for (size_t i = 0; i < 109; ++i) put32(76 + 4 * i, i == 0 ? 0 : 0xFFFFFFFF);
  const size_t sectors = (Stream.size() + 511) / 512;
  EXPECT_LE(sectors + 2, 128u);
  for (uint32_t i = 0; i < 128; ++i) put32(512 + 4 * i, 0xFFFFFFFF);
  put32(512, 0xFFFFFFFD), put32(516, 0xFFFFFFFE);
  for (size_t i = 0; i < sectors; ++i) put32(512 + 4 * (2 + i), i + 1 < sectors ? static_cast<uint32_t>(3 + i) : 0xFFFFFFFE);
  const auto entry = [&](size_t Index, const std::u16string& Name, uint8_t Type, uint32_t Child, uint32_t Start, uint32_t Size) {
    const size_t at = 1024 + 128 * Index;
    for (size_t i = 0; i < Name.size(); ++i) put16(at + 2 * i, Name[i]);
    put16(at + 64, static_cast<uint16_t>(2 * Name.size() + 2));
    file[at + 66] = Type, file[at + 67] = 1;
    put32(at + 68, 0xFFFFFFFF), put32(at + 72, 0xFFFFFFFF), put32(at + 76, Child);
    put32(at + 116, Start), put32(at + 120, Size);
  };
  entry(0, u"Root Entry", 5, 1, 0xFFFFFFFE, 0);
  entry(1, u"Workbook", 2, 0xFFFFFFFF, 2, static_cast<uint32_t>(Stream.size()));
  file.resize(512 * 3);
  file.insert(file.end(), Stream.begin(), Stream.end());
  file.resize(512 * (3 + sectors), 0);
  return file;
}

}  // namespace

TEST(DamagedWorkbook, TheLibraryReadsTheCompoundDocumentOfOneStream) {
  const auto book = FixtureBytes("preview/book-ja.xls");
  const auto stream = WorkbookStream(book);
  const auto document = WorkbookDocument(stream);
  EXPECT_EQ(document.size() % 4096, 0u);
  EXPECT_EQ(StreamOf(document), stream);
  TXLSBook xls;
  ASSERT_TRUE(xls.Open(document.data(), static_cast<int64_t>(document.size()), nullptr, true)) << xls.Why;
  EXPECT_EQ(xls.SheetCount(), 2);
  EXPECT_EQ(xls.SheetName(1), "Notes");
  char number[32];
  EXPECT_EQ(xls.Cell(0, 0, number), "品名");
  // A stream of a few bytes (a mini stream in a workbook of its own) is one too.
  std::vector<uint8_t> tiny;
  Record(tiny, 0x0809, {0x00, 0x06, 0x05, 0x00, 0, 0, 0, 0});
  Record(tiny, 0x000A, {});
  const auto small = WorkbookDocument(tiny);
  EXPECT_TRUE(xls.Open(small.data(), static_cast<int64_t>(small.size()), nullptr, true)) << xls.Why;
  EXPECT_EQ(xls.SheetCount(), 0);
}

TEST(DamagedWorkbook, RecordsAreWalkedAsTheLibraryWalksThem) {
  std::vector<uint8_t> stream;
  Record(stream, 0x0809, std::vector<uint8_t>(16, 0));
  Record(stream, 0x0203, std::vector<uint8_t>(14, 0));
  const auto ends = stream.size();
  // A record longer than the library's buffer ends its walk; so do an empty record of type 0 and
  // a record that runs past the stream.
  for (const auto& after : std::vector<std::vector<uint8_t>>{{0x3C, 0x00, 0x21, 0x20}, {0, 0, 0, 0}, {0x03, 0x02, 0x10, 0x00, 1}}) {
    auto walked = stream;
    walked.insert(walked.end(), after.begin(), after.end());
    walked.resize(walked.size() + 9000, 0x41);
    if (after[0] == 0x03) walked.resize(ends + 6);
    EXPECT_EQ(WorkbookRecords(walked), (std::vector<int64_t>{0, 20})) << int(after[0]);
  }
  EXPECT_EQ(WorkbookRecords(stream), (std::vector<int64_t>{0, 20}));
  EXPECT_TRUE(WorkbookRecords({}).empty());
}

TEST(DamagedWorkbook, ASheetNameTheLibraryCannotConvertIsMended) {
  // Offset, state, kind, characters, flags, then the name in UTF-16: a pair, a lone high and a
  // lone low surrogate, a pair again.
  const auto sheet = [](std::vector<uint16_t> Units, uint8_t Flags) {
    std::vector<uint8_t> body = {0, 0, 0, 0, 0, 0, uint8_t(Units.size()), Flags};
    for (uint16_t u : Units) body.insert(body.end(), {uint8_t(u), uint8_t(u >> 8)});
    std::vector<uint8_t> stream;
    Record(stream, 0x0809, std::vector<uint8_t>(16, 0));
    Record(stream, 0x0085, body);
    return stream;
  };
  auto stream = sheet({0xD800, 0xDC00, 'a', 0xD800, 'b', 0xDC01, 0xDBFF, 0xDFFF}, 1);
  ASSERT_TRUE(MendSheetName(stream, 20));
  EXPECT_EQ(stream, sheet({0xD800, 0xDC00, 'a', 0xFFFD, 'b', 0xFFFD, 0xDBFF, 0xDFFF}, 1));
  // A name that converts, one of 8-bit characters, a lone surrogate cut by its record's end, no
  // sheet's record: nothing to mend.
  auto whole = sheet({'a', 0xD83D, 0xDE00}, 1);
  EXPECT_FALSE(MendSheetName(whole, 20));
  auto narrow = sheet({0xD800}, 0);
  EXPECT_FALSE(MendSheetName(narrow, 20));
  auto cut = sheet({'a', 0xD800}, 1);
  cut[22] = 10;  // the record ends before the surrogate
  cut.resize(20 + 4 + 10);
  EXPECT_FALSE(MendSheetName(cut, 20));
  EXPECT_FALSE(MendSheetName(stream, 0));
  EXPECT_FALSE(MendSheetName(stream, 1000));
}

TEST(DamagedWorkbook, TheFirstRecordTheLibraryRefusesIsFoundAndWhatComesBeforeItKept) {
  // A sheet's record, then its rows: 3,000 numbers, every seventh from the 2,001st on of a kind
  // the stand-in refuses.
  std::vector<uint8_t> stream;
  Record(stream, 0x0809, std::vector<uint8_t>(16, 0));
  Record(stream, 0x0085, {0, 0, 0, 0, 0, 0, 1, 0, 'S'});
  Record(stream, 0x000A, {});
  const auto sheetAt = static_cast<uint32_t>(stream.size());
  std::memcpy(stream.data() + 24, &sheetAt, 4);
  Record(stream, 0x0809, std::vector<uint8_t>(16, 0));
  int64_t damage = 0;
  for (int i = 0; i < 3000; ++i) {
    const bool refused = i >= 2000 && i % 7 == 0;
    if (refused && damage == 0) damage = static_cast<int64_t>(stream.size());
    Record(stream, refused ? 0x1234 : 0x0203, std::vector<uint8_t>(14, uint8_t(i)));
  }
  Record(stream, 0x000A, {});
  int reads = 0;
  const auto refusesTheKind = [&](const std::vector<uint8_t>& Document) {
    ++reads;
    const auto read = StreamOf(Document);
    for (int64_t at : WorkbookRecords(read))
      if (GetLE16(read.data() + at) == 0x1234) return false;
    return true;
  };
  const auto file = InContainer(stream);
  TReadableWorkbook readable;
  ASSERT_TRUE(ReadableWorkbook(file.data(), static_cast<int64_t>(file.size()), refusesTheKind, readable));
  EXPECT_EQ(readable.DamageAt, damage);
  EXPECT_EQ(readable.Mended, 0);
  auto kept = std::vector<uint8_t>(stream.begin(), stream.begin() + damage);
  kept.insert(kept.end(), 4, 0);
  EXPECT_EQ(StreamOf(readable.Document), kept);
  // A search of some twenty readings, not one for each record.
  EXPECT_LE(reads, 16);
  // Before the first sheet's rows there is nothing to show.
  for (int64_t at : WorkbookRecords(stream))
    if (at > sheetAt) {
      stream[at] = 0x34, stream[at + 1] = 0x12;
      break;
    }
  const auto early = InContainer(stream);
  EXPECT_FALSE(ReadableWorkbook(early.data(), static_cast<int64_t>(early.size()), refusesTheKind, readable));
  // Nor in bytes that hold no workbook.
  EXPECT_FALSE(ReadableWorkbook(stream.data(), static_cast<int64_t>(stream.size()), refusesTheKind, readable));
}
