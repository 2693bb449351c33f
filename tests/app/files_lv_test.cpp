// The result views: sequences of additions against the type tree's labels, counts, visibility,
// check states and the main window's file counter; the filter operations; sorting; cell texts.
#include <QHeaderView>
#include <QKeyEvent>
#include <QStyle>
#include <QTreeView>
#include <clocale>
#include <functional>
#include <string>
#include <vector>

#include "app/files_lv.h"
#include "app/flows/settings.h"
#include "apptest.h"
#include "platform/codepage.h"
#include "recognition/filedrivers.h"

namespace {

// Readers are only compared by address here, never used.
TGenericFileSystem* const DriveC = reinterpret_cast<TGenericFileSystem*>(0x1000);
// Only the difference from DriveC matters. A file on this reader whose group name exists only
// under DriveC is not placed, so group lookups match on the reader as well as the name.
TGenericFileSystem* const DriveD = reinterpret_cast<TGenericFileSystem*>(0x2000);

// Registered drivers give each type group its label and image. ShortName becomes the label before
// the count, e.g. "JPEG  (2)", and ImageIndex is copied to the group and its rows, as JPEG's 12
// shows in the group-records test.
class TNamedDriver : public TFileDriver {
public:
  TNamedDriver(const char* ShortName, int32_t Image) {
    // Name is the long form; the labels these tests check use only ShortName.
    Info.Name = std::string(ShortName) + " Driver";
    Info.ShortName = ShortName;
    Info.ImageIndex = Image;
  }
};

const std::u16string Results = u"検索結果";

// The defaults describe one shown JPEG file named a.jpg on C: in the search-results group, so each
// case sets only the fields it changes. Designated initializers must name the fields in this
// declared order.
struct TFile {
  std::u16string Group = Results;
  TGenericFileSystem* FileSystem = DriveC;
  int32_t Driver = 1;  // 1 JPEG, 2 Zip, 3 bmp, 0 none
  // Kind decides how nameless files are named: kinds 3 and 4 get a generated name, while kind 1
  // keeps an empty one, as the nameless-files test shows.
  uint8_t Kind = 1;
  bool Filtered = false;
  std::u16string Name = u"a.jpg";
  int64_t Size = 100;
};

class ResultViews : public ::testing::Test {
protected:
  // The three drivers are registered before the form is built, and that order fixes the indices
  // used by TFile::Driver. The form keeps a pointer to FilesFound and writes the shown count
  // there, which the tests read directly.
  void SetUp() override {
    Drivers.Register(std::make_unique<TNamedDriver>("JPEG", 12));
    Drivers.Register(std::make_unique<TNamedDriver>("Zip", 20));
    Drivers.Register(std::make_unique<TNamedDriver>("bmp", 5));
    // Form is declared after Drivers and FilesFound, so it is destroyed before the objects it
    // points to.
    Form = std::make_unique<TFormFiles>(&Drivers, nullptr, &FilesFound);
  }

  // The standard layout: C: with "検索結果", and the user-folders root with one folder.
  void Devices() {
    Form->AddRootNode(DriveC, u"C: DATA", 2);
    // ASSERT_TRUE inside a helper ends only the helper, so a failure here lets the calling test
    // run on with an incomplete tree.
    ASSERT_TRUE(Form->AddSubNode(DriveC, Results, 78));
    // A null reader marks the user-folders root; files with a null FileSystem and a group naming
    // one of its folders land under it.
    Form->AddRootNode(nullptr, u"User Folders", 10);
    ASSERT_TRUE(Form->AddSubNode(nullptr, u"/home/user/", 8));
  }

  int32_t Add(const TFile& F) {
    // Entry is reused across calls, so Reset clears what the previous file set, such as a
    // generated name. Keeping it as a member lets tests read back what AddFile2 wrote into the
    // caller's record.
    Entry.Reset();
    Entry.FileSystem = F.FileSystem;
    Entry.DriverIndex = F.Driver;
    Entry.Kind = F.Kind;
    Entry.FilteredOut = F.Filtered;
    Entry.Name = F.Name;
    Entry.Size = F.Size;
    Entry.Extension = u"ext";
    // AddFile2 returns the shown-file counter as it stands after the add, not a result for this
    // file alone.
    return Form->AddFile2(F.Group, Entry);
  }

