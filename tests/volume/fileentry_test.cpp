// The found-file record and its details.
#include "volume/fileentry.h"

#include <gtest/gtest.h>

namespace {

// A list-view sink that only records its calls. Tests can then see whether FillListView cleared
// the view and which caption and sub-item pairs it added, in order.
class TRecordingView : public TListViewSink {
public:
  void Clear() override {
    Items.clear();
    ++Clears;
  }
  void AddItem(const std::string& Caption, const std::string& SubItem) override { Items.push_back({Caption, SubItem}); }
  std::vector<std::pair<std::string, std::string>> Items;
  // Counts Clear calls. Zero means FillListView left the view exactly as it found it.
  int Clears = 0;
};

}  // namespace

// Reset is checked on an entry whose fields were all moved off their defaults. Each field must
// come back to the value asserted below, and a newly built entry must already start at the same
// start position and recoverability.
TEST(FileEntry, ResetGivesTheDocumentedValues) {
  TFileEntry e;
  e.Name = u"x";
  e.StartPosition = 7;
  e.Recoverability = 3;
  e.ImageIndex = 1;
  e.ExtensionMatches = false;
  e.Runs.Add(1, 1);
  e.Information.AddString("a", "b");
  e.Reset();
  EXPECT_EQ(e.FileSystem, nullptr);
  EXPECT_TRUE(e.Name.empty());
  EXPECT_EQ(e.StartPosition, -1);
  EXPECT_EQ(e.Recoverability, 255);
  EXPECT_EQ(e.ImageIndex, 37);
  EXPECT_TRUE(e.ExtensionMatches);
  EXPECT_EQ(e.Kind, 0);
  EXPECT_FALSE(e.SectorUnits);
  EXPECT_EQ(e.DataFlags, 0);
  EXPECT_EQ(e.CompressionUnit, 0);
  EXPECT_EQ(e.InitialisedSize, -1);  // all of the data reads
  EXPECT_EQ(e.Runs.PairCount(), 0);
  EXPECT_EQ(e.Information.Count(), 0);
  TFileEntry fresh;
  EXPECT_EQ(fresh.StartPosition, -1);
  EXPECT_EQ(fresh.Recoverability, 255);
}

// An entry with no runs gives 0. With runs of 8, a sparse 4 and 2, the two runs on disk hold 10
// clusters, so 40960 / 10 = 4096. The sparse run adds nothing here because DataFlags is 0.
TEST(FileEntry, EstimateClusterSize) {
  TFileEntry e;
  EXPECT_EQ(e.EstimateClusterSize(), 0);  // no runs
  e.AllocatedSize = 40960;
  e.Runs.Add(100, 8);
  e.Runs.Add(-1, 4);
  e.Runs.Add(300, 2);
  EXPECT_EQ(e.EstimateClusterSize(), 4096);
  // A resident entry's data has no clusters, so the estimate is 0 whatever the runs hold.
  e.Resident = true;
  EXPECT_EQ(e.EstimateClusterSize(), 0);
  e.Resident = false;
  // Not cut to 32 bits.
  e.Runs.Clear();
  e.Runs.Add(5, 1);
  // With one cluster the estimate equals the allocated size, so 5 << 32 must come back whole.
  e.AllocatedSize = int64_t(5) << 32;
  EXPECT_EQ(e.EstimateClusterSize(), int64_t(5) << 32);
  e.Runs.Clear();
  e.Runs.Add(-1, 4);
  EXPECT_EQ(e.EstimateClusterSize(), 0);  // only sparse runs
}

// The allocated size of compressed or sparse NTFS data covers its holes: a compressed file of
// one unit of 16 clusters, 4 of them on the disk, has 65,536 bytes allocated with 4 KiB clusters.
TEST(FileEntry, EstimateClusterSizeCountsTheHolesOfCompressedAndSparseData) {
  struct TCase {
    uint16_t Flags;
    int64_t Expected;
  };
  // The runs hold 4 clusters on disk and 12 as a hole, 16 in all. Plain and encrypted data count
  // only the 4, giving 65536 / 4 = 16384. Compressed and sparse data count all 16, giving 65536 /
  // 16 = 4096.
  for (const TCase& c : {TCase{0, 16384}, TCase{DataCompressionMask & 1, 4096}, TCase{DataSparse, 4096},
                         TCase{DataEncrypted, 16384}}) {
    SCOPED_TRACE(c.Flags);
    TFileEntry e;
    e.DataFlags = c.Flags;
    e.AllocatedSize = 65536;
    e.Runs.Add(700, 4);
    e.Runs.Add(-1, 12);
    EXPECT_EQ(e.EstimateClusterSize(), c.Expected);
  }
}

