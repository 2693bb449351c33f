/*
 * Tests the MFT record code: ApplyFixups, DecodeRunList, ParseMFTRecord, NameExtension and
 * ReadFileNameValue. Records come from RecordBuilder in the support header or from bytes set by
 * hand, so every offset a test pokes is one the parser reads. Run lists come back as a TPairList
 * of (start, count) pairs, with a start of -1 for a hole. ParseMFTRecord's last two flags choose
 * whether the entry's name and times are filled and whether fix-ups are applied first. Tests that
 * damage a record use Finish(false) and parse with fix-ups off, so the damage itself is what gets
 * refused.
 */
#include "volume/mftrecord.h"

#include <gtest/gtest.h>

#include "support/ntfsimage.h"

using namespace ntfstest;

namespace {

// Copies the pairs into plain (start, count) pairs, which EXPECT_EQ can compare and print.
std::vector<std::pair<int64_t, int64_t>> RunsOf(const TPairList& L) {
  std::vector<std::pair<int64_t, int64_t>> r;
  for (const TPair& p : L.Items()) r.emplace_back(p.Start, p.Count);
  return r;
}

// ---- ApplyFixups

std::vector<uint8_t> ProtectedRecord(uint32_t Size) {
  // Builds a record guarded by fix-ups. The last two bytes of each 512-byte stride hold the
  // sequence number, and the update sequence array keeps the bytes that belong there.
  std::vector<uint8_t> r(Size, 0);
  std::memcpy(r.data(), "FILE", 4);
  // The update sequence array starts at offset 48.
  Put16(r, 4, 48);
  // One entry for the sequence number plus one per stride. For example, 1024 / 512 + 1 = 3 and
  // 4096 / 512 + 1 = 9.
  Put16(r, 6, static_cast<uint16_t>(Size / 512 + 1));
  Put16(r, 48, 0x0201);  // sequence number: bytes 01 02
  for (uint32_t s = 1; s <= Size / 512; ++s) {
    // Entry s keeps stride s's real last two bytes, A0+s and B0+s, so every restored byte can be
    // told apart.
    r[48 + 2 * s] = static_cast<uint8_t>(0xA0 + s);
    r[48 + 2 * s + 1] = static_cast<uint8_t>(0xB0 + s);
    // The stride's tail carries the sequence number, which ApplyFixups compares before putting the
    // saved bytes back.
    r[s * 512 - 2] = 0x01;
    r[s * 512 - 1] = 0x02;
  }
  return r;
}

TEST(ApplyFixups, RestoresTheLastTwoBytesOfEachStride) {
  auto r = ProtectedRecord(1024);
  // The arguments are the buffer, its length, the 512-byte stride and the record size.
  ASSERT_TRUE(ApplyFixups(r.data(), r.size(), 512, 1024));
  EXPECT_EQ(r[510], 0xA1);
  EXPECT_EQ(r[511], 0xB1);
  EXPECT_EQ(r[1022], 0xA2);
  EXPECT_EQ(r[1023], 0xB2);
}

TEST(ApplyFixups, LeavesBytesThatDoNotMatchAndStillSucceeds) {
  auto r = ProtectedRecord(1024);
  // The second stride's tail no longer holds the sequence number. It is left as it is and the call
  // still succeeds.
  r[1022] = 0x77;
  r[1023] = 0x88;
  ASSERT_TRUE(ApplyFixups(r.data(), r.size(), 512, 1024));
  EXPECT_EQ(r[510], 0xA1);
  EXPECT_EQ(r[1022], 0x77);
  EXPECT_EQ(r[1023], 0x88);
}

TEST(ApplyFixups, AcceptsA4096ByteRecordWithNineEntries) {
  auto r = ProtectedRecord(4096);
  // Eight strides plus the sequence number entry give nine.
  ASSERT_EQ(GetLE16(r.data() + 6), 9);
  ASSERT_TRUE(ApplyFixups(r.data(), r.size(), 512, 4096));
  for (uint32_t s = 1; s <= 8; ++s) {
    EXPECT_EQ(r[s * 512 - 2], 0xA0 + s) << s;
    EXPECT_EQ(r[s * 512 - 1], 0xB0 + s) << s;
  }
  // The same layout under an INDX signature is accepted too.
  std::vector<uint8_t> indx = ProtectedRecord(4096);
  std::memcpy(indx.data(), "INDX", 4);
  EXPECT_TRUE(ApplyFixups(indx.data(), indx.size(), 512, 4096));
}

TEST(ApplyFixups, RefusesWhatItCannotUse) {
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&, uint32_t&, uint32_t&, size_t&)> change;
  };
  // Each case changes one thing in a valid 1024-byte record (its bytes, the sector size, the
  // record size or the buffer length), and every one must be refused. For example, "count above
  // strides + 1" writes 4 where 1024 / 512 + 1 = 3 is the most allowed. "array past the record"
  // puts three two-byte entries at 1020, running to 1026.
  const Case cases[] = {
      {"signature", [](auto& r, auto&, auto&, auto&) { r[0] = 'X'; }},
      {"count 0", [](auto& r, auto&, auto&, auto&) { Put16(r, 6, 0); }},
      {"count above strides + 1", [](auto& r, auto&, auto&, auto&) { Put16(r, 6, 4); }},
      {"array past the record", [](auto& r, auto&, auto&, auto&) { Put16(r, 4, 1020); }},
      {"sector size 0", [](auto&, auto& ss, auto&, auto&) { ss = 0; }},
      {"sector size 64 KiB", [](auto&, auto& ss, auto&, auto&) { ss = 65536; }},
      // A stride of one byte would touch the byte before the buffer.
      {"sector size 1", [](auto&, auto& ss, auto&, auto&) { ss = 1; }},
      {"sector size 128", [](auto&, auto& ss, auto&, auto&) { ss = 128; }},
      {"sector size not a power of two", [](auto&, auto& ss, auto&, auto&) { ss = 768; }},
      {"sector size 8 KiB", [](auto&, auto& ss, auto&, auto&) { ss = 8192; }},
      {"record smaller than a sector", [](auto&, auto&, auto& rs, auto&) { rs = 256; }},
      {"record larger than the buffer", [](auto&, auto&, auto& rs, auto&) { rs = 2048; }},
      {"buffer shorter than the record", [](auto&, auto&, auto&, auto& len) { len = 1000; }},
      {"record above 64 KiB", [](auto& r, auto&, auto& rs, auto& len) {
         // The buffer is as big as the record, so only the 64 KiB limit can refuse this one.
         r.resize(131072);
         rs = 131072;
         len = r.size();
       }},
  };
  for (const Case& c : cases) {
    auto r = ProtectedRecord(1024);
    uint32_t ss = 512, rs = 1024;
    size_t len = r.size();
    c.change(r, ss, rs, len);
    EXPECT_FALSE(ApplyFixups(r.data(), len, ss, rs)) << c.what;
  }
}

