#include "app/filedrivers_lv.h"

#include <QHeaderView>
#include <QShowEvent>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/images.h"
#include "platform/codepage.h"
#include "recognition/filedrivers.h"

bool TypesChosen = false;

const char* const TFormFileDrivers::RootCaptions[RootCount] = {
    "Graphics", "Documents", "Archives", "Multimedia", "Email", "Databases and Financials"};
const int32_t TFormFileDrivers::RootImages[RootCount] = {26, 20, 24, 32, 50, 63};

namespace {

enum : int { roleKind = Qt::UserRole, roleId, roleImage, roleCaption, roleRootIndex };

// Case-insensitive text compare of the program's code page: A-Z and a-z alike, every other
// byte by its code.
int CompareCaptions(const std::string& A, const std::string& B) {
  size_t n = std::min(A.size(), B.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char a = static_cast<unsigned char>(A[i]);
    unsigned char b = static_cast<unsigned char>(B[i]);
    if (a >= 'a' && a <= 'z') a = static_cast<unsigned char>(a - 32);
    if (b >= 'a' && b <= 'z') b = static_cast<unsigned char>(b - 32);
    if (a != b) return a < b ? -1 : 1;
  }
  return A.size() == B.size() ? 0 : (A.size() < B.size() ? -1 : 1);
}

// Type nodes sort by caption; category roots keep their order.
class TFileDriverItem : public QTreeWidgetItem {
public:
  using QTreeWidgetItem::QTreeWidgetItem;
  bool operator<(const QTreeWidgetItem& Other) const override {
    bool rootA = data(0, roleKind).toInt() == 0;
    bool rootB = Other.data(0, roleKind).toInt() == 0;
    if (rootA || rootB)
      return rootA && rootB && data(0, roleRootIndex).toInt() < Other.data(0, roleRootIndex).toInt();
    return CompareCaptions(data(0, roleCaption).toByteArray().toStdString(),
                           Other.data(0, roleCaption).toByteArray().toStdString()) < 0;
  }
};

template <class F>
void ForEachNode(QTreeWidget* Tree, F&& Visit) {
  for (QTreeWidgetItemIterator it(Tree); *it; ++it)
    if (!Visit(*it)) return;
}

}  // namespace