// Compressed is true for any value in the compression bits. The sparse bit alone does not make
// data compressed. Encrypted holds even when the sparse bit is also set.
TEST(FileEntry, CompressedAndEncryptedAreTheAttributeFlags) {
  TFileEntry e;
  EXPECT_FALSE(e.Compressed());
  EXPECT_FALSE(e.Encrypted());
  e.DataFlags = 0x0001;
  EXPECT_TRUE(e.Compressed());
  e.DataFlags = 0x0002;  // any compression method counts
  EXPECT_TRUE(e.Compressed());
  e.DataFlags = DataSparse;
  EXPECT_FALSE(e.Compressed());
  e.DataFlags = DataEncrypted | DataSparse;
  EXPECT_TRUE(e.Encrypted());
}

// After Assign, the target holds every field of the source. Its own earlier run and detail are
// replaced, not merged. Its runs are a separate list, so later edits to the source leave them
// alone.
TEST(FileEntry, AssignCopiesEverythingAndOwnsItsLists) {
  TFileEntry a;
  a.Name = u"写真.jpg";
  a.Folder = u"C:\\Docs";
  a.Extension = u"jpg";
  a.ParentId = 42;
  a.DriverIndex = 3;
  a.SubDriverIndex = 2;
  a.Kind = 4;
  a.Size = int64_t(1) << 35;
  a.WriteTime = 123;
  a.BaseRecord = 9;
  a.SectorUnits = true;
  a.DataFlags = 0x0001;
  a.CompressionUnit = 4;
  a.InitialisedSize = 5000;
  a.Runs.Add(10, 2);
  a.Information.AddString("Width", "640");
  a.Information.Contents.push_back("a.txt\t12");
  TFileEntry b;
  b.Runs.Add(99, 99);
  b.Information.AddString("Old", "x");
  b.Assign(a);
  EXPECT_EQ(b.Name, a.Name);
  EXPECT_EQ(b.Folder, a.Folder);
  EXPECT_EQ(b.ParentId, 42);
  EXPECT_EQ(b.DriverIndex, 3);
  EXPECT_EQ(b.SubDriverIndex, 2);
  EXPECT_EQ(b.Kind, 4);
  EXPECT_EQ(b.Size, int64_t(1) << 35);
  EXPECT_EQ(b.WriteTime, 123);
  EXPECT_EQ(b.BaseRecord, 9);
  EXPECT_TRUE(b.SectorUnits);
  EXPECT_EQ(b.DataFlags, 0x0001);
  EXPECT_EQ(b.CompressionUnit, 4);
  EXPECT_EQ(b.InitialisedSize, 5000);
  ASSERT_EQ(b.Runs.PairCount(), 1);
  EXPECT_EQ(b.Runs.GetStart(0), 10);
  EXPECT_EQ(b.Information.Count(), 1);
  // The detail "Old" that b held before Assign is gone. ValueOf gives an empty string for a name
  // it does not hold.
  EXPECT_EQ(b.Information.ValueOf("Old"), "");
  EXPECT_EQ(b.Information.Contents, a.Information.Contents);
  a.Runs.SetStart(0, 77);  // a copy, not shared
  EXPECT_EQ(b.Runs.GetStart(0), 10);
  // From an entry without runs the copy ends without runs.
  TFileEntry none;
  // Assigning from an entry with no runs and no details empties both lists of the target.
  b.Assign(none);
  EXPECT_EQ(b.Runs.PairCount(), 0);
  EXPECT_EQ(b.Information.Count(), 0);
}