// ---- DecodeRunList

TEST(DecodeRunList, DecodesRunsAsTheTableSays) {
  struct Case {
    std::vector<uint8_t> bytes;
    bool ok;
    std::vector<std::pair<int64_t, int64_t>> runs;
  };
  // A header's low nibble counts the length bytes and its high nibble counts the offset bytes. The
  // offset is signed and added to the previous run's start. For example, 31 10 00 10 00 is length
  // 16 at 4096. Then 11 08 FF is length 8 at 4096 - 1 = 4095. A header 01 has no offset and gives
  // a hole, whose start is -1. An offset of F0 FF… (-16) after 16 gives 0, and E0 (-32) gives -16,
  // which is kept.
  const Case cases[] = {
      {{0x31, 0x10, 0x00, 0x10, 0x00, 0x00}, true, {{4096, 16}}},
      {{0x31, 0x10, 0x00, 0x10, 0x00, 0x11, 0x08, 0xFF, 0x00}, true, {{4096, 16}, {4095, 8}}},
      {{0x31, 0x10, 0x00, 0x10, 0x00, 0x01, 0x04, 0x00}, true, {{4096, 16}, {-1, 4}}},
      {{0x31, 0x10, 0x00, 0x10, 0x00, 0x09}, false, {{4096, 16}}},          // L = 9
      {{0x91, 0x10, 0x00}, false, {}},                                       // O = 9
      {{0x31, 0x10, 0x00, 0x10, 0x00}, false, {{4096, 16}}},                 // no terminator
      {{0x31, 0x10, 0x00}, false, {}},                                       // offset cut off
      {{0x08, 1, 2, 3, 4, 5, 6, 7, 0x80, 0x00}, false, {}},                  // length above 2^63
      // an eight-byte negative offset, and an offset that wraps below zero
      {{0x11, 0x01, 0x10, 0x81, 0x01, 0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}, true,
       {{16, 1}, {0, 1}}},
      {{0x11, 0x01, 0x10, 0x11, 0x01, 0xE0, 0x00}, true, {{16, 1}, {-16, 1}}},
  };
  for (const Case& c : cases) {
    TPairList runs;
    // The last two arguments give the VCN range to cover. When decoding fails, the runs decoded
    // before the failure stay in the list, as the cases with false show.
    EXPECT_EQ(DecodeRunList(c.bytes.data(), c.bytes.data() + c.bytes.size(), runs, 0, 1000), c.ok)
        << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(RunsOf(runs), c.runs) << ::testing::PrintToString(c.bytes);
  }
}

