/*
 * Drives the results screen's two panes: a type tree on the left (readers, their result groups,
 * and one type group per file type) and a flat file list on the right. TTypeTreeModel exposes
 * TTypeNode objects that the form owns under Root, each parent holding its children in unique_ptrs
 * kept sorted by a folded label key. TFileListModel shows the indices into the form's Rows vector
 * of the rows whose Visible flag is set. Files arrive through AddFile2, which finds or makes a
 * type group, counts the file there and stores a hidden row that points back at that group.
 * Focusing or clicking a type node sets the Visible flags and rebuilds the list, while check marks
 * flow down from tree nodes to rows and back up through each group's CheckedRows and Rows
 * counters. The Groups vector maps each GroupId to its node and must be reset together with the
 * tree and the rows, as ClearLists does.
 */
#include "app/files_lv.h"
#include "app/flows/results/resulttypes.h"

#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QSplitter>
#include <QStyle>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <numeric>

#include "app/flows/settings.h"
#include "app/guard.h"
#include "app/images.h"
#include "app/resulttree.h"
#include "platform/codepage.h"
#include "recognition/filedrivers.h"
#include "volume/utils.h"

namespace {

// One file-list column: header caption, alignment and default width, indexed by the col constants.
struct TColumnInfo {
  const char16_t* Caption;
  Qt::Alignment Align;
  int Width;
};
const TColumnInfo Columns[FileColumnCount] = {
    {u"ファイル名", Qt::AlignLeft, 150}, {u"サイズ", Qt::AlignRight, 50},
    {u"種類", Qt::AlignLeft, 50},       {u"状態", Qt::AlignHCenter, 75},
    {u"フォルダ", Qt::AlignLeft, 200},   {u"更新日時", Qt::AlignLeft, 100},
    {u"作成日時", Qt::AlignLeft, 100},   {u"コメント", Qt::AlignLeft, 200},
};

// Days from 1601-01-01 to 1899-12-30, the origin of TDateTime.
constexpr int64_t DaysFrom1601To1899 = 109205;
// The last file time that still falls in the year 9999.
constexpr int64_t LastShownTime = (3067670LL + 1) * 86400000LL * 10000LL - 1;

// Widens each ASCII digit from std::to_string into UTF-16, so 12 becomes u"12"; used for the
// counts in group labels.
std::u16string Decimal(int64_t N) {
  std::string s = std::to_string(N);
  return std::u16string(s.begin(), s.end());
}

QString Q(const std::u16string& S) { return QString::fromStdU16String(S); }

}  // namespace

// Sort and compare key: the text in the ANSI code page with only ASCII a–z raised, so "abc.jpg"
// and "ABC.JPG" both give "ABC.JPG", while bytes of other characters stay as converted.
std::string CaseFoldKey(const std::u16string& Text) {
  std::string key = WideToAnsi(Text);
  for (char& c : key)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return key;
}

// Negative, zero or positive, as std::string::compare gives for the two folded keys.
int CompareTextCI(const std::u16string& A, const std::u16string& B) {
  return CaseFoldKey(A).compare(CaseFoldKey(B));
}

// ---------------------------------------------------------------------------------------------
// Type tree model

TTypeTreeModel::TTypeTreeModel(TFormFiles& Owner) : QAbstractItemModel(&Owner), Form(Owner) {}

// An invalid index stands for the form's Root, so top-level rows are Root's children; every valid
// index carries its TTypeNode as the internal pointer.
TTypeNode* TTypeTreeModel::NodeOf(const QModelIndex& Index) const {
  if (!Index.isValid()) return &Form.Root;
  return static_cast<TTypeNode*>(Index.internalPointer());
}

// Linear search of the parent's children, -1 when the node is not among them; needs a non-null
// Parent.
static int RowInParent(const TTypeNode* Node) {
  const auto& siblings = Node->Parent->Children;
  for (size_t i = 0; i < siblings.size(); ++i)
    if (siblings[i].get() == Node) return static_cast<int>(i);
  return -1;
}

// Root and parentless nodes get an invalid index, which is how Qt names the invisible root.
QModelIndex TTypeTreeModel::IndexOf(const TTypeNode* Node) const {
  if (!Node || Node == &Form.Root || !Node->Parent) return {};
  return createIndex(RowInParent(Node), 0, const_cast<TTypeNode*>(Node));
}

// The tree has only column 0; rows out of range give an invalid index.
QModelIndex TTypeTreeModel::index(int Row, int Column, const QModelIndex& Parent) const {
  TTypeNode* p = NodeOf(Parent);
  if (Column != 0 || Row < 0 || Row >= static_cast<int>(p->Children.size())) return {};
  return createIndex(Row, 0, p->Children[Row].get());
}

QModelIndex TTypeTreeModel::parent(const QModelIndex& Index) const {
  if (!Index.isValid()) return {};
  return IndexOf(NodeOf(Index)->Parent);
}

int TTypeTreeModel::rowCount(const QModelIndex& Parent) const {
  if (Parent.column() > 0) return 0;
  return static_cast<int>(NodeOf(Parent)->Children.size());
}

int TTypeTreeModel::columnCount(const QModelIndex&) const { return 1; }

QVariant TTypeTreeModel::data(const QModelIndex& Index, int Role) const {
  if (!Index.isValid()) return {};
  const TTypeNode* n = NodeOf(Index);
  switch (Role) {
    case Qt::DisplayRole: return Q(n->Entry.Name);
    // The picture comes from the shared image list; without one, no icon is shown.
    case Qt::DecorationRole: return Form.Images ? Form.Images->Icon(n->Entry.ImageIndex) : QIcon();
    case Qt::CheckStateRole: return static_cast<int>(n->Check);
    default: return {};
  }
}

// Any state but Unchecked, partly checked included, is taken as checked; TypeNodeChecked then
// updates the node's subtree, its ancestors and the rows.
bool TTypeTreeModel::setData(const QModelIndex& Index, const QVariant& Value, int Role) {
  if (!Index.isValid() || Role != Qt::CheckStateRole) return false;
  TTypeNode* n = NodeOf(Index);
  auto state = Value.toInt() == Qt::Unchecked ? csUnchecked : csChecked;
  RunGuarded("vstTypeListChecked", [&] { Form.TypeNodeChecked(n, state); }, &Form);
  return true;
}

Qt::ItemFlags TTypeTreeModel::flags(const QModelIndex& Index) const {
  if (!Index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}

QVariant TTypeTreeModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
  if (Orientation == Qt::Horizontal && Section == 0 && Role == Qt::DisplayRole) return Caption;
  return {};
}