// A folder path is a node of a tree: the path of a folder inside another is a piece after the
// other's node, read as the whole text; records copy the node, not the text; a chain of a
// hundred thousand folders is let go of without running out of stack.
TEST(SharedPath, PiecesAfterTheirParentsReadAsOneText) {
  const TSharedPath drive(u"C:");
  // The third argument is the length of the piece, 5 for "\\Docs" and 4 for "\\Old". The full text
  // is 2 + 5 + 4 = 11, and Weight is 9, the 5 + 4 of the two added pieces.
  const TSharedPath docs = TSharedPath::Then(drive, u"\\Docs", 5);
  const TSharedPath old = TSharedPath::Then(docs, u"\\Old", 4);
  EXPECT_EQ(old.str(), u"C:\\Docs\\Old");
  EXPECT_EQ(old.size(), 11u);
  EXPECT_EQ(old.Weight(), 9u);
  EXPECT_EQ(docs.str(), u"C:\\Docs");
  EXPECT_TRUE(old == u"C:\\Docs\\Old");
  EXPECT_TRUE(old == TSharedPath(u"C:\\Docs\\Old"));  // another node, the same text
  EXPECT_TRUE(TSharedPath().empty());
  EXPECT_TRUE(TSharedPath(u"").empty());
  TFileEntry a;
  a.Folder = old;
  TFileEntry b;
  b.Assign(a);
  // Assign shares the folder node itself, not a copy of its text.
  EXPECT_TRUE(b.Folder.SameNode(old));
  a.Reset();
  EXPECT_TRUE(a.Folder.empty());

  TSharedPath deep = drive;
  // Each step adds a 2-character piece, so the text length is 2 + 2 * 100000.
  for (int i = 0; i < 100000; ++i) deep = TSharedPath::Then(deep, u"\\d", 2);
  EXPECT_EQ(deep.size(), 2u + 2 * 100000);
  EXPECT_EQ(deep.str().substr(0, 6), u"C:\\d\\d");
  deep = TSharedPath();  // the whole chain goes here
  // The drive node outlives the dropped chain because it is still held here.
  EXPECT_EQ(drive.str(), u"C:");
}

// ValueOf returns the value of the last matching name and matches case exactly. Duplicate names
// each count. Integers are written in decimal with a sign, so 1 << 40 gives "1099511627776".
TEST(Information, ValueOfTakesTheLastAndIsCaseSensitive) {
  TInformation i;
  i.AddString("Title", "one");
  i.AddString("Title", "two");
  i.AddInteger("Pages", -12);
  i.AddInteger("Big", int64_t(1) << 40);
  EXPECT_EQ(i.ValueOf("Title"), "two");
  EXPECT_EQ(i.ValueOf("title"), "");
  EXPECT_EQ(i.ValueOf("Pages"), "-12");
  EXPECT_EQ(i.ValueOf("Big"), "1099511627776");
  EXPECT_EQ(i.Count(), 4);
}

// Floats are rounded to at most two decimals and trailing zeros are dropped. A value that rounds
// to zero, such as -0.001, is written "0" with no sign.
TEST(Information, FloatsInThePattern0Hash) {
  struct {
    double Value;
    const char* Text;
  } cases[] = {{2.5, "2.5"}, {3.0, "3"}, {0.126, "0.13"}, {0.0, "0"}, {-1.5, "-1.5"},
               {-0.001, "0"}, {1234567.891, "1234567.89"}, {0.999, "1"}, {0.1, "0.1"}};
  for (const auto& c : cases) {
    TInformation i;
    i.AddFloat("x", c.Value);
    EXPECT_EQ(i.ValueOf("x"), c.Text) << c.Value;
  }
}

// Summary writes each detail as "Name: value" and joins them with ", ". A detail with no name
// shows its value alone, and one with an empty value is left out. With nothing left, the result is
// empty.
TEST(Information, SummaryJoinsNonEmptyValues) {
  TInformation i;
  i.AddString("Width", "640");
  i.AddString("", "colour");
  i.AddString("Title", "");
  EXPECT_EQ(i.Summary(), "Width: 640, colour");
  TInformation empty;
  empty.AddString("A", "");
  EXPECT_EQ(empty.Summary(), "");
}

// When Names and Values differ in length, the details count as none. FillListView then neither
// clears nor fills the view, and it accepts a null view.
TEST(Information, DriftedListsHaveNoDetails) {
  TInformation i;
  i.Names = {"a", "b", "c"};
  i.Values = {"1", "2"};
  EXPECT_EQ(i.Count(), 0);
  EXPECT_EQ(i.Summary(), "");
  EXPECT_EQ(i.ValueOf("a"), "");
  TRecordingView view;
  view.Items.push_back({"keep", "me"});
  i.FillListView(&view);
  EXPECT_EQ(view.Clears, 0);
  EXPECT_EQ(view.Items.size(), 1u);
  i.FillListView(nullptr);
}

// The view is cleared once before filling. Rows with empty values are skipped, and a nameless row
// is kept with an empty caption.
TEST(Information, FillListViewSkipsEmptyValues) {
  TInformation i;
  i.AddString("Width", "640");
  i.AddString("Empty", "");
  i.AddString("", "anon");
  TRecordingView view;
  view.Items.push_back({"old", "row"});
  i.FillListView(&view);
  EXPECT_EQ(view.Clears, 1);
  EXPECT_EQ(view.Items, (std::vector<std::pair<std::string, std::string>>{{"Width", "640"}, {"", "anon"}}));
}

