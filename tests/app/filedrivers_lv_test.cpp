// The file-type tree against the driver registry: one leaf per listed driver or sub-type under
// its category root, no node for a driver with sub-types nor for the file-system structures,
// check marks from the Selected flags, root states from their types, the lookups the options
// dialog copies the marks back with, TypesChosen, and the sorted order.
#include <QTreeWidget>
#include <map>
#include <set>

#include "app/filedrivers_lv.h"
#include "app/images.h"
#include "apptest.h"
#include "platform/codepage.h"
#include "recognition/builtin.h"
#include "recognition/filedrivers.h"

namespace {

// A driver made to measure: category, listing, own flag and sub-types with their flags.
class TMadeDriver : public TFileDriver {
public:
  TMadeDriver(const char* Description, int32_t Cat, bool Selected, bool IsListed = true,
              std::vector<std::pair<const char*, bool>> Subs = {}) {
    Info.Name = std::string(Description) + " Driver";
    Info.Description = Description;
    Info.Selected = Selected;
    Info.ImageIndex = 40;
    Category = Cat;
    Listed = IsListed;
    for (auto& [text, sel] : Subs) {
      AddSubDriver(std::make_unique<TSubDriver>());
      TSubDriver* s = SubDriver(SubDriverCount());
      s->Info.Description = text;
      s->Info.Selected = sel;
      s->Info.ImageIndex = 41;
    }
  }
};

class FileTypeTree : public ::testing::Test {
protected:
  // The built-in drivers plus made ones, in registration order, sorted like the program does.
  void Build(std::vector<std::unique_ptr<TFileDriver>> Extra = {}) {
    Drivers = std::make_unique<TFileDrivers>();
    RegisterBuiltInDrivers(*Drivers);
    for (auto& d : Extra) Drivers->Register(std::move(d));
    Drivers->SortByPriority();
    Form = std::make_unique<TFormFileDrivers>(Drivers.get(), &Images);
  }
  QTreeWidgetItem* Root(int Category) { return Form->vstFileDrivers->topLevelItem(Category); }
  // Driver index by description.
  int32_t IndexOf(const std::string& Description) {
    for (int32_t i = 1; i <= Drivers->Count(); ++i)
      if (Drivers->Driver(i)->Info.Description == Description) return i;
    return 0;
  }

  TImageList Images;
  std::unique_ptr<TFileDrivers> Drivers;
  std::unique_ptr<TFormFileDrivers> Form;
};

std::vector<std::unique_ptr<TFileDriver>> MadeDrivers() {
  std::vector<std::unique_ptr<TFileDriver>> v;
  v.push_back(std::make_unique<TMadeDriver>("Word Document", dcDocuments, true, true,
      std::vector<std::pair<const char*, bool>>{{"Word 97", true}, {"Works 4", false}}));
  v.push_back(std::make_unique<TMadeDriver>("Plain Text", dcDocuments, false));
  v.push_back(std::make_unique<TMadeDriver>("Zip Archive", dcArchives, true));
  v.push_back(std::make_unique<TMadeDriver>("Cabinet", dcArchives, true));
  v.push_back(std::make_unique<TMadeDriver>("Wave Sound", dcMultimedia, false));
  v.push_back(std::make_unique<TMadeDriver>("MFT Record", dcSystem, false, false));
  v.push_back(std::make_unique<TMadeDriver>("Hidden Mail", dcEmail, true, false));
  v.push_back(std::make_unique<TMadeDriver>("No Category", -1, true));
  return v;
}

TEST_F(FileTypeTree, HoldsOneLeafPerListedDriverOrSubTypeOfTheRegistry) {
  Build(MadeDrivers());
  ASSERT_EQ(Form->vstFileDrivers->topLevelItemCount(), 6);
  const char* captions[] = {"Graphics", "Documents", "Archives", "Multimedia", "Email",
                            "Databases and Financials"};
  const int images[] = {26, 20, 24, 32, 50, 63};
  for (int r = 0; r < 6; ++r) {
    TFileDriverData d = TFormFileDrivers::DataOf(Root(r));
    EXPECT_EQ(d.Kind, 0);
    EXPECT_EQ(d.Id, -1);
    EXPECT_EQ(d.Caption, captions[r]);
    EXPECT_EQ(d.ImageIndex, images[r]);
  }

  // What the registry says must be there, leaf by leaf.
  std::map<int32_t, int> expectedRoot;
  for (int32_t i = 1; i <= Drivers->Count(); ++i) {
    TFileDriver* d = Drivers->Driver(i);
    if (!d->Listed || d->Category < 0 || d->Category > 5) {
      EXPECT_EQ(Form->NodeById(i), nullptr) << d->Info.Name;
      continue;
    }
    if (d->SubDriverCount() == 0) {
      expectedRoot[i] = d->Category;
      QTreeWidgetItem* n = Form->NodeById(i);
      ASSERT_NE(n, nullptr) << d->Info.Name;
      TFileDriverData data = TFormFileDrivers::DataOf(n);
      EXPECT_EQ(data.Kind, 1);
      EXPECT_EQ(data.Caption, d->Info.Description);
      EXPECT_EQ(data.ImageIndex, d->Info.ImageIndex);
      EXPECT_EQ(n->text(0).toStdString(), AnsiToUtf8(d->Info.Description));
      EXPECT_EQ(n->checkState(0) == Qt::Checked, d->IsSelected()) << d->Info.Name;
    } else {
      EXPECT_EQ(Form->NodeById(i), nullptr) << "a driver with sub-types has no node of its own";
      for (int32_t j = 1; j <= d->SubDriverCount(); ++j) {
        expectedRoot[i * 100 + j] = d->Category;
        QTreeWidgetItem* n = Form->NodeById(i * 100 + j);
        ASSERT_NE(n, nullptr) << d->Info.Name << " " << j;
        EXPECT_EQ(TFormFileDrivers::DataOf(n).Caption, d->SubDriver(j)->Info.Description);
        EXPECT_EQ(TFormFileDrivers::DataOf(n).ImageIndex, d->SubDriver(j)->Info.ImageIndex);
        EXPECT_EQ(n->checkState(0) == Qt::Checked, d->SubDriver(j)->Info.Selected);
      }
    }
  }
  // Nothing else: every leaf is one of those, under its own category's root.
  size_t leaves = 0;
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < Root(r)->childCount(); ++c) {
      QTreeWidgetItem* leaf = Root(r)->child(c);
      EXPECT_EQ(leaf->childCount(), 0);
      int32_t id = TFormFileDrivers::DataOf(leaf).Id;
      ASSERT_TRUE(expectedRoot.count(id)) << id;
      EXPECT_EQ(expectedRoot[id], r);
      ++leaves;
    }
  EXPECT_EQ(leaves, expectedRoot.size());
}