  // The type tree in pre-order, one node a line, indented by depth.
  std::string Tree() const {
    std::string out;
    // The std::function lets the lambda call itself by reference. The invisible root is never
    // printed, so depth 0 is the devices, with two spaces per level below.
    std::function<void(const TTypeNode&, int)> walk = [&](const TTypeNode& n, int depth) {
      for (const auto& c : n.Children) {
        out += std::string(depth * 2, ' ') + WideToUtf8(c->Entry.Name);
        // Hidden nodes stay in the tree and are marked here rather than skipped, so expectations
        // can tell a hidden group from a missing one.
        if (!c->Visible) out += " [hidden]";
        out += "\n";
        walk(*c, depth + 1);
      }
    };
    walk(Form->TypeRoot(), 0);
    return out;
  }

  // Depth-first search returning the first node whose label equals Label exactly, count suffix
  // included. A group is therefore found as "JPEG  (2)" only while it holds two shown files; the
  // result is nullptr when nothing matches.
  TTypeNode* Node(const std::u16string& Label) const {
    std::function<TTypeNode*(const TTypeNode&)> find = [&](const TTypeNode& n) -> TTypeNode* {
      for (const auto& c : n.Children) {
        if (c->Entry.Name == Label) return c.get();
        if (TTypeNode* f = find(*c)) return f;
      }
      return nullptr;
    };
    return find(Form->TypeRoot());
  }

  std::vector<std::string> ShownNames() const {
    std::vector<std::string> names;
    // Reads the view's model, so names come in display order after sorting, and only rows that the
    // focus and filter let through appear.
    auto* model = Form->vstFiles->model();
    for (int r = 0; r < model->rowCount(); ++r)
      names.push_back(model->index(r, colName).data().toString().toStdString());
    return names;
  }

  QString Cell(int32_t Row, int Column) const {
    // Cell texts as the list shows them, for a row that is shown.
    auto* model = Form->vstFiles->model();
    for (int r = 0; r < model->rowCount(); ++r)
      if (static_cast<TFileListModel*>(model)->RowOf(model->index(r, 0)) == Row)
        return model->index(r, Column).data().toString();
    return QStringLiteral("<hidden>");
  }