// Assign replaces Contents but appends the source's names and values after the target's own. Clear
// empties both lists.
TEST(Information, AssignCopiesContentsAndAppendsDetails) {
  TInformation a, b;
  a.AddString("n1", "v1");
  a.Contents = {"row1"};
  b.AddString("n0", "v0");
  b.Contents = {"old"};
  b.Assign(a);
  EXPECT_EQ(b.Contents, (std::vector<std::string>{"row1"}));
  EXPECT_EQ(b.Names, (std::vector<std::string>{"n0", "n1"}));
  b.Clear();
  EXPECT_EQ(b.Count(), 0);
  EXPECT_TRUE(b.Contents.empty());
}

// One file's details stay small whatever a driver adds: rows and details are kept up to a
// number and a total of bytes, and the last one kept says the list was cut.
TEST(Information, ContentRowsAreCutByCountAndBytes) {
  // The first case runs into the row limit and the second into the byte limit. Both must end full,
  // with the cut marker as the last row.
  struct TCase {
    const char* Name;
    size_t RowBytes;
    size_t Rows;
  } const cases[] = {
      {"many short rows", 10, 100000},
      {"few long rows", 65535, 1000},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TInformation i;
    const std::string row(c.RowBytes, 'n');
    for (size_t k = 0; k < c.Rows; ++k) i.AddContent(row);
    EXPECT_TRUE(i.ContentsFull());
    ASSERT_FALSE(i.Contents.empty());
    EXPECT_LE(i.Contents.size(), TInformation::MaxContentRows);
    EXPECT_EQ(i.Contents.back(), InformationCutText);
    size_t bytes = 0;
    for (const std::string& r : i.Contents) bytes += r.size();
    // The total may exceed MaxContentBytes only by the size of the cut marker.
    EXPECT_LE(bytes, TInformation::MaxContentBytes + sizeof InformationCutText);
    EXPECT_EQ(i.Contents.front(), row);
  }
  TInformation few;
  few.AddContent("a\tb");
  few.AddContent("c\td");
  EXPECT_FALSE(few.ContentsFull());
  EXPECT_EQ(few.Contents, (std::vector<std::string>{"a\tb", "c\td"}));
  few.Clear();
  // Clear also resets the full state, so the list can take rows again.
  EXPECT_FALSE(few.ContentsFull());
}

TEST(Information, DetailsAreCutByCountAndBytes) {
  TInformation many;
  // With 10000 integers, the detail limit is reached and the last kept value is the cut marker.
  // ValueOf("n") then finds that marker's detail last. Its expected text is the index size - 2,
  // the value written just before the marker.
  for (int k = 0; k < 10000; ++k) many.AddInteger("n", k);
  EXPECT_LE(many.Names.size(), TInformation::MaxDetails);
  EXPECT_EQ(many.Count(), static_cast<int>(many.Names.size()));
  EXPECT_EQ(many.Values.back(), InformationCutText);
  EXPECT_EQ(many.ValueOf("n"), std::to_string(many.Names.size() - 2));

  TInformation large;
  const std::string value(60000, 'v');
  // One hundred values of 60000 bytes each run into the byte limit long before the count limit.
  for (int k = 0; k < 100; ++k) large.AddString("big", value);
  size_t bytes = 0;
  for (int k = 0; k < large.Count(); ++k) bytes += large.Names[k].size() + large.Values[k].size();
  EXPECT_LE(bytes, TInformation::MaxDetailBytes + sizeof InformationCutText);
  EXPECT_EQ(large.Values.back(), InformationCutText);
}

// Rows that a driver put straight into the list are bounded when the record is copied.
TEST(Information, AssignKeepsTheBounds) {
  // These rows bypass AddContent, three times the row limit. Assign must still cut them to
  // MaxContentRows, with the marker last, and keep the details.
  TInformation raw;
  raw.Contents.assign(TInformation::MaxContentRows * 3, "row");
  raw.AddString("Files", "12288");
  TFileEntry a, b;
  a.Information.Assign(raw);
  EXPECT_EQ(a.Information.Contents.size(), TInformation::MaxContentRows);
  EXPECT_EQ(a.Information.Contents.back(), InformationCutText);
  EXPECT_EQ(a.Information.ValueOf("Files"), "12288");
  // Copying contents that are already cut leaves them unchanged and still full.
  b.Assign(a);
  EXPECT_EQ(b.Information.Contents, a.Information.Contents);
  EXPECT_TRUE(b.Information.ContentsFull());
}