// Keeps each parent's children sorted by SortKey; upper_bound puts the new node after equal keys,
// so equal labels keep insertion order. beginInsertRows runs before the vector changes, as Qt
// requires. The returned pointer stays valid while the tree owns the node, since moving
// unique_ptrs inside the vector does not move the node itself.
TTypeNode* TTypeTreeModel::Insert(TTypeNode* Parent, std::unique_ptr<TTypeNode> Node) {
  Node->Parent = Parent;
  Node->SortKey = CaseFoldKey(Node->Entry.Name);
  auto& kids = Parent->Children;
  auto at = std::upper_bound(kids.begin(), kids.end(), Node->SortKey,
                             [](const std::string& k, const std::unique_ptr<TTypeNode>& c) {
                               return k < c->SortKey;
                             });
  int row = static_cast<int>(at - kids.begin());
  beginInsertRows(IndexOf(Parent), row, row);
  TTypeNode* raw = Node.get();
  kids.insert(at, std::move(Node));
  endInsertRows();
  return raw;
}

// Called after a node's Name changed: refreshes its key, moves it to its sorted place among
// unchanged siblings and redraws it.
void TTypeTreeModel::Relabelled(TTypeNode* Node) {
  Node->SortKey = CaseFoldKey(Node->Entry.Name);
  auto& kids = Node->Parent->Children;
  int from = RowInParent(Node);
  // Only this key changed, so the others stay in order: find the new place among them.
  int to = from;
  while (to > 0 && Node->SortKey < kids[to - 1]->SortKey) --to;
  while (to + 1 < static_cast<int>(kids.size()) && kids[to + 1]->SortKey < Node->SortKey) ++to;
  if (to != from) {
    QModelIndex parent = IndexOf(Node->Parent);
    // Qt counts the destination before removal: moving row 1 down to place 3 passes 4, while
    // moving up to place 0 passes 0.
    beginMoveRows(parent, from, from, parent, to > from ? to + 1 : to);
    auto moving = std::move(kids[from]);
    kids.erase(kids.begin() + from);
    kids.insert(kids.begin() + to, std::move(moving));
    endMoveRows();
  }
  Repaint(Node);
}

void TTypeTreeModel::Repaint(const TTypeNode* Node) {
  QModelIndex i = IndexOf(Node);
  if (i.isValid()) emit dataChanged(i, i);
}

// Sends one dataChanged per parent, covering its first to last child, over the whole tree, so
// every label, icon and box is redrawn.
void TTypeTreeModel::RepaintAll() {
  std::function<void(const TTypeNode*)> walk = [&](const TTypeNode* n) {
    if (!n->Children.empty())
      emit dataChanged(IndexOf(n->Children.front().get()), IndexOf(n->Children.back().get()));
    for (const auto& c : n->Children) walk(c.get());
  };
  walk(&Form.Root);
}

// Frees every node; Groups, the memo and Focused still point at them, so ClearLists resets those
// alongside.
void TTypeTreeModel::Clear() {
  beginResetModel();
  Form.Root.Children.clear();
  endResetModel();
}

// ---------------------------------------------------------------------------------------------
// File list model

TFileListModel::TFileListModel(TFormFiles& Owner) : QAbstractTableModel(&Owner), Form(Owner) {}

// A flat list: only the invisible root has rows, one per index in Shown.
int TFileListModel::rowCount(const QModelIndex& Parent) const {
  return Parent.isValid() ? 0 : static_cast<int>(Shown.size());
}

int TFileListModel::columnCount(const QModelIndex& Parent) const {
  return Parent.isValid() ? 0 : FileColumnCount;
}

// Maps a view row to its index in Form.Rows; -1 for an invalid or stale index.
int32_t TFileListModel::RowOf(const QModelIndex& Index) const {
  if (!Index.isValid() || Index.row() < 0 || Index.row() >= static_cast<int>(Shown.size()))
    return -1;
  return Shown[Index.row()];
}

// Binary search that relies on Shown being ascending: Rebuild walks Rows in order and Append only
// adds the newest row. Gives column 0, or an invalid index when the row is not shown.
QModelIndex TFileListModel::IndexOfRow(int32_t Row) const {
  auto it = std::lower_bound(Shown.begin(), Shown.end(), Row);
  if (it == Shown.end() || *it != Row) return {};
  return index(static_cast<int>(it - Shown.begin()), 0);
}

// Only the name column has an icon and a check box; a row whose ExtensionMatches is false is drawn
// in red in every column.
QVariant TFileListModel::data(const QModelIndex& Index, int Role) const {
  int32_t r = RowOf(Index);
  if (r < 0) return {};
  const TFileRow& row = Form.Rows[r];
  if (!row.Entry) return {};
  switch (Role) {
    case Qt::DisplayRole: return Form.CellText(row, Index.column());
    case Qt::DecorationRole:
      if (Index.column() == colName && Form.Images) return Form.Images->Icon(row.Entry->ImageIndex);
      return {};
    case Qt::CheckStateRole:
      if (Index.column() == colName) return row.Checked ? Qt::Checked : Qt::Unchecked;
      return {};
    case Qt::TextAlignmentRole:
      return static_cast<int>(Columns[Index.column()].Align | Qt::AlignVCenter);
    case Qt::ForegroundRole:
      if (!row.Entry->ExtensionMatches) return QColor(255, 0, 0);
      return {};
    default: return {};
  }
}

// As in the type tree, anything but Unchecked checks the row; RowChecked then resyncs the box of
// its type group.
bool TFileListModel::setData(const QModelIndex& Index, const QVariant& Value, int Role) {
  int32_t r = RowOf(Index);
  if (r < 0 || Role != Qt::CheckStateRole) return false;
  bool checked = Value.toInt() != Qt::Unchecked;
  RunGuarded("vstFilesChecked", [&] { Form.RowChecked(r, checked); }, &Form);
  return true;
}

Qt::ItemFlags TFileListModel::flags(const QModelIndex& Index) const {
  if (!Index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
  if (Index.column() == colName) f |= Qt::ItemIsUserCheckable;
  return f;
}

QVariant TFileListModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
  if (Orientation != Qt::Horizontal || Section < 0 || Section >= FileColumnCount) return {};
  if (Role == Qt::DisplayRole) return QString::fromUtf16(Columns[Section].Caption);
  if (Role == Qt::TextAlignmentRole) return static_cast<int>(Columns[Section].Align);
  return {};
}