  TFileDrivers Drivers;
  int32_t FilesFound = 0;
  std::unique_ptr<TFormFiles> Form;
  TFileEntry Entry;
};

TEST_F(ResultViews, AnEmptyTypeTreeTakesNoFile) {
  FilesFound = 5;
  // With no device node the file finds no group: nothing is added, and the counter passed in comes
  // back unchanged, 5 here.
  EXPECT_EQ(Add({}), 5);
  EXPECT_EQ(Form->RowCount(), 0);
}

struct TAddCase {
  const char* What;
  std::vector<TFile> Files;
  std::string Tree;
  int32_t FilesFound;
  // Rows counts every added row that found a group, filtered-out ones included, while FilesFound
  // counts only shown ones: the first case has three rows but two found files.
  int32_t Rows;
};

TEST_F(ResultViews, AddSequencesGiveLabelsCountsAndFilesFound) {
  // A label is the type name, two spaces and the shown count in parentheses. Sibling type groups
  // are ordered by label, so bmp precedes JPEG, which precedes Zip.
  const std::vector<TAddCase> cases = {
      {"three of one type, one filtered out",
       {{}, {}, {.Filtered = true}},
       "C: DATA\n  検索結果\n    JPEG  (2)\nUser Folders\n  /home/user/\n",
       2, 3},
      {"types sorted by label, letters alike in either case",
       {{.Driver = 2}, {.Driver = 1}, {.Driver = 3}, {.Driver = 1}},
       "C: DATA\n  検索結果\n    bmp  (1)\n    JPEG  (2)\n    Zip  (1)\nUser Folders\n"
       "  /home/user/\n",
       4, 4},
      {"a file without a type goes to the default record's group",
       {{.Driver = 0}},
       "C: DATA\n  検索結果\n    Other FileType  (1)\nUser Folders\n  /home/user/\n", 1, 1},
      {"the group name matches without regard to a-z case, the reader must match too",
       {{.Group = u"/HOME/USER/", .FileSystem = nullptr}, {.FileSystem = DriveD},
        {.Group = u"nowhere"}},
       "C: DATA\n  検索結果\nUser Folders\n  /home/user/\n    JPEG  (1)\n", 1, 1},
      {"a group whose files are all filtered out is hidden",
       {{.Filtered = true}, {.Driver = 2}},
       "C: DATA\n  検索結果\n    JPEG  (0) [hidden]\n    Zip  (1)\nUser Folders\n  /home/user/\n",
       1, 2},
  };
  for (const TAddCase& c : cases) {
    SCOPED_TRACE(c.What);
    // ClearLists empties rows and tree but not the counter, so the fixture resets FilesFound
    // itself, and Devices rebuilds the standard layout for each case.
    Form->ClearLists();
    FilesFound = 0;
    Devices();
    int32_t last = 0;
    for (const TFile& f : c.Files) last = Add(f);
    EXPECT_EQ(Tree(), c.Tree);
    EXPECT_EQ(FilesFound, c.FilesFound);
    // The value returned by the last add equals the final counter, so AddFile2 reports the running
    // total.
    EXPECT_EQ(last, c.FilesFound);
    EXPECT_EQ(Form->RowCount(), c.Rows);
  }
}

TEST_F(ResultViews, GroupRecordsHoldCountsIdsAndTheFirstFilesType) {
  Devices();
  Add({.Kind = 3});
  Add({.Filtered = true});
  // The group keeps kind 3 from the first file although the second file has kind 1. Its Size and
  // AllocatedSize hold the total and shown counts, 2 and 1 here.
  TTypeNode* g = Node(u"JPEG  (1)");
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->Entry.Size, 2);           // total
  EXPECT_EQ(g->Entry.AllocatedSize, 1);  // shown
  EXPECT_EQ(g->Entry.NodeKind, nkTypeGroup);
  EXPECT_EQ(g->Entry.Kind, 3);
  EXPECT_EQ(g->Entry.DriverIndex, 1);
  EXPECT_EQ(g->Entry.ImageIndex, 12);
  EXPECT_EQ(g->Entry.FileSystem, DriveC);
  EXPECT_EQ(g->Entry.GroupId, 5);  // after the four device and group nodes
  // Rows carry the id and image of the group they were placed in.
  EXPECT_EQ(Form->Row(0).Entry->GroupId, 5);
  EXPECT_EQ(Form->Row(0).Entry->ImageIndex, 12);
  EXPECT_EQ(Form->Row(0).Entry->NodeKind, nkTypeGroup);
  TTypeNode* device = Node(u"C: DATA");
  // Device nodes hold no count: Size is -1 and kind 0, while the results group gets kind 1 and the
  // user folder kind 5.
  EXPECT_EQ(device->Entry.Size, -1);
  EXPECT_EQ(device->Entry.Kind, 0);
  EXPECT_EQ(Node(Results)->Entry.Kind, 1);
  EXPECT_EQ(Node(u"/home/user/")->Entry.Kind, 5);

  Form->ClearLists();
  EXPECT_EQ(Form->RowCount(), 0);
  EXPECT_TRUE(Form->TypeRoot().Children.empty());
  // After ClearLists the ids restart at 1, and the -1 image argument still gives image 2, the
  // value Devices passes explicitly.
  Form->AddRootNode(DriveC, u"C:", -1);
  EXPECT_EQ(Node(u"C:")->Entry.GroupId, 1);
  EXPECT_EQ(Node(u"C:")->Entry.ImageIndex, 2);
}

TEST_F(ResultViews, RootAndSubNodesNeedTheirReader) {
  Form->AddRootNode(DriveC, u"C:", 2);
  // A second root for the same reader is ignored, so only one child exists.
  Form->AddRootNode(DriveC, u"C: again", 2);
  EXPECT_EQ(Form->TypeRoot().Children.size(), 1u);
  // A sub node needs its reader's root to exist first. The repeated name in the next call creates
  // a second node, giving C: two children.
  EXPECT_FALSE(Form->AddSubNode(DriveD, Results, 78));
  EXPECT_TRUE(Form->AddSubNode(DriveC, Results, 78));
  EXPECT_TRUE(Form->AddSubNode(DriveC, Results, 78));  // no search for an existing group
  EXPECT_EQ(Node(u"C:")->Children.size(), 2u);
}