TEST(DecodeRunList, StopsOnceTheVCNRangeIsCoveredButReadsPastHoles) {
  // (100, 4), sparse 4, (200, 4), then a stray run beyond the range
  const std::vector<uint8_t> b = {0x11, 0x04, 0x64, 0x01, 0x04, 0x11, 0x04, 0x64,
                                  0x11, 0x04, 0x10, 0x00};
  TPairList runs;
  // The run at 100 and the hole cover VCNs 0 to 7, yet the run after the hole (+100 gives 200) is
  // still decoded. The stray run at VCN 12 is not.
  EXPECT_TRUE(DecodeRunList(b.data(), b.data() + b.size(), runs, 0, 7));
  EXPECT_EQ(RunsOf(runs), (std::vector<std::pair<int64_t, int64_t>>{{100, 4}, {-1, 4}, {200, 4}}));
  TPairList few;
  // With a last VCN below the first, one run is decoded and the walk stops.
  EXPECT_TRUE(DecodeRunList(b.data(), b.data() + b.size(), few, 10, 5));  // range below 1: one
  EXPECT_EQ(few.PairCount(), 1);
}

TEST(DecodeRunList, RoundTripsTheEncoder) {
  const std::vector<std::pair<int64_t, int64_t>> want = {
      {5000000000LL, 70000}, {12, 1}, {-1, 300}, {0x7FFFFFFFFFLL, 2}, {3, 65536}};
  // The pairs need offsets of up to five bytes (5,000,000,000 and 0x7FFFFFFFFF), negative offsets
  // back to 12 and 3, a hole, and a three-byte length (65536).
  auto b = EncodeRuns(want);
  TPairList runs;
  ASSERT_TRUE(DecodeRunList(b.data(), b.data() + b.size(), runs, 0, INT64_MAX));
  EXPECT_EQ(RunsOf(runs), want);
}

// ---- ParseMFTRecord

constexpr int64_t T1 = 127224800000000000LL, T2 = T1 + 1, T3 = T1 + 2, T4 = T1 + 3;