// Shown becomes the ascending indices of all rows whose Visible flag is set; views lose their
// current index across the reset.
void TFileListModel::Rebuild() {
  beginResetModel();
  Shown.clear();
  for (size_t i = 0; i < Form.Rows.size(); ++i)
    if (Form.Rows[i].Visible) Shown.push_back(static_cast<int32_t>(i));
  endResetModel();
}

// Adds one row at the end without a reset; the caller must pass the last index of Rows so Shown
// stays ascending.
void TFileListModel::Append(int32_t Row) {
  int at = static_cast<int>(Shown.size());
  beginInsertRows({}, at, at);
  Shown.push_back(Row);
  endInsertRows();
}

void TFileListModel::RepaintAll() {
  if (!Shown.empty())
    emit dataChanged(index(0, 0), index(static_cast<int>(Shown.size()) - 1, FileColumnCount - 1));
}

// ---------------------------------------------------------------------------------------------
// The form

TFormFiles::TFormFiles(TFileDrivers* Drivers, const TImageList* Images, int32_t* FilesFound,
                       QWidget* Parent)
    : QWidget(Parent),
      Drivers(Drivers),
      Types(Drivers),
      Images(Images),
      FilesFound(FilesFound ? FilesFound : &OwnFilesFound) {
  setObjectName(QStringLiteral("TFormFiles"));
  QFont f = font();
  f.setFamilies({QStringLiteral("MS PGothic"), QStringLiteral("Noto Sans CJK JP")});
  f.setPixelSize(12);
  setFont(f);

  // Root is the invisible parent of all type nodes. Groups[0] stays null so a GroupId can index
  // Groups directly: each new node is pushed right after taking the next id.
  Root.Entry.NodeKind = 255;
  Groups.push_back(nullptr);
  // Both views' headers and the list's horizontal scroll bar follow this flag, and UpdateHeaders
  // does nothing without it.
  UseTreeHeaders = GetOSVersionClass() == 3;

  TypeModel = new TTypeTreeModel(*this);
  FileModel = new TFileListModel(*this);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  Splitter1 = new QSplitter(Qt::Horizontal, this);
  Splitter1->setHandleWidth(4);
  layout->addWidget(Splitter1);

  auto* typeView = new TResultTree(Splitter1);
  vstTypeList = typeView;
  vstTypeList->setObjectName(QStringLiteral("vstTypeList"));
  vstTypeList->setToolTip(QStringLiteral("検索したドライブとフォルダ"));
  vstTypeList->setModel(TypeModel);
  vstTypeList->setHeaderHidden(!UseTreeHeaders);
  vstTypeList->setUniformRowHeights(true);
  vstTypeList->setExpandsOnDoubleClick(true);
  vstTypeList->setColumnWidth(0, 181);

  auto* fileView = new TResultTree(Splitter1);
  vstFiles = fileView;
  vstFiles->setObjectName(QStringLiteral("vstFiles"));
  vstFiles->setToolTip(QStringLiteral("復活するファイルの一覧 "));
  vstFiles->setModel(FileModel);
  vstFiles->setRootIsDecorated(false);
  vstFiles->setItemsExpandable(false);
  vstFiles->setUniformRowHeights(true);
  vstFiles->setAllColumnsShowFocus(true);
  vstFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
  vstFiles->setSelectionBehavior(QAbstractItemView::SelectRows);
  vstFiles->setSortingEnabled(false);
  vstFiles->setHeaderHidden(!UseTreeHeaders);
  vstFiles->setHorizontalScrollBarPolicy(UseTreeHeaders ? Qt::ScrollBarAsNeeded
                                                        : Qt::ScrollBarAlwaysOff);
  vstFiles->header()->setSectionsClickable(true);
  vstFiles->header()->setStretchLastSection(false);
  vstFiles->header()->setSortIndicatorShown(false);
  // A saved width above zero wins; otherwise the column gets its fitting width.
  for (int c = 0; c < FileColumnCount; ++c)
    vstFiles->setColumnWidth(c, FileColumnWidths[c] > 0 ? FileColumnWidths[c] : FittingColumnWidth(c));
  // Lets eventFilter take the space key before the list view handles it.
  vstFiles->installEventFilter(this);

  Splitter1->addWidget(vstTypeList);
  Splitter1->addWidget(vstFiles);
  Splitter1->setStretchFactor(0, 0);
  Splitter1->setStretchFactor(1, 1);
  // The type pane keeps its width when the form resizes; the list takes the rest.
  const int pane = TypePaneWidth > 0 ? TypePaneWidth : FittingTypePaneWidth();
  Splitter1->setSizes({pane, 500});
  // The single type column fills the pane less the 4-pixel splitter handle.
  vstTypeList->setColumnWidth(0, pane - 4);
  // The widths the user gives the columns and the pane are kept in the settings.
  connect(vstFiles->header(), &QHeaderView::sectionResized, this, [](int Section, int, int Size) {
    if (Section >= 0 && Section < FileColumnCount && Size > 0) FileColumnWidths[Section] = Size;
  });
  connect(Splitter1, &QSplitter::splitterMoved, this, [this] {
    const QList<int> sizes = Splitter1->sizes();
    if (!sizes.isEmpty() && sizes[0] > 0) TypePaneWidth = sizes[0];
  });

  // Moving the focus in the type tree picks the rows to show: Focused becomes the current node, or
  // null when there is none, and vstTypeListClick rebuilds the list from it.
  typeView->FocusMoved = [this] {
    RunGuarded("vstTypeListFocusChanged", [&] {
      const QModelIndex current = vstTypeList->currentIndex();
      Focused = current.isValid() ? TypeModel->NodeOf(current) : nullptr;
      vstTypeListClick();
    }, this);
  };
  connect(vstTypeList->selectionModel(), &QItemSelectionModel::currentChanged, typeView,
          [typeView] { typeView->CurrentChanged(); });
  connect(vstTypeList, &QTreeView::clicked, this,
          [this] { RunGuarded("vstTypeListClick", [&] { vstTypeListClick(); }, this); });
  fileView->FocusMoved = [this] {
    RunGuarded("vstFilesFocusChanged", [&] { emit FocusedFileChanged(); }, this);
  };
  connect(vstFiles->selectionModel(), &QItemSelectionModel::currentChanged, fileView,
          [fileView] { fileView->CurrentChanged(); });
  connect(vstFiles->header(), &QHeaderView::sectionClicked, this, [this](int Section) {
    RunGuarded("vstFilesHeaderClick", [&] { vstFilesHeaderClick(Section); }, this);
  });
}

TFormFiles::~TFormFiles() {
  // The views go before the data they show.
  vstFiles->setModel(nullptr);
  vstTypeList->setModel(nullptr);
}