// Names follow Recovered_, the type's short name, then the group's shown count after this file.
// The first kind-3 file makes the count 1 and the kind-4 file 2; the filtered kind-3 file leaves
// it at 2, hence the repeated _2.
TEST_F(ResultViews, NamelessLostFilesAreNamedByTypeAndShownCount) {
  Devices();
  Add({.Kind = 3, .Name = u""});
  Add({.Kind = 4, .Name = u""});
  EXPECT_EQ(Entry.Name, u"Recovered_JPEG_2");  // the caller's record gets the name
  Add({.Kind = 3, .Filtered = true, .Name = u""});
  Add({.Kind = 1, .Name = u""});  // deleted files keep what they have
  EXPECT_EQ(WideToUtf8(Form->Row(0).Entry->Name), "Recovered_JPEG_1");
  EXPECT_EQ(WideToUtf8(Form->Row(1).Entry->Name), "Recovered_JPEG_2");
  EXPECT_EQ(WideToUtf8(Form->Row(2).Entry->Name), "Recovered_JPEG_2");
  EXPECT_EQ(Form->Row(3).Entry->Name, u"");
}

// A driver that renames its type per file must not relabel rows or groups already listed.
TEST_F(ResultViews, RowsKeepTheTypeNameTheyWereAddedWith) {
  Devices();
  Add({});
  Add({});
  // Driver(1) is the JPEG driver by registration order. Renaming it affects only files added from
  // now on, and they go to a new group with the new label.
  Drivers.Driver(1)->Info.ShortName = "JPEG/Exif";
  Add({});
  EXPECT_EQ(Tree(),
            "C: DATA\n  検索結果\n    JPEG  (2)\n    JPEG/Exif  (1)\nUser Folders\n"
            "  /home/user/\n");
  // Focusing the device shows all three rows, so Cell can find rows 0 and 2.
  Form->FocusTypeNode(Node(u"C: DATA"));
  EXPECT_EQ(Cell(0, colType), "JPEG");
  EXPECT_EQ(Cell(2, colType), "JPEG/Exif");
  // The recount must find each row's group by the type name it was added with, so both groups
  // survive with their counts.
  Form->UpdateDriveList();
  EXPECT_NE(Node(u"JPEG  (2)"), nullptr);
  EXPECT_NE(Node(u"JPEG/Exif  (1)"), nullptr);
}

// A type name with a parenthesis is kept whole in its label and still finds its group.
TEST_F(ResultViews, TypeNamesWithParenthesesKeepOneGroup) {
  // The label's own parentheses precede the count, so matching a group by its label must not cut
  // at the first parenthesis. Both adds land in one group, counted 2, before and after the
  // recount.
  Drivers.Driver(2)->Info.ShortName = "Mail (mbox)";
  Devices();
  Add({.Driver = 2});
  Add({.Driver = 2});
  EXPECT_NE(Node(u"Mail (mbox)  (2)"), nullptr);
  Form->UpdateDriveList();
  EXPECT_NE(Node(u"Mail (mbox)  (2)"), nullptr);
}

// Two groups of one type on one reader (the search results and a recovered partition) each
// count their own files.
TEST_F(ResultViews, RecountCountsEachRowInItsOwnGroup) {
  Devices();
  // Though added after the results group, this group is listed first under C: in the expected
  // tree.
  ASSERT_TRUE(Form->AddSubNode(DriveC, u"Recovered Partition 1", 0));
  Add({});
  Add({});
  Add({.Group = u"Recovered Partition 1"});
  // The recount keeps rows in their own group: two in the results group and one in the partition,
  // 3 shown overall.
  Form->UpdateDriveList();
  EXPECT_EQ(Tree(),
            "C: DATA\n  Recovered Partition 1\n    JPEG  (1)\n  検索結果\n    JPEG  (2)\n"
            "User Folders\n  /home/user/\n");
  EXPECT_EQ(FilesFound, 3);
}