TEST(ParseMFTRecord, FillsTheEntryFromAFileRecord) {
  // Flags 0 give a deleted record, numbered 41.
  RecordBuilder r(1024, 0 /* deleted */, 41);
  r.StandardInformation(T1, T2, T3, T4, 0x20);
  r.FileName(36, u"Report.Final.doc", nsWin32, 8192, 5000);
  r.NonResident(atData, {{4091, 2}, {-1, 1}, {4000, 3}}, 0, 24576, 20000);
  auto b = r.Finish();
  TFileEntry e;
  uint32_t size = 0;
  // The fifth argument receives the record's size. The last two arguments ask for the entry to be
  // filled and for fix-ups.
  ASSERT_TRUE(ParseMFTRecord(b.data(), b.size(), 512, size, e, true, true));
  EXPECT_EQ(size, 1024u);
  EXPECT_EQ(e.Kind, fkDeleted);
  EXPECT_EQ(e.RecordNumber, 41);
  EXPECT_EQ(e.Name, u"Report.Final.doc");
  EXPECT_EQ(e.Extension, u"doc");
  EXPECT_EQ(e.ParentId, 36);
  EXPECT_EQ(e.CreationTime, T1);
  EXPECT_EQ(e.WriteTime, T2);
  EXPECT_EQ(e.ChangeTime, T3);
  EXPECT_EQ(e.AccessTime, T4);
  EXPECT_EQ(e.Attributes, 0x20);
  EXPECT_FALSE(e.Resident);
  EXPECT_EQ(e.Size, 20000);           // the data's sizes replace the name's
  EXPECT_EQ(e.AllocatedSize, 24576);
  // The hole keeps its -1 start between the two runs.
  EXPECT_EQ(RunsOf(e.Runs), (std::vector<std::pair<int64_t, int64_t>>{{4091, 2}, {-1, 1}, {4000, 3}}));
  EXPECT_TRUE(e.Folder.empty());
}