int TFormFiles::InitialColumnWidth(int Column) {
  return Column >= 0 && Column < FileColumnCount ? Columns[Column].Width : 0;
}

// The result is the largest of the default width, the caption with sort arrow and margins, and the
// width of the widest sample value, so no column starts narrower than Columns gives.
int TFormFiles::FittingColumnWidth(int Column) const {
  if (Column < 0 || Column >= FileColumnCount) return 0;
  QStyle* style = vstFiles->style();
  QHeaderView* header = vstFiles->header();
  // The caption beside the sort arrow, with the header's margins.
  const int headerMargin = style->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
  const int arrow = style->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header);
  const int caption = header->fontMetrics().horizontalAdvance(Q(Columns[Column].Caption)) + arrow + 4 * headerMargin + 8;
  // The widest value the column shows in full: a size of a terabyte, a date with two-digit
  // day and hour, the longest state and type names.
  QString widest;
  switch (Column) {
    case colSize: widest = SizeText(int64_t{999999} << 20); break;
    case colType: widest = QStringLiteral("Other FileType"); break;
    case colState:
      // One sample from each band that RecoverableString tells apart; the longest text is
      // measured.
      for (uint8_t v : {0, 40, 80, 95, 100, 150})
        if (RecoverableString(v).size() > widest.size()) widest = RecoverableString(v);
      break;
    case colWritten:
    case colCreated: widest = GetDate(133799003380000000LL); break;  // 2024-12-28 22:58:58
    default: break;
  }
  const int cellMargin = 2 * style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, vstFiles) + 12;
  const int value = widest.isEmpty() ? 0 : vstFiles->fontMetrics().horizontalAdvance(widest) + cellMargin;
  return std::max({Columns[Column].Width, caption, value});
}

// Never narrower than 185 pixels.
int TFormFiles::FittingTypePaneWidth() const {
  // A type group three levels down (drive, result group, type) with its box, picture and count.
  const int indent = vstTypeList->indentation();
  const int box = vstTypeList->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, vstTypeList);
  const int text = vstTypeList->fontMetrics().horizontalAdvance(QStringLiteral("Other FileType  (99999)"));
  return std::max(185, 3 * indent + box + 16 + text + 24);
}

void TFormFiles::showEvent(QShowEvent* Event) {
  // The caption is set on every show, and headerDataChanged makes the view redraw it.
  TypeModel->Caption = QStringLiteral("ファイルの種類のリスト");
  emit TypeModel->headerDataChanged(Qt::Horizontal, 0, 0);
  QWidget::showEvent(Event);
}

bool TFormFiles::eventFilter(QObject* Watched, QEvent* Event) {
  // Space toggles the check of every selected row; returning true keeps the view from handling the
  // key as well.
  if (Watched == vstFiles && Event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(Event)->key() == Qt::Key_Space) {
    RunGuarded("vstFilesKeyAction", [&] { ToggleSelectedRows(); }, this);
    return true;
  }
  return QWidget::eventFilter(Watched, Event);
}

// --- Texts ------------------------------------------------------------------------------------

QString TFormFiles::RecoverableString(uint8_t Value) {
  // The overwritten test comes first and wins over the bands: up to 50, 51 to 90, 91 to 99,
  // exactly 100, and anything above 100 each get their own text.
  if (IsOverwrittenState(Value)) return QStringLiteral("上書き");
  if (Value <= 50) return QStringLiteral("悪い");
  if (Value <= 90) return QStringLiteral("Medium");
  if (Value <= 99) return QStringLiteral("良い");
  if (Value == 100) return QStringLiteral("とても良い");
  return QStringLiteral("未知");
}

QString TFormFiles::GetDate(int64_t Value) {
  // A time from a damaged disk may lie beyond what a date can show.
  if (Value <= 0 || Value > LastShownTime) return QStringLiteral("-");
  // Ticks become milliseconds, then whole days shifted to count from 1899-12-30: 109205 days and
  // 12 hours give day 0 and frac 0.5, so 0.5.
  int64_t ms = Value / 10000;
  int64_t day = ms / 86400000 - DaysFrom1601To1899;
  double frac = static_cast<double>(ms % 86400000) / 86400000.0;
  // Before 1899-12-30 the day counts down while the time of day still counts up.
  TDateTime when = day >= 0 ? static_cast<double>(day) + frac : static_cast<double>(day) - frac;
  // An empty text from FormatDriverDate also shows "-"; the text is read in the local 8-bit
  // encoding.
  std::string text = FormatDriverDate(when);
  if (text.empty()) return QStringLiteral("-");
  return QString::fromLocal8Bit(text.c_str());
}

// Rounds up to whole kilobytes: 1 and 1024 bytes give "1 KB", 1025 gives "2 KB", 0 gives "0 KB".
QString TFormFiles::SizeText(int64_t Size) {
  int64_t kb = Size / 1024;
  if (Size % 1024 > 0) ++kb;
  return QString::number(kb) + QStringLiteral(" KB");
}

QString TFormFiles::CellText(const TFileRow& Row, int Column) const {
  const TFileEntry& e = *Row.Entry;
  QString text;
  switch (Column) {
    case colSize: text = SizeText(e.Size); break;
    case colType:
      // A recognised file (DriverIndex above zero) with a group shows the group's type name; any
      // other shows its extension.
      text = e.DriverIndex > 0 && Row.Group ? Q(Row.Group->TypeName) : Q(e.Extension);
      break;
    case colState: text = RecoverableString(e.Recoverability); break;
    case colFolder: text = Q(e.Folder); break;
    case colWritten: text = GetDate(e.WriteTime); break;
    case colCreated: text = GetDate(e.CreationTime); break;
    case colComment: text = QString::fromStdString(AnsiToUtf8(e.Information.Summary())); break;
    default: text = Q(e.Name); break;
  }
  // The name column and any unknown column show the name; empty text becomes a single space.
  return text.isEmpty() ? QStringLiteral(" ") : text;
}

// --- Adding -----------------------------------------------------------------------------------

static TTypeNode* FindFileSystem(TTypeNode* Node, TGenericFileSystem* FileSystem) {
  // Depth-first, a parent before its children; gives the first node whose reader pointer equals
  // FileSystem, a null one included.
  for (auto& c : Node->Children) {
    if (c->Entry.FileSystem == FileSystem) return c.get();
    if (TTypeNode* n = FindFileSystem(c.get(), FileSystem)) return n;
  }
  return nullptr;
}