// The columns and the type pane start wide enough for what they hold at the list's font: a size
// of gigabytes, a whole date, the longest state and type names, each caption beside the sort
// arrow; a type group's label with its count. Widths the user gives them are kept in the
// settings and come back with the next window.
TEST_F(ResultViews, ColumnsAndTypePaneShowTheirValuesWhole) {
  QTreeView* list = Form->vstFiles;
  const QFontMetrics values = list->fontMetrics();
  const QFontMetrics captions = list->header()->fontMetrics();
  // The header's sort-mark size is added to each caption because the arrow shares the section with
  // the text.
  const int arrow = list->style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, list->header());
  const struct {
    int Column;
    QString Widest;
  } cases[] = {
      {colSize, TFormFiles::SizeText(int64_t{2048} << 20)},
      {colSize, TFormFiles::SizeText(int64_t{900} << 30)},
      {colWritten, TFormFiles::GetDate(133799003380000000LL)},
      {colCreated, TFormFiles::GetDate(133799003380000000LL)},
      {colState, TFormFiles::RecoverableString(100)},
      {colType, QStringLiteral("Other FileType")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Widest.toStdString());
    // 8 pixels is the margin every check allows beyond the widest text.
    EXPECT_GE(list->columnWidth(c.Column), values.horizontalAdvance(c.Widest) + 8);
  }
  for (int c = 0; c < FileColumnCount; ++c) {
    const QString caption = list->model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    EXPECT_GE(list->columnWidth(c), captions.horizontalAdvance(caption) + arrow + 8) << caption.toStdString();
  }
  // Three indentation steps cover the device, group and type levels, plus a type label with a
  // five-digit count.
  EXPECT_GE(Form->FittingTypePaneWidth(),
            3 * Form->vstTypeList->indentation() +
                Form->vstTypeList->fontMetrics().horizontalAdvance(QStringLiteral("Other FileType  (99999)")));
  EXPECT_GE(Form->vstTypeList->columnWidth(0), 185);

  // The user widens a column: the width is kept, and the next window starts with it.
  list->header()->resizeSection(colFolder, 333);
  EXPECT_EQ(FileColumnWidths[colFolder], 333);
  TypePaneWidth = 300;
  TFormFiles next(&Drivers, nullptr, &FilesFound);
  EXPECT_EQ(next.vstFiles->columnWidth(colFolder), 333);
  // A stored pane width of 300 yields a first column of 296 in the new window. Columns the user
  // did not touch start at the same computed width as before.
  EXPECT_EQ(next.vstTypeList->columnWidth(0), 296);
  EXPECT_EQ(next.vstFiles->columnWidth(colSize), list->columnWidth(colSize));
  // Settings are globals; resetting them keeps 333 and 300 out of later tests.
  ResetSettings();
}

TEST_F(ResultViews, FocusDecidesWhichRowsShowAndWhichColumns) {
  Devices();
  Form->AddRootNode(DriveD, u"D:", 2);
  ASSERT_TRUE(Form->AddSubNode(DriveD, Results, 78));
  Add({.Name = u"c1"});
  Add({.Driver = 2, .Name = u"c2"});
  Add({.Driver = 2, .Filtered = true, .Name = u"c3"});
  Add({.FileSystem = DriveD, .Name = u"d1"});
  Add({.Group = u"/home/user/", .FileSystem = nullptr, .Name = u"f1"});
  ASSERT_TRUE(Form->AddSubNode(DriveD, u"Recovered Partition 0", 0));
  Add({.Group = u"Recovered Partition 0", .FileSystem = DriveD, .Name = u"r1"});
  // Until a node is focused the list shows no rows, although six were added.
  EXPECT_TRUE(ShownNames().empty());  // nothing focused yet

  struct TFocusCase {
    std::u16string Node;
    std::vector<std::string> Shown;
    uint8_t SelectionKind;
    bool StateColumn;
  };
  // A device shows the shown files of all its groups (c3 is filtered out), a result or recovered
  // group only its own, and a type group only its type. The state column appears only for result,
  // recovered and type groups.
  const std::vector<TFocusCase> cases = {
      {u"C: DATA", {"c1", "c2"}, 1, false},
      {u"D:", {"d1", "r1"}, 1, false},
      {u"Recovered Partition 0", {"r1"}, 5, true},
      {Results, {"c1", "c2"}, 5, true},
      {u"Zip  (1)", {"c2"}, 5, true},
      {u"User Folders", {"f1"}, 1, false},
      {u"/home/user/", {"f1"}, 7, false},
  };
  for (const TFocusCase& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.Node));
    TTypeNode* n = Node(c.Node);
    ASSERT_NE(n, nullptr);
    Form->FocusTypeNode(n);
    EXPECT_EQ(ShownNames(), c.Shown);
    EXPECT_EQ(Form->GetSelectionKind(), c.SelectionKind);
    EXPECT_EQ(Form->ColumnShown(colState), c.StateColumn);
  }
}