// How the unnamed data is stored comes with its sizes: the attribute's flags, its compression
// unit and its initialised size (a negative one, which no volume writes, counts as none).
TEST(ParseMFTRecord, TakesHowTheDataIsStored) {
  struct TCase {
    const char* What;
    uint16_t Flags;
    uint8_t Unit;
    int64_t Initialised, ExpectedInitialised;
  };
  // A DataSparse attribute with an initialised size of 0 keeps the 0, while a negative size reads
  // as -1.
  const TCase cases[] = {
      {"plain", 0, 0, 20000, 20000},
      {"compressed", 0x0001, 4, 20000, 20000},
      {"written up to a point", 0, 0, 5000, 5000},
      {"never written", DataSparse, 0, 0, 0},
      {"encrypted", DataEncrypted, 0, 20000, 20000},
      {"negative initialised size", 0, 0, -2, -1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    RecordBuilder r(1024, 0, 41);
    r.FileName(36, u"a.txt", nsWin32, 8192, 5000);
    // Storage sets the flags, the compression unit and the initialised size on the attribute whose
    // offset NonResident returned.
    r.Storage(r.NonResident(atData, {{4091, 2}, {-1, 14}}, 0, 65536, 20000), c.Flags, c.Unit, c.Initialised);
    auto b = r.Finish();
    TFileEntry e;
    uint32_t size = 0;
    ASSERT_TRUE(ParseMFTRecord(b.data(), b.size(), 512, size, e, true, true));
    EXPECT_EQ(e.DataFlags, c.Flags);
    EXPECT_EQ(e.CompressionUnit, c.Unit);
    EXPECT_EQ(e.InitialisedSize, c.ExpectedInitialised);
  }
  // Resident data is stored as it is, whatever its flags say.
  RecordBuilder r(1024, 1, 0);
  const size_t at = r.Resident(atData, std::vector<uint8_t>(20, 'x'));
  // Byte 12 of the attribute header holds its flags. Setting the compressed flag here must not
  // reach DataFlags of resident data.
  r.Rec[at + 12] = 0x01;
  auto b = r.Finish();
  TFileEntry e;
  uint32_t size = 0;
  ASSERT_TRUE(ParseMFTRecord(b.data(), b.size(), 512, size, e, true, true));
  EXPECT_EQ(e.DataFlags, 0);
  EXPECT_EQ(e.InitialisedSize, -1);
}

// Only the piece of the data that starts at VCN 0 carries its sizes and how it is stored; a later
// piece in the same record (zeros there, as NTFS writes it) changes none of them, whichever
// comes first.
TEST(ParseMFTRecord, ALaterPieceOfTheDataKeepsTheSizes) {
  // Both orders are run, so a later piece that comes first cannot set the sizes either.
  for (const bool laterFirst : {false, true}) {
    SCOPED_TRACE(laterFirst);
    RecordBuilder r(1024, 0, 41);
    r.FileName(36, u"pieces.txt", nsWin32, 4096, 100);
    // This piece starts at VCN 16 and has zero sizes and no storage flags.
    const auto later = [&] { r.Storage(r.NonResident(atData, {{900, 3}, {-1, 13}}, 16, 0, 0), 0, 0, 0); };
    if (laterFirst) later();
    r.Storage(r.NonResident(atData, {{800, 3}, {-1, 13}}, 0, 2 * 65536, 100000), 0x0001, 4, 90000);
    if (!laterFirst) later();
    auto b = r.Finish();
    TFileEntry e;
    uint32_t size = 0;
    ASSERT_TRUE(ParseMFTRecord(b.data(), b.size(), 512, size, e, true, true));
    EXPECT_EQ(e.Size, 100000);
    EXPECT_EQ(e.AllocatedSize, 2 * 65536);
    EXPECT_TRUE(e.Compressed());
    EXPECT_EQ(e.CompressionUnit, 4);
    EXPECT_EQ(e.InitialisedSize, 90000);
    // Both pieces' runs are kept: two from each.
    EXPECT_EQ(e.Runs.PairCount(), 4);
  }
}

TEST(ParseMFTRecord, ResidentDataGivesSizeAndOffset) {
  RecordBuilder r(1024, 1, 0);
  size_t si = r.StandardInformation(T1, T2, T3, T4);
  // Standard information sits at 0x38 and is 96 bytes long, so the data attribute lands at 0x98.
  ASSERT_EQ(si + 96, 0x98u);
  size_t at = r.Resident(atData, std::vector<uint8_t>(20, 'x'));
  ASSERT_EQ(at, 0x98u);
  auto b = r.Finish();
  TFileEntry e;
  uint32_t size = 0;
  ASSERT_TRUE(ParseMFTRecord(b.data(), b.size(), 512, size, e, true, true));
  EXPECT_EQ(e.Kind, fkAllocated);
  EXPECT_TRUE(e.Resident);
  EXPECT_EQ(e.Size, 20);
  // 0x98 (152) plus the 24-byte resident header gives 176, where the value begins.
  EXPECT_EQ(e.ResidentOffset, 176);
  EXPECT_EQ(e.Runs.PairCount(), 0);
}

TEST(ParseMFTRecord, ChoosesTheName) {
  struct Case {
    std::vector<std::pair<std::u16string, uint8_t>> names;
    std::u16string want;
  };
  // Of Win32 and POSIX names, the last one wins. A DOS name gives way to a Win32 name in either
  // order and is used only when it is alone.
  const Case cases[] = {
      {{{u"first.txt", nsWin32}, {u"second.txt", nsPOSIX}}, u"second.txt"},  // the last one wins
      {{{u"Program Files", nsWin32}, {u"PROGRA~1", nsDOS}}, u"Program Files"},
      {{{u"PROGRA~1", nsDOS}, {u"Program Files", nsWin32}}, u"Program Files"},
      {{{u"ONLY.TXT", nsDOS}}, u"ONLY.TXT"},
      {{{u"BOTH.TXT", nsWin32AndDOS}}, u"BOTH.TXT"},
  };
  for (const Case& c : cases) {
    // Flags 3 mark the record as in use and as a directory, which also fills Folder.
    RecordBuilder r(1024, 3 /* in use, directory */, 0);
    r.StandardInformation(T1, T2, T3, T4);
    uint64_t parent = 100;
    for (auto& [name, ns] : c.names) r.FileName(parent++, name, ns);
    auto b = r.Finish();
    TFileEntry e;
    uint32_t size = 0;
    ASSERT_TRUE(ParseMFTRecord(b.data(), b.size(), 512, size, e, true, true));
    EXPECT_EQ(e.Name, c.want);
    EXPECT_EQ(e.Folder, c.want);  // a directory record names its folder
  }
}

TEST(ParseMFTRecord, NamedStreamsAndUnknownTypes) {
  // A resident file with a non-resident alternate stream stays resident and keeps its data.
  RecordBuilder r(1024, 1, 0);
  r.StandardInformation(T1, T2, T3, T4);
  r.FileName(5, u"a.txt");
  size_t data = r.Resident(atData, std::vector<uint8_t>(10, 'a'));
  // A named stream, here non-resident, does not change the unnamed data's residence, size or runs.
  r.NonResident(atData, {{900, 2}}, 0, 8192, 5000, u"ADS");
  auto b = r.Finish();
  TFileEntry e;
  uint32_t size = 0;
  ASSERT_TRUE(ParseMFTRecord(b.data(), b.size(), 512, size, e, true, true));
  EXPECT_TRUE(e.Resident);
  EXPECT_EQ(e.Size, 10);
  // The resident value starts 24 bytes into its attribute.
  EXPECT_EQ(e.ResidentOffset, static_cast<int32_t>(data + 24));
  EXPECT_EQ(e.Runs.PairCount(), 0);

  // An unknown type first: nothing counted. After a known one: the walk stops, still True.
  RecordBuilder u(1024, 1, 0);
  // With an unknown type first, nothing is counted and the parse fails.
  u.Resident(0x1234, {1, 2, 3});
  u.StandardInformation(T1, T2, T3, T4);
  auto ub = u.Finish();
  EXPECT_FALSE(ParseMFTRecord(ub.data(), ub.size(), 512, size, e, true, true));
  RecordBuilder k(1024, 1, 0);
  k.StandardInformation(T1, T2, T3, T4);
  k.Resident(0x1234, {1, 2, 3});
  // This name lies after the unknown type, where the walk has stopped, so it is never read.
  k.FileName(5, u"never.txt");
  auto kb = k.Finish();
  ASSERT_TRUE(ParseMFTRecord(kb.data(), kb.size(), 512, size, e, true, true));
  EXPECT_TRUE(e.Name.empty());
}

TEST(ParseMFTRecord, Accepts4096ByteRecords) {
  RecordBuilder r(4096, 1, 0);
  r.StandardInformation(T1, T2, T3, T4);
  r.FileName(5, u"big.bin");
  r.NonResident(atData, {{10, 1}}, 0, 4096, 100);
  auto b = r.Finish();
  TFileEntry e;
  uint32_t size = 0;
  ASSERT_TRUE(ParseMFTRecord(b.data(), b.size(), 512, size, e, true, true));
  EXPECT_EQ(size, 4096u);
  EXPECT_EQ(e.Name, u"big.bin");
}

TEST(ParseMFTRecord, WithoutFillEntryOnlyTheDataFieldsChange) {
  RecordBuilder r(1024, 1, 0);
  r.StandardInformation(T1, T2, T3, T4);
  r.FileName(5, u"x.bin");
  r.NonResident(atData, {{10, 2}}, 0, 8192, 7000);
  auto b = r.Finish();
  TFileEntry e;
  e.Name = u"keep";
  uint32_t size = 0;
  // Passing false as the sixth argument leaves the name as it was, while the size and runs still
  // change.
  ASSERT_TRUE(ParseMFTRecord(b.data(), b.size(), 512, size, e, false, true));
  EXPECT_EQ(e.Name, u"keep");
  EXPECT_EQ(e.Size, 7000);
  EXPECT_EQ(e.Runs.PairCount(), 1);
}

TEST(ParseMFTRecord, RefusesDamagedRecordsWithoutReadingPastThem) {
  RecordBuilder base(1024, 1, 0);
  const size_t si = base.StandardInformation(T1, T2, T3, T4);
  const size_t fn = base.FileName(5, u"a.txt");
  const size_t data = base.NonResident(atData, {{10, 2}}, 0, 8192, 7000);
  // Without fix-ups, so that each case below damages only its one field.
  const auto good = base.Finish(false);
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> change;
  };
  // The header offsets poked are: 20 for the first attribute and 28 for the record size. In an
  // attribute they are +4 length, +8 non-resident flag, +9 name length, +16 value length, +20
  // value offset and +32 run list offset.
  const Case cases[] = {
      {"first attribute 0", [](auto& r) { Put16(r, 20, 0); }},
      {"first attribute at the end", [](auto& r) { Put16(r, 20, 1010); }},
      {"attribute length 8", [&](auto& r) { Put32(r, si + 4, 8); }},
      {"attribute length past the record", [&](auto& r) { Put32(r, fn + 4, 0x7FFFFFF0); }},
      {"attribute length 4 GiB - 8", [&](auto& r) { Put32(r, fn + 4, 0xFFFFFFF8); }},
      {"name past the record", [&](auto& r) { r[si + 9] = 255; Put32(r, 28, 512); }},
      {"value past the record", [&](auto& r) { Put32(r, fn + 16, 5000); }},
      {"value offset past the record", [&](auto& r) { Put16(r, fn + 20, 0xFFF0); }},
      {"non-resident file name", [&](auto& r) { r[fn + 8] = 1; }},
      {"run list offset past the attribute", [&](auto& r) { Put16(r, data + 32, 0x4000); }},
      {"no known attribute", [&](auto& r) { Put32(r, si, 0xFFFFFFFF); }},
  };
  for (const Case& c : cases) {
    auto b = good;
    c.change(b);
    TFileEntry e;
    uint32_t size = 0;
    EXPECT_FALSE(ParseMFTRecord(b.data(), b.size(), 512, size, e, true, false)) << c.what;
  }
  // Fix-ups asked for: a record size other than 1,024 or 4,096, or a bad array, fails.
  auto b = good;
  // With fix-ups asked for, a record size of 2048 at offset 28 is refused.
  Put32(b, 28, 2048);
  TFileEntry e;
  uint32_t size = 0;
  EXPECT_FALSE(ParseMFTRecord(b.data(), b.size(), 512, size, e, true, true));
  b = good;
  // A count of 7 does not fit a 1024-byte record's three entries.
  Put16(b, 6, 7);
  EXPECT_FALSE(ParseMFTRecord(b.data(), b.size(), 512, size, e, true, true));
}