TFormFileDrivers::TFormFileDrivers(TFileDrivers* Registry, const TImageList* ImageList,
                                   QWidget* Parent)
    : QWidget(Parent), Drivers(Registry), Images(ImageList) {
  setObjectName(QStringLiteral("TFormFileDrivers"));
  vstFileDrivers = new QTreeWidget(this);
  vstFileDrivers->setObjectName(QStringLiteral("vstFileDrivers"));
  vstFileDrivers->setToolTip(QStringLiteral("復活するファイルの種類を選択してください"));
  vstFileDrivers->setHeaderHidden(true);
  vstFileDrivers->setColumnCount(1);
  vstFileDrivers->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  vstFileDrivers->setRootIsDecorated(true);
  vstFileDrivers->setUniformRowHeights(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(vstFileDrivers);

  // FormCreate: the six category roots, every one checked until its types say otherwise.
  ++Building;
  for (int i = 0; i < RootCount; ++i) {
    TFileDriverData root;
    root.Kind = 0;
    root.Id = -1;
    root.Caption = RootCaptions[i];
    root.ImageIndex = RootImages[i];
    QTreeWidgetItem* node = AddNode(nullptr, root);
    node->setData(0, roleRootIndex, i);
    node->setFlags(node->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
    node->setCheckState(0, Qt::Checked);
  }
  --Building;
  BuildTree();

  connect(vstFileDrivers, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem*, int) {
    if (Building == 0) vstFileDriversChecked();
  });
  // The focused node opens.
  connect(vstFileDrivers, &QTreeWidget::currentItemChanged, this,
          [](QTreeWidgetItem* Current, QTreeWidgetItem*) {
            if (Current) Current->setExpanded(true);
          });
}

QTreeWidgetItem* TFormFileDrivers::AddNode(QTreeWidgetItem* Parent, const TFileDriverData& Data) {
  auto* node = Parent ? new TFileDriverItem(Parent) : new TFileDriverItem(vstFileDrivers);
  node->setData(0, roleKind, Data.Kind);
  node->setData(0, roleId, Data.Id);
  node->setData(0, roleImage, Data.ImageIndex);
  node->setData(0, roleCaption, QByteArray::fromStdString(Data.Caption));
  node->setText(0, QString::fromStdString(AnsiToUtf8(Data.Caption)));
  if (Images && Data.ImageIndex >= 0) node->setIcon(0, Images->Icon(Data.ImageIndex));
  return node;
}

TFileDriverData TFormFileDrivers::DataOf(const QTreeWidgetItem* Node) {
  TFileDriverData d;
  if (!Node) return d;
  d.Kind = Node->data(0, roleKind).toInt();
  d.Id = Node->data(0, roleId).toInt();
  d.ImageIndex = Node->data(0, roleImage).toInt();
  d.Caption = Node->data(0, roleCaption).toByteArray().toStdString();
  return d;
}

void TFormFileDrivers::BuildTree() {
  ++Building;
  const int roots = vstFileDrivers->topLevelItemCount();
  const int32_t count = Drivers ? Drivers->Count() : 0;
  for (int32_t i = 1; i <= count; ++i) {
    TFileDriver* d = Drivers->Driver(i);
    if (!d || roots == 0 || d->Category < 0 || !d->Listed || roots < d->Category + 1) continue;
    QTreeWidgetItem* root = vstFileDrivers->topLevelItem(d->Category);
    if (d->SubDriverCount() == 0) {
      TFileDriverData data{1, i, d->Info.Description, d->Info.ImageIndex};
      QTreeWidgetItem* node = AddNode(root, data);
      node->setFlags((node->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsAutoTristate);
      node->setCheckState(0, d->IsSelected() ? Qt::Checked : Qt::Unchecked);
    } else {
      for (int32_t j = 1; j <= d->SubDriverCount(); ++j) {
        const TDriverInformation& info = d->SubDriver(j)->Info;
        TFileDriverData data{1, i * 100 + j, info.Description, info.ImageIndex};
        QTreeWidgetItem* node = AddNode(root, data);
        node->setFlags((node->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsAutoTristate);
        node->setCheckState(0, info.Selected ? Qt::Checked : Qt::Unchecked);
      }
    }
  }
  // Each root follows its types; a root without types stays unchecked.
  for (int r = 0; r < roots; ++r) {
    QTreeWidgetItem* root = vstFileDrivers->topLevelItem(r);
    if (root->childCount() == 0) root->setCheckState(0, Qt::Unchecked);
  }
  vstFileDrivers->expandAll();
  --Building;
  TypesChosen = AnySelected();
}

int TFormFileDrivers::ChildrenState(const QTreeWidgetItem* Node) {
  if (!Node || Node->childCount() == 0) return 2;
  int checked = 0;
  bool some = false;
  for (int i = 0; i < Node->childCount(); ++i) {
    Qt::CheckState s = Node->child(i)->checkState(0);
    if (s == Qt::Checked) ++checked;
    if (s != Qt::Unchecked) some = true;
  }
  if (checked == Node->childCount()) return 0;
  return some ? 1 : 2;
}

bool TFormFileDrivers::DriverChecked(int32_t Id) const {
  bool found = false;
  ForEachNode(vstFileDrivers, [&](QTreeWidgetItem* n) {
    if (n->data(0, roleId).toInt() == Id && n->checkState(0) != Qt::Unchecked) found = true;
    return !found;
  });
  return found;
}

bool TFormFileDrivers::SubDriverChecked(int32_t DriverIndex, int32_t SubIndex) const {
  return DriverChecked(DriverIndex * 100 + SubIndex);
}

bool TFormFileDrivers::AnySelected() const {
  for (int i = 0; i < vstFileDrivers->topLevelItemCount(); ++i)
    if (vstFileDrivers->topLevelItem(i)->checkState(0) != Qt::Unchecked) return true;
  return false;
}

QTreeWidgetItem* TFormFileDrivers::NodeById(int32_t Id) const {
  QTreeWidgetItem* hit = nullptr;
  ForEachNode(vstFileDrivers, [&](QTreeWidgetItem* n) {
    if (n->data(0, roleId).toInt() == Id) hit = n;
    return hit == nullptr;
  });
  return hit;
}

void TFormFileDrivers::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  FormShow();
}

void TFormFileDrivers::FormShow() {
  // Sorted by caption from now on; the roots keep their order.
  vstFileDrivers->setSortingEnabled(true);
  vstFileDrivers->sortByColumn(0, Qt::AscendingOrder);
}

void TFormFileDrivers::vstFileDriversChecked() {
  TypesChosen = AnySelected();
  emit CheckChanged();
}