// A device or result-group node: its counters start at -1 until the first recount.
TTypeNode* TFormFiles::AddGroupNode(TTypeNode* Parent, uint8_t NodeKind,
                                    TGenericFileSystem* FileSystem, const std::u16string& Name,
                                    int32_t ImageIndex, uint8_t Kind) {
  auto node = std::make_unique<TTypeNode>();
  TFileEntry& e = node->Entry;
  e.NodeKind = NodeKind;
  e.Name = Name;
  e.FileSystem = FileSystem;
  e.Size = -1;
  e.AllocatedSize = -1;
  // Taking the id and pushing onto Groups together keeps Groups[GroupId] equal to this node.
  e.GroupId = ++LastGroupId;
  e.ImageIndex = ImageIndex;
  e.Kind = Kind;
  TTypeNode* raw = TypeModel->Insert(Parent, std::move(node));
  Groups.push_back(raw);
  // The new node may now be the first match in tree order for the memo's label, so the memo is
  // dropped.
  ForgetGroupMemo();
  return raw;
}

void TFormFiles::AddRootNode(TGenericFileSystem* FileSystem, const std::u16string& Name,
                             int32_t ImageIndex) {
  // One device node per reader; a second call for the same reader adds nothing.
  if (FindFileSystem(&Root, FileSystem)) return;
  // An ImageIndex of -1 is replaced by picture 2.
  AddGroupNode(&Root, nkDevice, FileSystem, Name, ImageIndex == -1 ? 2 : ImageIndex, 0);
}

bool TFormFiles::AddSubNode(TGenericFileSystem* FileSystem, const std::u16string& Name,
                            int32_t ImageIndex) {
  TTypeNode* device = FindFileSystem(&Root, FileSystem);
  // Returns false and adds nothing when the reader has no node yet.
  if (!device) return false;
  // A group of a searched drive (its search results, a rebuilt partition) shows the state of
  // its files; a searched folder's group (no reader) holds whole files only.
  AddGroupNode(device, nkResultGroup, FileSystem, Name, ImageIndex, FileSystem ? fkDeleted : fkInFolder);
  return true;
}

static TTypeNode* FindGroup(TTypeNode* Node, const std::u16string& UpperName,
                            TGenericFileSystem* FileSystem) {
  // UpperName must already be a GroupLabelKey; a node matches when its reader is the same and its
  // label's key equals UpperName. The length test skips computing keys for names of another
  // length.
  for (auto& c : Node->Children) {
    TTypeNode* n = c.get();
    if (n->Entry.FileSystem == FileSystem && n->Entry.Name.size() == UpperName.size() &&
        GroupLabelKey(n->Entry.Name) == UpperName)
      return n;
    if (TTypeNode* found = FindGroup(n, UpperName, FileSystem)) return found;
  }
  return nullptr;
}

void TFormFiles::RelabelGroup(TTypeNode* Group) {
  // A type name "JPEG" with 12 counted files gives "JPEG  (12)"; the count is AllocatedSize, the
  // files the filter keeps.
  Group->Entry.Name = Group->TypeName + u"  (" + Decimal(Group->Entry.AllocatedSize) + u")";
  TypeModel->Relabelled(Group);
  // A relabelled node could now be the first one that matches the remembered name.
  if (MemoNode && GroupLabelKey(Group->Entry.Name) == MemoName) ForgetGroupMemo();
}

int32_t TFormFiles::AddFile2(const std::u16string& GroupName, TFileEntry& Entry) {
  // The result group: the first node in tree order with this label and reader.
  std::u16string upper = GroupLabelKey(GroupName);
  TTypeNode* result = nullptr;
  // The memo holds the last result group found for a label and reader, saving a tree search for
  // runs of files from one group.
  if (MemoNode && MemoFileSystem == Entry.FileSystem && MemoName == upper) {
    result = MemoNode;
  } else {
    result = FindGroup(&Root, upper, Entry.FileSystem);
    // With no such result group the file is dropped and the count comes back unchanged.
    if (!result) return *FilesFound;
    MemoNode = result;
    MemoName = upper;
    MemoFileSystem = Entry.FileSystem;
  }

  // The type.
  const TResultType type = Types.Of(Entry);
  const std::u16string& typeName = type.Name;
  const int32_t typeImage = type.ImageIndex;

  // Its group under the result group.
  TTypeNode* group = nullptr;
  // Type groups match by exact TypeName, not folded, among the result group's direct children
  // only.
  for (auto& c : result->Children)
    if (c->Entry.NodeKind == nkTypeGroup && c->TypeName == typeName) {
      group = c.get();
      break;
    }

  // A new type group.
  const bool isNew = group == nullptr;
  if (!group) {
    auto node = std::make_unique<TTypeNode>();
    TFileEntry& e = node->Entry;
    e.Name = typeName;
    e.Size = 0;
    e.AllocatedSize = 0;
    e.DriverIndex = Entry.DriverIndex;
    e.SubDriverIndex = Entry.SubDriverIndex;
    e.Kind = Entry.Kind;
    e.NodeKind = nkTypeGroup;
    e.GroupId = ++LastGroupId;
    e.FileSystem = result->Entry.FileSystem;
    e.ImageIndex = typeImage;
    node->TypeName = typeName;
    group = TypeModel->Insert(result, std::move(node));
    Groups.push_back(group);
    // Every ancestor of a new type group is expanded so it can be seen.
    for (TTypeNode* a = group->Parent; a && a != &Root; a = a->Parent)
      vstTypeList->expand(TypeModel->IndexOf(a));
  }

  // Counts and label.
  if (!Entry.FilteredOut) ++group->Entry.AllocatedSize;
  ++group->Entry.Size;
  RelabelGroup(group);
  const bool visible = group->Entry.AllocatedSize > 0;
  // A new group is synced even when its flag is unchanged, so the view's hidden state is set for
  // it at least once.
  if (visible != group->Visible || isNew) {
    group->Visible = visible;
    SyncTypeVisibility(group);
  }

  // A name for a nameless lost file.
  NameLostFile(Entry, typeName, group->Entry.AllocatedSize);

  // The row, hidden.
  TFileRow row;
  row.Entry = std::make_unique<TFileEntry>();
  // The row's entry takes the type group's GroupId and picture, so vstTypeListClick and the check
  // marks find the row by its group.
  row.Entry->Assign(Entry);
  row.Entry->NodeKind = nkTypeGroup;
  row.Entry->GroupId = group->Entry.GroupId;
  row.Entry->ImageIndex = typeImage;
  row.Group = group;
  Rows.push_back(std::move(row));
  ++group->Rows;
  int32_t rowIndex = static_cast<int32_t>(Rows.size()) - 1;

  // A file the filter does not hide counts as found.
  if (!Entry.FilteredOut) ++*FilesFound;

  // A checked group checks its new file.
  if (group->Check == csChecked) {
    SetRowCheck(Rows[rowIndex], true);
    // UpdateFilesList recomputes the group's box from its counters, which stay all checked.
    UpdateFilesList(rowIndex);
  }

  // Shown at once while its own group has the focus.
  if (Focused && Focused->Entry.GroupId == group->Entry.GroupId && !Entry.FilteredOut) {
    Rows[rowIndex].Visible = true;
    // Append fits here because rowIndex is the last row, keeping Shown ascending.
    FileModel->Append(rowIndex);
  }

  // The type tree shows the new count.
  TypeModel->Repaint(result);
  return *FilesFound;
}

