// The dBase/FoxPro driver: tables from python3-dbf (2026), shapelib (1995) and LibreOffice
// (2021) sized exactly and previewed; any year byte accepted; sizes in 64 bits; crafted
// headers (a million descriptors, fields longer than the record) refused before the grid gets
// a column.
#include <gtest/gtest.h>

#include <cstring>

#include "dbsamples.h"
#include "recognition/databases/dbf.h"

namespace {

struct TField {
  const char* Name;
  char Type;
  uint8_t Length;
};

// A table: the 32-byte header, the descriptors, the 0D end mark, the records and 1A.
std::vector<uint8_t> Table(uint8_t Version, uint8_t Year, const std::vector<TField>& Fields,
                           const std::vector<std::string>& Records, bool EofMark = true) {
  uint16_t recordBytes = 1;
  for (const TField& f : Fields) recordBytes = static_cast<uint16_t>(recordBytes + f.Length);
  const uint16_t headerBytes = static_cast<uint16_t>(32 + 32 * Fields.size() + 1);
  std::vector<uint8_t> b(headerBytes, 0);
  b[0] = Version;
  b[1] = Year;
  b[2] = 6;
  b[3] = 15;
  PutLE32(b, 4, static_cast<uint32_t>(Records.size()));
  PutLE16(b, 8, headerBytes);
  PutLE16(b, 10, recordBytes);
  for (size_t i = 0; i < Fields.size(); ++i) {
    std::memcpy(&b[32 + 32 * i], Fields[i].Name, std::strlen(Fields[i].Name));
    b[32 + 32 * i + 11] = static_cast<uint8_t>(Fields[i].Type);
    b[32 + 32 * i + 16] = Fields[i].Length;
  }
  b[headerBytes - 1] = 0x0D;
  for (const std::string& r : Records) {
    EXPECT_EQ(r.size(), recordBytes);
    b.insert(b.end(), r.begin(), r.end());
  }
  if (EofMark) b.push_back(0x1A);
  return b;
}

std::string Le32(int32_t V) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(static_cast<uint32_t>(V) >> (8 * i));
  return s;
}

TEST(DBFDriver, Identity) {
  TDBFDriver d;
  EXPECT_EQ(d.Info.Name, "DBase Driver");
  EXPECT_EQ(d.Info.ShortName, "DBase-FoxPro");
  EXPECT_EQ(d.Info.Description, "DBase-FoxPro Database file");
  EXPECT_EQ(d.Info.ExtensionList, "dbf;scx;dbc");
  EXPECT_EQ(d.Info.PreviewKind, pkDriverGrid);
  EXPECT_EQ(d.Info.MaxSize, 41943040);
  EXPECT_EQ(d.Info.ImageIndex, 68);
  EXPECT_EQ(d.Category, dcDatabases);
  EXPECT_FALSE(d.SkipFound);
}

TEST(DBFDriver, WrittenTables) {
  struct Case {
    const char* file;
    int64_t size;
    const char* version;
    const char* date;
    const char* records;
    const char* recordSize;
    const char* fields;
  } cases[] = {
      {"db3.dbf", 409, "dBaseIV", "14/03/2026", "5", "43", "5"},
      {"fox.dbf", 763, "FoxPro", "14/03/2026", "5", "55", "6"},
      {"vfp.dbf", 629, "Visual FoxPro", "14/03/2026", "5", "41", "4"},
      {"shapelib.dbf", 256, "dBaseIV", "26/07/1995", "3", "42", "3"},
      {"biblio.dbf", 75798, "dBaseIII", "26/07/2021", "20", "3737", "32"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TDriverRun<TDBFDriver> r(DbSample(c.file));
    ASSERT_TRUE(r.Identify());
    ASSERT_TRUE(r.Analyse());
    EXPECT_EQ(r.Driver.FoundSize, c.size);
    EXPECT_EQ(r.Size(), c.size);
    EXPECT_EQ(r.Detail("Version"), c.version);
    EXPECT_EQ(r.Detail("Date"), c.date);
    EXPECT_EQ(r.Detail("Number Records"), c.records);
    EXPECT_EQ(r.Detail("Record Size"), c.recordSize);
    EXPECT_EQ(r.Detail("Number fields"), c.fields);
    EXPECT_EQ(r.Detail("Filesize"), std::to_string(c.size));
    EXPECT_EQ(r.Detail("Encryption"), "");
  }
}

// Writers store the year less 1900 (126) or its last two digits (26): every year byte is taken,
// and bytes below 80 count from 2000.
TEST(DBFDriver, AnyYearByteIsTaken) {
  struct Case {
    uint8_t year;
    const char* date;
  } cases[] = {{0, "15/06/2000"}, {5, "15/06/2005"}, {11, "15/06/2011"}, {26, "15/06/2026"},
               {79, "15/06/2079"}, {80, "15/06/1980"}, {99, "15/06/1999"}, {110, "15/06/2010"},
               {126, "15/06/2026"}, {255, "15/06/2155"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.year));
    TDriverRun<TDBFDriver> r(Table(3, c.year, {{"A", 'C', 3}}, {" abc"}));
    ASSERT_TRUE(r.Identify());
    ASSERT_TRUE(r.Analyse());
    EXPECT_EQ(r.Detail("Date"), c.date);
  }
}