TEST_F(ResultViews, NewRowsShowAtOnceOnlyUnderTheirFocusedTypeGroup) {
  Devices();
  Add({.Name = u"first"});
  Form->FocusTypeNode(Node(u"JPEG  (1)"));
  // While its type group is focused, a new shown row appears at once; the filtered one does not.
  Add({.Name = u"second"});
  Add({.Filtered = true, .Name = u"hidden"});
  EXPECT_EQ(ShownNames(), (std::vector<std::string>{"first", "second"}));
  Form->FocusTypeNode(Node(u"C: DATA"));
  // With the device focused, a new row is not shown until the focus is set again, here to the
  // results group.
  Add({.Name = u"third"});
  EXPECT_EQ(ShownNames(), (std::vector<std::string>{"first", "second"}));
  Form->FocusTypeNode(Node(Results));
  EXPECT_EQ(ShownNames(), (std::vector<std::string>{"first", "second", "third"}));
}

TEST_F(ResultViews, FilterOperations) {
  Devices();
  Add({.Name = u"j1"});
  Add({.Name = u"j2"});
  Add({.Driver = 2, .Name = u"z1"});
  Form->FocusTypeNode(Node(Results));

  // HideAllFiles marks every row filtered out. The list empties but FilesFound keeps 3 until a
  // recount, which then counts only rows cleared again.
  Form->HideAllFiles();
  EXPECT_EQ(FilesFound, 3);
  EXPECT_TRUE(ShownNames().empty());
  // HideTypeGroups hides the group nodes without changing their counts.
  Form->HideTypeGroups();
  EXPECT_EQ(Tree(),
            "C: DATA\n  検索結果\n    JPEG  (2) [hidden]\n    Zip  (1) [hidden]\nUser Folders\n"
            "  /home/user/\n");

  // The filter lets j2 through only.
  Form->RowEntry(1).FilteredOut = false;
  // UpdateDriveList recounts: JPEG shows 1 and becomes visible, while Zip, with no shown file,
  // stays hidden.
  Form->UpdateDriveList();
  EXPECT_EQ(FilesFound, 1);
  EXPECT_EQ(Tree(),
            "C: DATA\n  検索結果\n    JPEG  (1)\n    Zip  (1) [hidden]\nUser Folders\n"
            "  /home/user/\n");

  // ShowAllFiles clears every FilteredOut flag and restores the count of 3 files.
  Form->ShowAllFiles();
  EXPECT_EQ(FilesFound, 3);
  EXPECT_EQ(ShownNames(), (std::vector<std::string>{"j1", "j2", "z1"}));
  EXPECT_EQ(Tree(),
            "C: DATA\n  検索結果\n    JPEG  (2)\n    Zip  (1)\nUser Folders\n  /home/user/\n");
  for (int32_t r = 0; r < Form->RowCount(); ++r) EXPECT_FALSE(Form->Row(r).Entry->FilteredOut);
}

TEST_F(ResultViews, ChecksPropagateBetweenTheTrees) {
  Devices();
  Form->AddRootNode(DriveD, u"D:", 2);
  ASSERT_TRUE(Form->AddSubNode(DriveD, Results, 78));
  Add({});
  Add({});
  Add({.Driver = 2, .Filtered = true});
  Add({.FileSystem = DriveD});
  EXPECT_FALSE(Form->AnyFileChecked());

  // Checking the device checks every row of it, hidden ones included.
  Form->TypeNodeChecked(Node(u"C: DATA"), csChecked);
  for (int32_t r = 0; r < 3; ++r) EXPECT_EQ(Form->RowCheckState(r), csChecked) << r;
  // Row 3 is on D:, outside the checked device.
  EXPECT_EQ(Form->RowCheckState(3), csUnchecked);
  EXPECT_TRUE(Form->AnyFileChecked());

  // A file added to a checked group arrives checked.
  Add({});
  // The new row takes its group's check state, and the label rises to JPEG  (3).
  EXPECT_EQ(Form->RowCheckState(4), csChecked);
  EXPECT_EQ(Node(u"JPEG  (3)")->Check, csChecked);

  // Unchecking one row of several makes its group and everything above it mixed.
  Form->RowChecked(0, false);
  EXPECT_EQ(Node(u"JPEG  (3)")->Check, csMixed);
  EXPECT_EQ(Node(Results)->Check, csMixed);
  EXPECT_EQ(Node(u"C: DATA")->Check, csMixed);
  // Zip holds only the filtered row 2, which is still checked, so Zip stays checked.
  EXPECT_EQ(Node(u"Zip  (0)")->Check, csChecked);

  // Unchecking the rest leaves the group unchecked; the other group keeps the result mixed.
  Form->RowChecked(1, false);
  Form->RowChecked(4, false);
  EXPECT_EQ(Node(u"JPEG  (3)")->Check, csUnchecked);
  // Zip, still checked, keeps the results group mixed.
  EXPECT_EQ(Node(Results)->Check, csMixed);

  // Checking the result group from the tree; then unchecking the device.
  Form->TypeNodeChecked(Node(Results), csChecked);
  // The results group is the device's only child, so checking it checks the device.
  EXPECT_EQ(Node(u"C: DATA")->Check, csChecked);
  for (int32_t r : {0, 1, 2, 4}) EXPECT_EQ(Form->RowCheckState(r), csChecked) << r;
  Form->TypeNodeChecked(Node(u"C: DATA"), csUnchecked);
  for (int32_t r = 0; r < Form->RowCount(); ++r) EXPECT_EQ(Form->RowCheckState(r), csUnchecked);
  EXPECT_FALSE(Form->AnyFileChecked());
}