TEST(ParseMFTRecord, ARunListWithoutTerminatorKeepsWhatItDecoded) {
  RecordBuilder r(1024, 1, 0);
  r.StandardInformation(T1, T2, T3, T4);
  r.FileName(5, u"a.txt");
  const size_t data = r.NonResident(atData, {{10, 2}, {20, 2}}, 0, 16384, 16000);
  auto b = r.Finish(false);
  // fill the rest of the attribute with run headers that never end
  const uint32_t len = GetLE32(b.data() + data + 4);
  const uint16_t off = GetLE16(b.data() + data + 32);
  // The two runs take six bytes (11 02 0A, then 11 02 0A for +10 gives 20). Every byte from the
  // terminator's place to the attribute's end becomes 0x11.
  for (size_t i = data + off + 6; i < data + len; ++i) b[i] = 0x11;
  // A last VCN far past the two runs: the decoder reads on into the headers without end.
  for (int i = 0; i < 8; ++i) b[data + 24 + i] = i == 0 ? 0xE8 : i == 1 ? 0x03 : 0;
  TFileEntry e;
  uint32_t size = 0;
  EXPECT_TRUE(ParseMFTRecord(b.data(), b.size(), 512, size, e, true, false));
  // The decoder meets the end of the attribute without a terminator; the two runs it
  // decoded before that are kept, with the sizes of the record.
  ASSERT_EQ(e.Runs.PairCount(), 2);
  EXPECT_EQ(e.Runs.GetStart(0), 10);
  EXPECT_EQ(e.Runs.GetStart(1), 20);
  EXPECT_EQ(e.Size, 16000);
  TPairList direct;
  // The direct decode reports failure yet keeps the same two pairs that ParseMFTRecord kept while
  // still succeeding.
  EXPECT_FALSE(DecodeRunList(b.data() + data + off, b.data() + data + len, direct, 0, 1000));
  EXPECT_EQ(direct.PairCount(), 2);
}