// --- Counting and visibility ------------------------------------------------------------------

void TFormFiles::SyncTypeVisibility(TTypeNode* Node) {
  QModelIndex i = TypeModel->IndexOf(Node);
  if (i.isValid()) vstTypeList->setRowHidden(i.row(), i.parent(), !Node->Visible);
}

void TFormFiles::UpdateDriveList() {
  // Every type group count is rebuilt from the rows: a group of three rows with one filtered out
  // reads "(2)" and stays visible; with all three filtered out it is hidden and keeps its old
  // label.
  for (size_t id = 1; id < Groups.size(); ++id)
    if (Groups[id]->Entry.NodeKind == nkTypeGroup) Groups[id]->Entry.AllocatedSize = 0;
  int32_t running = 0;
  // Each row counts once, for the group it was added to.
  for (const TFileRow& r : Rows) {
    if (r.Entry->FilteredOut) continue;
    ++running;
    if (r.Group) ++r.Group->Entry.AllocatedSize;
  }
  for (size_t id = 1; id < Groups.size(); ++id) {
    TTypeNode* g = Groups[id];
    if (g->Entry.NodeKind != nkTypeGroup) continue;
    if (g->Entry.AllocatedSize > 0) {
      g->Visible = true;
      RelabelGroup(g);
    } else {
      g->Visible = false;
    }
    SyncTypeVisibility(g);
    TypeModel->Repaint(g);
  }
  *FilesFound = running;
}

void TFormFiles::DeleteRows(const std::vector<int32_t>& RowIndexes) {
  // Indices out of range are ignored and duplicates count once. Kept rows move to a new vector in
  // their old order, so later row indices shift and the list is rebuilt from the Visible flags.
  if (RowIndexes.empty()) return;
  std::vector<bool> drop(Rows.size(), false);
  for (int32_t i : RowIndexes)
    if (i >= 0 && i < RowCount()) drop[static_cast<size_t>(i)] = true;
  std::vector<TFileRow> kept;
  kept.reserve(Rows.size());
  for (size_t i = 0; i < Rows.size(); ++i) {
    TFileRow& r = Rows[i];
    if (!drop[i]) {
      kept.push_back(std::move(r));
      continue;
    }
    if (TTypeNode* g = r.Group) {
      --g->Rows;
      if (r.Checked) --g->CheckedRows;
      --g->Entry.Size;
    }
  }
  Rows = std::move(kept);
  // The groups' check marks follow what is left in them.
  for (size_t id = 1; id < Groups.size(); ++id) {
    TTypeNode* g = Groups[id];
    // A group left with no rows keeps its old mark.
    if (g->Entry.NodeKind != nkTypeGroup || g->Rows <= 0) continue;
    g->Check = g->CheckedRows == 0 ? csUnchecked : g->CheckedRows == g->Rows ? csChecked : csMixed;
  }
  // GetState refreshes each top-level node and everything below it from the type groups' marks.
  for (auto& c : Root.Children) c->Check = GetState(c.get());
  RebuildFileList();
  TypeModel->RepaintAll();
}

void TFormFiles::ShowAllTypeNodes(TTypeNode* Node) {
  for (auto& c : Node->Children) {
    c->Visible = true;
    SyncTypeVisibility(c.get());
    ShowAllTypeNodes(c.get());
  }
}

void TFormFiles::ResetGroupCounts() {
  // Counts every file again, as after clearing the filter: each counted group (AllocatedSize not
  // -1, so device and result nodes stay skipped) takes AllocatedSize from Size, then every type
  // node is shown.
  for (size_t id = 1; id < Groups.size(); ++id) {
    TTypeNode* g = Groups[id];
    if (g->Entry.AllocatedSize == -1) continue;
    g->Entry.AllocatedSize = g->Entry.Size;
    RelabelGroup(g);
  }
  ShowAllTypeNodes(&Root);
  TypeModel->RepaintAll();
}

void TFormFiles::HideTypeGroups() {
  for (size_t id = 1; id < Groups.size(); ++id) {
    TTypeNode* g = Groups[id];
    if (g->Entry.NodeKind != nkTypeGroup) continue;
    g->Visible = false;
    SyncTypeVisibility(g);
  }
}

void TFormFiles::ShowRow(int32_t Row, bool Shown) {
  // Does nothing for an index out of range or an unchanged flag.
  if (Row < 0 || Row >= RowCount() || Rows[Row].Visible == Shown) return;
  Rows[Row].Visible = Shown;
  RebuildFileList();
}

void TFormFiles::ShowAllFiles() {
  // Clears the filter for every row and shows all of them, whatever node has the focus.
  for (TFileRow& r : Rows) {
    r.Entry->FilteredOut = false;
    r.Visible = true;
  }
  RebuildFileList();
  ResetGroupCounts();
  *FilesFound = RowCount();
}

void TFormFiles::HideAllFiles() {
  for (TFileRow& r : Rows) {
    r.Entry->FilteredOut = true;
    r.Visible = false;
  }
  RebuildFileList();
  *FilesFound = RowCount();
}

void TFormFiles::ClearLists() {
  // Focused and the memo go first, rows before the tree since each row's Group points into it, and
  // Groups and LastGroupId reset together so the next node gets id 1 at Groups[1].
  Focused = nullptr;
  ForgetGroupMemo();
  Rows.clear();
  RebuildFileList();
  TypeModel->Clear();
  Groups.assign(1, nullptr);
  LastGroupId = 0;
  SelectionKind = 0;
  Types.Clear();
}

TTypeNode* TFormFiles::GroupById(int32_t GroupId) const {
  // Id 0, the placeholder, and ids out of range give null.
  if (GroupId <= 0 || GroupId >= static_cast<int32_t>(Groups.size())) return nullptr;
  return Groups[GroupId];
}

int32_t TFormFiles::TypeNodeCount() const { return static_cast<int32_t>(Groups.size()) - 1; }