TEST_F(FileTypeTree, ListsTheJpegSubTypesAsLeavesWithoutANodeForTheDriver) {
  Build();
  int32_t jpg = 0;
  for (int32_t i = 1; i <= Drivers->Count(); ++i)
    if (Drivers->Driver(i)->Info.Name == "JPEG Driver")
      jpg = i;
  ASSERT_GT(jpg, 0);
  EXPECT_EQ(Form->NodeById(jpg), nullptr);
  for (int j = 1; j <= 2; ++j) {
    QTreeWidgetItem* n = Form->NodeById(jpg * 100 + j);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->parent(), Root(dcGraphics));
  }
}

TEST_F(FileTypeTree, RootStatesFollowTheirTypes) {
  Build(MadeDrivers());
  // Documents: Word 97 on, Works 4 off, Plain Text off -> mixed; Archives: both made ones and
  // the built-in ZIP on, the other built-in archive types off -> mixed; Multimedia: its one
  // type off -> unchecked; Email: the built-in Outlook Express type on, the other mail types
  // off (and an unlisted driver) -> mixed; Databases: none at all -> unchecked.
  struct TCase { int Root; Qt::CheckState State; int ChildrenState; };
  const TCase cases[] = {{dcDocuments, Qt::PartiallyChecked, 1},
                         {dcArchives, Qt::PartiallyChecked, 1},
                         {dcMultimedia, Qt::Unchecked, 2},
                         {dcEmail, Qt::PartiallyChecked, 1},
                         {dcDatabases, Qt::Unchecked, 2}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Root);
    EXPECT_EQ(Root(c.Root)->checkState(0), c.State);
    EXPECT_EQ(TFormFileDrivers::ChildrenState(Root(c.Root)), c.ChildrenState);
  }
  EXPECT_TRUE(Form->AnySelected());
  EXPECT_TRUE(TypesChosen);
}