TEST_F(ResultViews, SpaceFlipsSelectedRowsAndTheTypeTreeFollows) {
  Devices();
  Add({.Name = u"a"});
  Add({.Name = u"b"});
  Add({.Name = u"c"});
  Form->FocusTypeNode(Node(Results));
  // Row 1 checked alone among three makes the group mixed before any key is sent.
  Form->RowChecked(1, true);
  TCheckState groupBefore = Node(u"JPEG  (3)")->Check;
  ASSERT_EQ(groupBefore, csMixed);

  Form->SelectRows({0, 1});
  Form->vstFiles->setFocus();
  QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
  // Space flips each selected row on its own rather than setting all to one state: row 0 becomes
  // checked and row 1 unchecked. Check changes leave FilesFound as it was.
  QApplication::sendEvent(Form->vstFiles, &space);
  EXPECT_EQ(Form->RowCheckState(0), csChecked);
  EXPECT_EQ(Form->RowCheckState(1), csUnchecked);
  EXPECT_EQ(Form->RowCheckState(2), csUnchecked);
  EXPECT_EQ(Node(u"JPEG  (3)")->Check, csMixed);
  EXPECT_EQ(FilesFound, 3);
  // All three ticked by the key: the group's box is checked, as a click would leave it.
  Form->SelectRows({1, 2});
  QApplication::sendEvent(Form->vstFiles, &space);
  // Rows 1 and 2 flip to checked, so all three are checked, and the group and the results group
  // above it become fully checked.
  EXPECT_EQ(Node(u"JPEG  (3)")->Check, csChecked);
  EXPECT_EQ(Node(Results)->Check, csChecked);
  Form->SelectRows({0, 1, 2});
  QApplication::sendEvent(Form->vstFiles, &space);
  // Flipping all three from checked leaves them unchecked, and the group unchecked with them.
  EXPECT_EQ(Node(u"JPEG  (3)")->Check, csUnchecked);
}

TEST_F(ResultViews, HeaderClicksSortWithOneDirectionForAllColumns) {
  Devices();
  Add({.Name = u"beta", .Size = 5000});
  Add({.Name = u"Alpha", .Size = -1});
  Add({.Name = u"gamma", .Size = 20});
  Form->FocusTypeNode(Node(Results));

  Form->vstFilesHeaderClick(colName);  // first click: descending
  EXPECT_TRUE(Form->SortDescending());
  EXPECT_EQ(ShownNames(), (std::vector<std::string>{"gamma", "beta", "Alpha"}));
  Form->vstFilesHeaderClick(colSize);  // second click, another column: ascending
  EXPECT_FALSE(Form->SortDescending());
  // Ascending by size puts -1 first: Alpha (-1), gamma (20), beta (5000).
  EXPECT_EQ(ShownNames(), (std::vector<std::string>{"Alpha", "gamma", "beta"}));
  // Emitting the header's signal follows the same path as vstFilesHeaderClick: this third click
  // flips back to descending and sorts by name.
  Form->vstFiles->header()->sectionClicked(colName);  // the header itself
  EXPECT_EQ(Form->SortColumn(), colName);
  EXPECT_EQ(ShownNames(), (std::vector<std::string>{"gamma", "beta", "Alpha"}));

  // Rows added later go to the end, unsorted.
  Form->FocusTypeNode(Node(u"JPEG  (3)"));
  // The new row is appended after the sorted rows; the sort order does not hold for later adds.
  Add({.Name = u"zeta"});
  EXPECT_EQ(ShownNames(), (std::vector<std::string>{"gamma", "beta", "Alpha", "zeta"}));
}