int32_t TFormFiles::ShownRowCount() const { return FileModel->rowCount(); }

void TFormFiles::RebuildFileList() {
  // The reset drops the current index, so listeners hear of it when there was one.
  const bool hadFocus = vstFiles->currentIndex().isValid();
  FileModel->Rebuild();
  if (hadFocus) emit FocusedFileChanged();
}

int32_t TFormFiles::FocusedRow() const { return FileModel->RowOf(vstFiles->currentIndex()); }

bool TFormFiles::ColumnShown(int Column) const { return !vstFiles->isColumnHidden(Column); }

// --- Selection --------------------------------------------------------------------------------

void TFormFiles::FocusTypeNode(TTypeNode* Node) {
  QModelIndex i = TypeModel->IndexOf(Node);
  // Null, Root or a node without an index clears the current index.
  if (i.isValid())
    vstTypeList->setCurrentIndex(i);
  else
    vstTypeList->selectionModel()->clearCurrentIndex();
}

// Flags, by GroupId, the groups whose rows to show: for a device, nodes after it in tree order
// with its reader; for a result group, its direct children; otherwise the node itself. Then each
// row shows exactly when its group is flagged and the filter keeps it.
void TFormFiles::vstTypeListClick() {
  TTypeNode* f = Focused;
  SelectionKind = 0;
  if (!f) return;
  std::vector<char> in(Groups.size(), 0);
  switch (f->Entry.NodeKind) {
    case nkDevice: {
      SelectionKind = 1;
      // Every node after the device in tree order that belongs to the same reader.
      bool after = false;
      std::function<void(TTypeNode*)> walk = [&](TTypeNode* n) {
        for (auto& c : n->Children) {
          if (after && c->Entry.FileSystem == f->Entry.FileSystem) {
            int32_t id = c->Entry.GroupId;
            if (id > 0 && id < static_cast<int32_t>(in.size())) in[id] = 1;
          }
          // after turns on at the device itself, so its subtree, walked next, and any later node
          // with that reader are flagged.
          if (c.get() == f) after = true;
          walk(c.get());
        }
      };
      walk(&Root);
      break;
    }
    case nkResultGroup:
      for (auto& c : f->Children)
        if (c->Entry.GroupId > 0 && c->Entry.GroupId < static_cast<int32_t>(in.size()))
          in[c->Entry.GroupId] = 1;
      break;
    default:
      if (f->Entry.GroupId > 0 && f->Entry.GroupId < static_cast<int32_t>(in.size()))
        in[f->Entry.GroupId] = 1;
      break;
  }
  // SelectionKind is 1 for a device, 5 for a group whose Kind is fkDeleted and 7 for any other;
  // UpdateHeaders reads it.
  if (f->Entry.NodeKind != nkDevice) SelectionKind = f->Entry.Kind == fkDeleted ? 5 : 7;

  for (TFileRow& r : Rows) {
    int32_t id = r.Entry->GroupId;
    r.Visible = id > 0 && id < static_cast<int32_t>(in.size()) && in[id] && !r.Entry->FilteredOut;
  }
  RebuildFileList();
  UpdateHeaders();
}

void TFormFiles::UpdateHeaders() {
  // With tree headers every column is shown again, then the state column is hidden for kinds 1 and
  // 7.
  if (!UseTreeHeaders) return;
  for (int c = 0; c < FileColumnCount; ++c) vstFiles->setColumnHidden(c, false);
  if (SelectionKind == 1 || SelectionKind == 7) vstFiles->setColumnHidden(colState, true);
}

void TFormFiles::SelectRows(const std::vector<int32_t>& RowIndexes) {
  // Rows not in the list are skipped; each chosen row spans all columns and the result replaces
  // the old selection.
  QItemSelection sel;
  for (int32_t r : RowIndexes) {
    QModelIndex i = FileModel->IndexOfRow(r);
    if (i.isValid()) sel.select(i, FileModel->index(i.row(), FileColumnCount - 1));
  }
  vstFiles->selectionModel()->select(sel, QItemSelectionModel::ClearAndSelect);
}

// --- Check marks ------------------------------------------------------------------------------

void TFormFiles::SetRowCheck(TFileRow& Row, bool Checked) {
  // Keeps the group's CheckedRows equal to its number of checked rows; an unchanged mark returns
  // early so the counter never moves twice.
  if (Row.Checked == Checked) return;
  Row.Checked = Checked;
  if (Row.Group) Row.Group->CheckedRows += Checked ? 1 : -1;
}

void TFormFiles::SetSubtree(TTypeNode* Node, TCheckState State) {
  Node->Check = State;
  for (auto& c : Node->Children) SetSubtree(c.get(), State);
}

void TFormFiles::TypeNodeChecked(TTypeNode* Node, TCheckState State) {
  // Ancestors get their marks from their children: a result group with one checked and one
  // unchecked type group becomes mixed, and so does the device above it.
  if (!Node || Node == &Root) return;
  // The tree's own tri-state tracking: down to every child, then up through the parents.
  SetSubtree(Node, State);
  for (TTypeNode* p = Node->Parent; p && p != &Root; p = p->Parent) {
    bool all = true, none = true;
    for (auto& c : p->Children) {
      if (c->Check != csChecked) all = false;
      if (c->Check != csUnchecked) none = false;
    }
    p->Check = all ? csChecked : none ? csUnchecked : csMixed;
  }
  vstTypeListChecked();
}

void TFormFiles::vstTypeListChecked() {
  // Rows of a checked group become checked, rows of an unchecked group or of an unknown GroupId
  // unchecked; rows of a mixed group keep their marks.
  std::vector<uint8_t> mark(Groups.size(), csUnchecked);
  for (size_t id = 1; id < Groups.size(); ++id) mark[id] = Groups[id]->Check;
  for (TFileRow& r : Rows) {
    int32_t id = r.Entry->GroupId;
    uint8_t m = id > 0 && id < static_cast<int32_t>(mark.size()) ? mark[id] : static_cast<uint8_t>(csUnchecked);
    if (m == csChecked)
      SetRowCheck(r, true);
    else if (m == csUnchecked)
      SetRowCheck(r, false);
  }
  FileModel->RepaintAll();
  TypeModel->RepaintAll();
}

void TFormFiles::RowChecked(int32_t Row, bool Checked) {
  if (Row < 0 || Row >= RowCount()) return;
  SetRowCheck(Rows[Row], Checked);
  UpdateFilesList(Row);
}