TEST_F(FileTypeTree, LookupsFollowTheUsersMarksAtAnyLevel) {
  Build(MadeDrivers());
  const int32_t word = IndexOf("Word Document");
  const int32_t text = IndexOf("Plain Text");
  const int32_t zip = IndexOf("Zip Archive");
  ASSERT_TRUE(word && text && zip);
  EXPECT_TRUE(Form->SubDriverChecked(word, 1));
  EXPECT_FALSE(Form->SubDriverChecked(word, 2));
  EXPECT_FALSE(Form->DriverChecked(word));  // a driver with sub-types is known by them only
  EXPECT_FALSE(Form->DriverChecked(text));
  EXPECT_TRUE(Form->DriverChecked(zip));

  int changes = 0;
  QObject::connect(Form.get(), &TFormFileDrivers::CheckChanged, [&] { ++changes; });
  Form->NodeById(text)->setCheckState(0, Qt::Checked);
  Form->NodeById(word * 100 + 1)->setCheckState(0, Qt::Unchecked);
  EXPECT_TRUE(Form->DriverChecked(text));
  EXPECT_FALSE(Form->SubDriverChecked(word, 1));
  EXPECT_GE(changes, 2);

  // A root's mark reaches every type below it.
  Root(dcArchives)->setCheckState(0, Qt::Unchecked);
  EXPECT_FALSE(Form->DriverChecked(zip));
  Root(dcDocuments)->setCheckState(0, Qt::Checked);
  EXPECT_TRUE(Form->SubDriverChecked(word, 2));
  EXPECT_EQ(Root(dcDocuments)->checkState(0), Qt::Checked);
}

TEST_F(FileTypeTree, UncheckingEveryRootLeavesNoTypeChosen) {
  Build(MadeDrivers());
  int changes = 0;
  QObject::connect(Form.get(), &TFormFileDrivers::CheckChanged, [&] { ++changes; });
  for (int r = 0; r < 6; ++r) Root(r)->setCheckState(0, Qt::Unchecked);
  EXPECT_FALSE(Form->AnySelected());
  EXPECT_FALSE(TypesChosen);
  EXPECT_GT(changes, 0);
  Form->NodeById(IndexOf("Wave Sound"))->setCheckState(0, Qt::Checked);
  EXPECT_TRUE(TypesChosen);
  // One of the category's types chosen: the root is checked when it is the only one.
  EXPECT_EQ(Root(dcMultimedia)->checkState(0),
            Root(dcMultimedia)->childCount() == 1 ? Qt::Checked : Qt::PartiallyChecked);
}

TEST_F(FileTypeTree, ShowingSortsTypesByCaptionAndKeepsTheRootsInPlace) {
  std::vector<std::unique_ptr<TFileDriver>> extra;
  for (const char* d : {"beta", "Alpha", "gamma", "ALPHB"})
    extra.push_back(std::make_unique<TMadeDriver>(d, dcDatabases, true));
  Build(std::move(extra));
  Form->show();
  for (int r = 0; r < 6; ++r)
    EXPECT_EQ(TFormFileDrivers::DataOf(Root(r)).Caption, TFormFileDrivers::RootCaptions[r]);
  // The made types among the built-in database types, in caption order.
  const QStringList made({"beta", "Alpha", "gamma", "ALPHB"});
  QStringList order;
  for (int c = 0; c < Root(dcDatabases)->childCount(); ++c)
    if (made.contains(Root(dcDatabases)->child(c)->text(0))) order << Root(dcDatabases)->child(c)->text(0);
  EXPECT_EQ(order, QStringList({"Alpha", "ALPHB", "beta", "gamma"}));
  // Every category stays sorted, case-insensitively.
  for (int r = 0; r < 6; ++r)
    for (int c = 1; c < Root(r)->childCount(); ++c)
      EXPECT_LE(Root(r)->child(c - 1)->text(0).compare(Root(r)->child(c)->text(0), Qt::CaseInsensitive), 0);
  Form->hide();
}

TEST(FileTypeTreeNodes, ChildrenStateCountsCheckedAndMixedChildren) {
  struct TCase { std::vector<Qt::CheckState> Children; int State; };
  const TCase cases[] = {{{}, 2},
                         {{Qt::Checked, Qt::Checked}, 0},
                         {{Qt::Unchecked, Qt::Unchecked}, 2},
                         {{Qt::Checked, Qt::Unchecked}, 1},
                         {{Qt::PartiallyChecked, Qt::Unchecked}, 1},
                         {{Qt::PartiallyChecked, Qt::Checked}, 1}};
  for (const TCase& c : cases) {
    QTreeWidgetItem parent;
    for (Qt::CheckState s : c.Children) {
      auto* child = new QTreeWidgetItem(&parent);
      child->setFlags(child->flags() | Qt::ItemIsUserCheckable);
      child->setCheckState(0, s);
    }
    EXPECT_EQ(TFormFileDrivers::ChildrenState(&parent), c.State) << c.Children.size();
  }
  EXPECT_EQ(TFormFileDrivers::ChildrenState(nullptr), 2);
}

}  // namespace