TEST(ParseMFTRecord, AShortBufferBoundsTheWalk) {
  RecordBuilder r(1024, 1, 0);
  r.StandardInformation(T1, T2, T3, T4);
  r.FileName(5, u"long-enough-name.txt");
  auto b = r.Finish(false);
  TFileEntry e;
  uint32_t size = 0;
  // 200 bytes end inside the file name attribute, and 20 bytes end before the first attribute's
  // offset field is complete.
  std::vector<uint8_t> cut(b.begin(), b.begin() + 200);  // past SI, into the name
  EXPECT_FALSE(ParseMFTRecord(cut.data(), cut.size(), 512, size, e, true, false));
  std::vector<uint8_t> tiny(b.begin(), b.begin() + 20);
  EXPECT_FALSE(ParseMFTRecord(tiny.data(), tiny.size(), 512, size, e, true, false));
}

TEST(NameExtension, TakesTheLastDotAfterTheLastSeparator) {
  EXPECT_EQ(NameExtension(u"report.doc"), u"doc");
  EXPECT_EQ(NameExtension(u"a.b.JPG"), u"JPG");
  // A colon ends the extension's search as a separator does.
  EXPECT_EQ(NameExtension(u"mult1.dat:ADS"), u"");
  EXPECT_EQ(NameExtension(u"noext"), u"");
  EXPECT_EQ(NameExtension(u"\u8868.txt"), u"txt");  // double-byte name in the code page
}