TCheckState TFormFiles::GetState(TTypeNode* Node) {
  // A leaf keeps its own mark. A parent is checked when every child is, unchecked when none is
  // checked or mixed, and mixed otherwise; children's marks are written on the way, so one call
  // refreshes a whole subtree.
  if (Node->Children.empty()) return Node->Check;
  bool anyChecked = false, anyMixed = false, allChecked = true;
  for (auto& c : Node->Children) {
    TCheckState s = GetState(c.get());
    c->Check = s;
    if (s == csChecked) anyChecked = true; else allChecked = false;
    if (s == csMixed) anyMixed = true;
  }
  if (allChecked) return csChecked;
  if (!anyChecked && !anyMixed) return csUnchecked;
  return csMixed;
}

void TFormFiles::UpdateFilesList(int32_t RowIndex) {
  // Resyncs the box of the row's group and redraws the row if it is shown.
  if (RowIndex < 0 || RowIndex >= RowCount()) return;
  SyncGroupChecks({GroupById(Rows[RowIndex].Entry->GroupId)});
  QModelIndex i = FileModel->IndexOfRow(RowIndex);
  if (i.isValid()) emit FileModel->dataChanged(i, i);
}

bool TFormFiles::AnyFileChecked() const {
  for (const TFileRow& r : Rows)
    if (r.Checked) return true;
  return false;
}

void TFormFiles::ToggleSelectedRows() {
  // Each selected row flips on its own, so one checked and one unchecked row swap marks; the
  // groups are then deduplicated, their boxes synced and the counts rebuilt.
  const QModelIndexList selected = vstFiles->selectionModel()->selectedRows();
  std::vector<TTypeNode*> groups;
  for (const QModelIndex& i : selected) {
    int32_t r = FileModel->RowOf(i);
    if (r < 0) continue;
    SetRowCheck(Rows[r], !Rows[r].Checked);
    groups.push_back(GroupById(Rows[r].Entry->GroupId));
  }
  // The type tree's boxes follow the rows, as they do for a click on a row's box.
  std::sort(groups.begin(), groups.end());
  groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
  SyncGroupChecks(groups);
  UpdateDriveList();
  FileModel->RepaintAll();
}

// The parameter hides the member Groups. Null entries are skipped: 2 of 5 rows checked gives
// mixed, 5 gives checked, and 0, or a group with no rows, gives unchecked.
void TFormFiles::SyncGroupChecks(const std::vector<TTypeNode*>& Groups) {
  for (TTypeNode* g : Groups) {
    if (!g) continue;
    // The group's counters include hidden rows.
    g->Check = g->CheckedRows == 0 ? csUnchecked
             : g->CheckedRows == g->Rows ? csChecked : csMixed;
  }
  for (auto& c : Root.Children) c->Check = GetState(c.get());
  TypeModel->RepaintAll();
}

// --- Sorting ----------------------------------------------------------------------------------

void TFormFiles::vstFilesHeaderClick(int Column) {
  // Each click on a valid column flips the direction, also when the column changes; other values
  // only record FSortColumn.
  FSortColumn = Column;
  if (Column < 0 || Column >= FileColumnCount) return;
  FSortDescending = !FSortDescending;

  const int32_t focused = FocusedRow();
  // The focused row is remembered by its entry, since sorting moves the rows but not the entries
  // they own.
  const TFileEntry* focusedEntry = focused >= 0 ? Rows[focused].Entry.get() : nullptr;
  const size_t n = Rows.size();
  std::vector<size_t> order(n);
  std::iota(order.begin(), order.end(), 0);

  // Text columns compare folded keys, made once per row rather than once per comparison.
  std::vector<std::string> keys;
  auto textKey = [&](const TFileRow& r) -> std::string {
    const TFileEntry& e = *r.Entry;
    switch (Column) {
      case colName: return CaseFoldKey(e.Name);
      case colFolder: return CaseFoldKey(e.Folder);
      case colComment: {
        std::string s = e.Information.Summary();
        for (char& c : s)
          if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        return s;
      }
      default: return {};
    }
  };
  // Keys are stored by original row index, matching the indices that order holds while sorting.
  if (Column == colName || Column == colFolder || Column == colComment) {
    keys.resize(n);
    for (size_t i = 0; i < n; ++i) keys[i] = textKey(Rows[i]);
  }
  std::vector<std::string> typeKeys, extKeys;
  if (Column == colType) {
    typeKeys.resize(n);
    extKeys.resize(n);
    for (size_t i = 0; i < n; ++i) {
      if (Rows[i].Group) typeKeys[i] = CaseFoldKey(Rows[i].Group->TypeName);
      extKeys[i] = CaseFoldKey(Rows[i].Entry->Extension);
    }
  }

  auto compare = [&](size_t a, size_t b) -> int {
    const TFileEntry& x = *Rows[a].Entry;
    const TFileEntry& y = *Rows[b].Entry;
    auto cmp = [](auto u, auto v) { return u < v ? -1 : u > v ? 1 : 0; };
    switch (Column) {
      case colSize: return cmp(x.Size, y.Size);
      case colType:
        // Two recognised files compare by type name; if either is unrecognised, both compare by
        // extension.
        if (x.DriverIndex > 0 && y.DriverIndex > 0) return typeKeys[a].compare(typeKeys[b]);
        return extKeys[a].compare(extKeys[b]);
      case colState: return cmp(x.Recoverability, y.Recoverability);
      case colWritten: return cmp(x.WriteTime, y.WriteTime);
      case colCreated: return cmp(x.CreationTime, y.CreationTime);
      default: return keys[a].compare(keys[b]);
    }
  };
  // The stable sort keeps equal rows in their previous order, so an earlier sort breaks ties.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    int c = compare(a, b);
    return FSortDescending ? c > 0 : c < 0;
  });

  std::vector<TFileRow> sorted;
  sorted.reserve(n);
  for (size_t i : order) sorted.push_back(std::move(Rows[i]));
  Rows = std::move(sorted);
  // Rebuild is used rather than RebuildFileList, so no FocusedFileChanged is sent here.
  FileModel->Rebuild();  // the focused row gets the focus back below
  vstFiles->header()->setSortIndicatorShown(true);
  vstFiles->header()->setSortIndicator(Column, FSortDescending ? Qt::DescendingOrder
                                                               : Qt::AscendingOrder);
  if (focusedEntry) {
    for (size_t i = 0; i < Rows.size(); ++i)
      if (Rows[i].Entry.get() == focusedEntry) {
        QModelIndex at = FileModel->IndexOfRow(static_cast<int32_t>(i));
        if (at.isValid()) vstFiles->setCurrentIndex(at);
        break;
      }
  }
}