TEST(DBFDriver, HeaderTest) {
  struct Case {
    const char* what;
    size_t at;
    uint8_t value;
    bool identified;
  } cases[] = {
      {"month 0", 2, 0, false},        {"month 13", 2, 13, false},   {"day 0", 3, 0, false},
      {"day 32", 3, 32, false},        {"word at 12", 12, 1, false}, {"transaction 2", 14, 2, false},
      {"encryption 2", 15, 2, false},  {"word at 30", 31, 1, false}, {"no records", 4, 0, false},
      {"transaction 1", 14, 1, true},  {"encrypted", 15, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> b = Table(3, 120, {{"A", 'C', 3}}, {" abc"});
    b[c.at] = c.value;
    TDriverRun<TDBFDriver> r(b);
    EXPECT_EQ(r.Identify(), c.identified);
    EXPECT_EQ(r.Driver.MayMatch(b.data(), 32), c.identified);
  }
  std::vector<uint8_t> b = Table(3, 120, {{"A", 'C', 3}}, {" abc"});
  b[15] = 1;
  TDriverRun<TDBFDriver> r(b);
  ASSERT_TRUE(r.Analyse());
  EXPECT_EQ(r.Detail("Encryption"), "Yes");
}

// Record size x record count must stay below 40 MiB; the product is taken in 64 bits, so a
// large count does not wrap round to a small, accepted size.
TEST(DBFDriver, TableSizeIn64Bits) {
  std::vector<uint8_t> b = Table(3, 120, {{"A", 'C', 3}}, {" abc"});
  struct Case {
    uint16_t recordBytes;
    uint32_t records;
    bool identified;
  } cases[] = {{4, 41943040 / 4 - 1, true},
               {4, 41943040 / 4, false},
               {256, 0x01000000, false},  // 2^32: zero in 32 bits
               {65535, 0xFFFFFFFF, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.records);
    PutLE16(b, 10, c.recordBytes);
    PutLE32(b, 4, c.records);
    TDriverRun<TDBFDriver> r(b);
    EXPECT_EQ(r.Identify(), c.identified);
  }
  // Analysed without the header test, the size is the whole 64-bit product.
  TDriverRun<TDBFDriver> r(b);
  ASSERT_TRUE(r.Analyse());
  EXPECT_EQ(r.Driver.FoundSize, int64_t{65535} * 0xFFFFFFFF + b[8] + 256 * b[9]);
}

TEST(DBFDriver, SizeWithAndWithoutEndMark) {
  const std::string rec(50, ' ');
  const std::vector<TField> fields = {{"A", 'C', 20}, {"B", 'C', 29}};
  TDriverRun<TDBFDriver> marked(Table(3, 120, fields, {rec, rec, rec}));
  ASSERT_TRUE(marked.Analyse());
  EXPECT_EQ(marked.Driver.FoundSize, 248);  // 97-byte header, 3 x 50, the 1A mark
  TDriverRun<TDBFDriver> bare(Table(3, 120, fields, {rec, rec, rec}, false));
  ASSERT_TRUE(bare.Analyse());
  EXPECT_EQ(bare.Driver.FoundSize, 247);
}

TEST(DBFDriver, AnalyseRefusals) {
  // No kind for the version byte.
  std::vector<uint8_t> b = Table(0x31, 120, {{"A", 'C', 3}}, {" abc"});
  TDriverRun<TDBFDriver> kindless(b);
  EXPECT_FALSE(kindless.Analyse());
  EXPECT_EQ(kindless.Detail("Version"), "");
  // No descriptor, or a record shorter than the field count.
  b = Table(3, 120, {{"A", 'C', 3}}, {" abc"});
  b[32] = 0x0D;
  TDriverRun<TDBFDriver> none(b);
  EXPECT_FALSE(none.Analyse());
  b = Table(3, 120, {{"A", 'C', 0}, {"B", 'C', 0}}, {" "});
  TDriverRun<TDBFDriver> shortRecord(b);
  EXPECT_FALSE(shortRecord.Analyse());
  // 31 February does not exist: the analysis fails.
  b = Table(3, 120, {{"A", 'C', 3}}, {" abc"});
  b[2] = 2;
  b[3] = 31;
  TDriverRun<TDBFDriver> badDate(b);
  EXPECT_FALSE(badDate.Analyse());
  b[3] = 29;
  b[1] = 124;  // 2024 is a leap year
  TDriverRun<TDBFDriver> leap(b);
  EXPECT_TRUE(leap.Analyse());
}

// ---- the table preview

TEST(DBFDriver, PreviewOfWrittenTables) {
  TDriverRun<TDBFDriver> r(DbSample("db3.dbf"));
  TTestGrid g;
  ASSERT_TRUE(r.Driver.FillPreview(&g));
  EXPECT_EQ(g.Cols, 6);
  EXPECT_EQ(g.Rows, 6);
  EXPECT_EQ(g.FixedCols, 1);
  EXPECT_EQ(g.FixedRows, 1);
  EXPECT_EQ(g.Widths[0], 50);
  EXPECT_EQ(g.Cell(0, 0), "Record #");
  EXPECT_EQ(g.Cell(1, 0), "NAME");
  EXPECT_EQ(g.Cell(5, 0), "PAID");
  EXPECT_EQ(g.Cell(0, 1), "1");
  EXPECT_EQ(g.Cell(1, 1), "Aoki Haruto         ");
  EXPECT_EQ(g.Cell(2, 1), "    3");
  EXPECT_EQ(g.Cell(4, 1), "01-04-1990");
  EXPECT_EQ(g.Cell(5, 1), "T");
  EXPECT_EQ(g.Cell(0, 2), "2-Deleted");
  EXPECT_EQ(g.Cell(1, 2), "Brown Emily         ");
  EXPECT_EQ(g.Cell(0, 5), "5");
  EXPECT_EQ(g.Cell(4, 5), "31-01-2010");

  // Visual FoxPro: integers in decimal, a double field of an unshown type as "*****".
  TDriverRun<TDBFDriver> v(DbSample("vfp.dbf"));
  TTestGrid vg;
  ASSERT_TRUE(v.Driver.FillPreview(&vg));
  EXPECT_EQ(vg.Cols, 5);
  EXPECT_EQ(vg.LabelledRows(), 5);
  EXPECT_EQ(vg.Cell(2, 1), "3");
  EXPECT_EQ(vg.Cell(2, 5), "45");
  EXPECT_EQ(vg.Cell(3, 1), "*****");
  EXPECT_EQ(vg.Cell(4, 4), "07-07-1977");

  // LibreOffice's table of 2021: 32 columns, memo fields as "*****".
  TDriverRun<TDBFDriver> b(DbSample("biblio.dbf"));
  TTestGrid bg;
  ASSERT_TRUE(b.Driver.FillPreview(&bg));
  EXPECT_EQ(bg.Cols, 33);
  EXPECT_EQ(bg.Rows, 21);
  EXPECT_EQ(bg.LabelledRows(), 20);
  EXPECT_EQ(bg.Cell(1, 0), "Identifier");
  EXPECT_EQ(bg.Cell(1, 1).substr(0, 5), "ARJ00");
  EXPECT_EQ(bg.Cell(4, 1), "*****");
}

TEST(DBFDriver, PreviewOfNumberTypes) {
  std::string rec = " ";
  rec += std::string("\xFE\xFF", 2);  // -2
  rec += Le32(-123456);
  rec += Le32(7);
  double d = 2.5e-7;
  rec += std::string(reinterpret_cast<const char*>(&d), 8);
  std::string rec2 = " " + std::string(2, '\0') + Le32(0) + Le32(0);
  d = 1234.5;
  rec2 += std::string(reinterpret_cast<const char*>(&d), 8);
  TDriverRun<TDBFDriver> r(
      Table(4, 120, {{"S", '2', 2}, {"L", '4', 4}, {"I", 'I', 4}, {"D", '8', 8}}, {rec, rec2}));
  TTestGrid g;
  ASSERT_TRUE(r.Driver.FillPreview(&g));
  EXPECT_EQ(g.Cell(1, 1), "-2");
  EXPECT_EQ(g.Cell(2, 1), "-123456");
  EXPECT_EQ(g.Cell(3, 1), "7");
  EXPECT_EQ(g.Cell(4, 1), "2.5E-7");
  EXPECT_EQ(g.Cell(4, 2), "1234.5");
}

TEST(DBFDriver, PreviewRows) {
  const std::vector<TField> fields = {{"N", 'N', 4}};
  // 2,500 records: 1,000 rows.
  std::vector<std::string> many(2500, " 1234");
  TDriverRun<TDBFDriver> big(Table(3, 120, fields, many));
  TTestGrid g;
  ASSERT_TRUE(big.Driver.FillPreview(&g));
  EXPECT_EQ(g.Rows, 1001);
  EXPECT_EQ(g.LabelledRows(), 1000);
  EXPECT_EQ(g.Cell(0, 1000), "1000");

  // A record that starts with neither a space nor "*" ends the rows with "?".
  TDriverRun<TDBFDriver> odd(Table(3, 120, fields, {" 0001", "X0002", " 0003"}));
  TTestGrid og;
  ASSERT_TRUE(odd.Driver.FillPreview(&og));
  EXPECT_EQ(og.Cell(0, 2), "?");
  EXPECT_EQ(og.Cell(1, 2), "<unset>");
  EXPECT_EQ(og.Cell(0, 3), "<unset>");

  // One record shows its row; a fixed-size type whose length differs ends the rows after one.
  TDriverRun<TDBFDriver> one(Table(3, 120, fields, {" 0042"}));
  TTestGrid onegrid;
  ASSERT_TRUE(one.Driver.FillPreview(&onegrid));
  EXPECT_EQ(onegrid.Cell(1, 1), "0042");
  TDriverRun<TDBFDriver> skew(Table(4, 120, {{"I", 'I', 5}}, {std::string(" \1\0\0\0\0", 6), std::string(" \2\0\0\0\0", 6)}));
  TTestGrid sg;
  ASSERT_TRUE(skew.Driver.FillPreview(&sg));
  EXPECT_EQ(sg.Cell(1, 1), "1");
  EXPECT_EQ(sg.LabelledRows(), 1);

  // A stream cut inside the records: the rows end at the short read.
  std::vector<uint8_t> cut = Table(3, 120, fields, many);
  cut.resize(cut.size() - 2500 * 5 + 3 * 5 + 2);
  TDriverRun<TDBFDriver> cutRun(cut);
  TTestGrid cg;
  ASSERT_TRUE(cutRun.Driver.FillPreview(&cg));
  EXPECT_EQ(cg.Cell(1, 3), "1234");
  EXPECT_EQ(cg.LabelledRows(), 4);
}

TEST(DBFDriver, PreviewOfDatabaseContainer) {
  std::vector<uint8_t> b =
      Table(0x30, 120, {{"OBJECTNAME", 'C', 6}, {"OBJECTID", 'I', 4}, {"PROPERTY", 'M', 4}},
            {std::string(" parent\1\0\0\0abcd", 15)});
  b[28] = 7;
  TDriverRun<TDBFDriver> r(b);
  TTestGrid g;
  ASSERT_TRUE(r.Driver.FillPreview(&g));
  EXPECT_EQ(g.Cell(1, 1), "parent");
  EXPECT_EQ(g.Cell(2, 1), "-");
  EXPECT_EQ(g.Cell(3, 1), "-");
  b[28] = 1;  // a plain table: the integer is shown
  TDriverRun<TDBFDriver> plain(b);
  TTestGrid pg;
  ASSERT_TRUE(plain.Driver.FillPreview(&pg));
  EXPECT_EQ(pg.Cell(2, 1), "1");
}

// A crafted header whose descriptors go on for megabytes (no 0D) or whose fields are longer
// than the record: refused before a column is added, after a bounded read.
TEST(DBFDriver, PreviewRefusesCraftedDescriptors) {
  // 32 MiB of descriptors: over a million of them without an end mark.
  std::vector<uint8_t> b(32 + 32 * 1048576 + 64, 0);
  b[0] = 3;
  b[1] = 120;
  b[2] = 1;
  b[3] = 1;
  PutLE32(b, 4, 1);
  PutLE16(b, 8, 0xFFFF);
  PutLE16(b, 10, 0xFFFF);
  for (size_t p = 32; p + 32 <= b.size(); p += 32) {
    b[p] = 'F';
    b[p + 11] = 'C';
    b[p + 16] = 1;
  }
  TDriverRun<TDBFDriver> r(b);
  TTestGrid g;
  EXPECT_FALSE(r.Driver.FillPreview(&g));
  EXPECT_EQ(g.Cols, 0);
  EXPECT_FALSE(r.Analyse());

  // Fields that do not fit in the record behind the deletion flag.
  std::vector<uint8_t> t = Table(3, 120, {{"A", 'C', 10}, {"B", 'C', 10}}, {std::string(21, ' ')});
  PutLE16(t, 10, 12);
  TDriverRun<TDBFDriver> longFields(t);
  TTestGrid lg;
  EXPECT_FALSE(longFields.Driver.FillPreview(&lg));
  EXPECT_EQ(lg.Cols, 0);

  // Not a grid.
  TDriverRun<TDBFDriver> db3(DbSample("db3.dbf"));
  struct TOther : TPreviewControl {} other;
  EXPECT_FALSE(db3.Driver.FillPreview(&other));
}

}  // namespace