TEST_F(ResultViews, CellTexts) {
  Devices();
  Entry.Reset();
  Entry.FileSystem = DriveC;
  // Driver index 0 leaves the type column to show the extension, "dat".
  Entry.DriverIndex = 0;
  Entry.Extension = u"dat";
  Entry.Folder = u"C:\\Docs";
  Entry.Size = 1025;
  Entry.Recoverability = 95;
  Entry.ExtensionMatches = false;
  Entry.Information.AddString("Width", "640");
  // An information item with an empty key is shown by its value alone, keyed items as "key:
  // value", all joined with ", ".
  Entry.Information.AddString("", "colour");
  Form->AddFile2(Results, Entry);
  Form->FocusTypeNode(Node(Results));
  EXPECT_EQ(Cell(0, colName), " ");  // an empty text shows one blank
  // Sizes round up to whole kilobytes: 1025 bytes is 2 KB.
  EXPECT_EQ(Cell(0, colSize), "2 KB");
  EXPECT_EQ(Cell(0, colType), "dat");
  // 95 falls in the 91 to 99 band.
  EXPECT_EQ(Cell(0, colState), "良い");
  EXPECT_EQ(Cell(0, colFolder), "C:\\Docs");
  // No write time was set, and an unset time shows as "-".
  EXPECT_EQ(Cell(0, colWritten), "-");
  EXPECT_EQ(Cell(0, colComment), "Width: 640, colour");
  auto* model = Form->vstFiles->model();
  // ExtensionMatches false draws the name in red.
  EXPECT_EQ(model->index(0, colName).data(Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));
  EXPECT_EQ(model->index(0, colName).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
  EXPECT_EQ(model->headerData(colCreated, Qt::Horizontal, Qt::DisplayRole).toString(), "作成日時");
}

TEST(ResultTexts, SizesStatesAndDates) {
  const std::vector<std::pair<int64_t, const char*>> sizes = {
      {0, "0 KB"}, {1, "1 KB"}, {1024, "1 KB"}, {1025, "2 KB"}, {-5, "0 KB"}};
  for (auto& [size, text] : sizes) EXPECT_EQ(TFormFiles::SizeText(size), text) << size;

  // 0 and 200 share one text; 1 to 50, 51 to 90, 91 to 99 and exactly 100 each get another; every
  // other value gets the unknown text.
  const std::vector<std::pair<int, const char*>> states = {
      {0, "上書き"}, {200, "上書き"}, {1, "悪い"}, {50, "悪い"}, {51, "Medium"}, {90, "Medium"},
      {91, "良い"}, {99, "良い"}, {100, "とても良い"}, {101, "未知"}, {150, "未知"},
      {199, "未知"}, {201, "未知"}, {255, "未知"}};
  for (auto& [value, text] : states)
    EXPECT_EQ(TFormFiles::RecoverableString(static_cast<uint8_t>(value)), text) << value;

  // The C time locale fixes month names and AM/PM, so the expected strings do not depend on the
  // machine.
  setlocale(LC_TIME, "C");
  // A time of 1 shows the first minute of 1601. Zero, negative values and anything past the end of
  // year 9999 show "-".
  const std::vector<std::pair<int64_t, const char*>> dates = {
      {0, "-"},
      {-1, "-"},
      {1, "01-Jan-1601  12:00 AM"},
      {78630066000000000LL, "04-Mar-1850  12:30 AM"},
      {132341967000000000LL, "17-May-2020  01:45 PM"},
      {2650467743999990000LL, "31-Dec-9999  11:59 PM"},
      {2650467744000000000LL, "-"},  // year 10000 from a damaged disk
      {INT64_MAX, "-"},
  };
  for (auto& [value, text] : dates) EXPECT_EQ(TFormFiles::GetDate(value), text) << value;
}

}  // namespace