// A plain ASCII name gives the extension that the same name behind a double-byte character
// gives through the code page.
TEST(NameExtension, PlainNamesAsThroughTheCodePage) {
  // Each name is paired with itself behind a double-byte character, which must not change what is
  // found after the last dot.
  for (const std::u16string name : {u"report.doc", u"a.b.JPG", u"x.tar.gz", u".hidden", u"trailing.",
                                    u"dir.d\\file", u"dir\\file.txt", u"c:x", u"mult1.dat:ADS", u"a:b.c", u"", u"."}) {
    SCOPED_TRACE(std::string(name.begin(), name.end()));
    EXPECT_EQ(NameExtension(name), NameExtension(u"\u8868" + name));
  }
}

// A $FILE_NAME value read in place: its fields, the name cut to the value, and what a value too
// short for its fixed part lacks read as 0; a value read into an earlier one's room leaves
// nothing of it behind.
TEST(ReadFileNameValue, ReadsInPlaceWithinTheValue) {
  // The layout is parent reference at 0, allocated size at 40, real size at 48, name length at 64,
  // name space at 65 and the name from 66.
  std::vector<uint8_t> v(66 + 2 * 5, 0);
  Put64(v, 0, 0x0007000000001234ull);  // sequence number 7, record 0x1234
  Put64(v, 40, 8192);
  Put64(v, 48, 5000);
  v[64] = 5;
  v[65] = nsWin32;
  for (int i = 0; i < 5; ++i) Put16(v, 66 + 2 * i, static_cast<uint16_t>(u"a.txt"[i]));
  // Sixteen bytes of 0xEE come before the value, so a read outside it would show in the fields.
  std::vector<uint8_t> rec(16, 0xEE);  // the value lies at 16 in its record
  rec.insert(rec.end(), v.begin(), v.end());
  struct TCase {
    size_t Length;
    std::u16string Name;
    int64_t RealSize;
    uint8_t NameSpace;
  };
  // At length 73 the name's fourth character is only half there, so three are kept. At length 50
  // only two bytes of the real size lie inside the value.
  const TCase cases[] = {
      {v.size(), u"a.txt", 5000, nsWin32},
      {66 + 2 * 3 + 1, u"a.t", 5000, nsWin32},  // the name cut to the characters the value holds
      {66, u"", 5000, nsWin32},
      {50, u"", 5000 & 0xFFFF, 0},  // the real size's two first bytes, then zeros
      {8, u"", 0, 0},
      {0, u"", 0, 0},
  };
  // Reused for every case, starting with a longer name, so a shorter read must replace the whole
  // name.
  TFileNameValue into;
  into.Name = u"a much longer earlier name";
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Length);
    const TFileNameValue f = ReadFileNameValue(rec.data(), 16, c.Length);
    EXPECT_EQ(f.ParentId, c.Length >= 8 ? 0x1234 : 0);
    EXPECT_EQ(f.AllocatedSize, c.Length >= 48 ? 8192 : 0);
    EXPECT_EQ(f.RealSize, c.RealSize);
    EXPECT_EQ(f.NameSpace, c.NameSpace);
    EXPECT_EQ(f.Name, c.Name);
    ReadFileNameValue(rec.data(), 16, c.Length, into);
    EXPECT_EQ(into.Name, c.Name);
    EXPECT_EQ(into.RealSize, c.RealSize);
  }
}

}  // namespace
