#include "app/preview.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabBar>
#include <QTableView>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/flows/decoding/xlsbounds.h"
#include "app/flows/preview/previewbounds.h"
#include "platform/codepage.h"
#include "volume/stream.h"

namespace {

QString Ansi(const std::string& Text) { return QString::fromStdString(AnsiToUtf8(Text)); }

// Rows and columns a driver may ask of the grid: more would only stall the window.
constexpr int32_t MaxGridRows = 65536;
constexpr int32_t MaxGridCols = 1024;

class TListSink : public TPreviewList {
public:
  explicit TListSink(QTreeWidget* View) : View(View) {}
  void Clear() override { View->clear(); }
  void AddItem(const std::string& Caption, const std::vector<std::string>& SubItems) override {
    QStringList texts{Ansi(Caption)};
    for (const auto& s : SubItems) texts << Ansi(s);
    auto* item = new QTreeWidgetItem(texts);
    // The columns whose headers are right-aligned (the sizes) hold their values the same way.
    for (int c = 1; c < texts.size(); ++c)
      if (View->headerItem()->textAlignment(c) & Qt::AlignRight) item->setTextAlignment(c, Qt::AlignRight);
    View->addTopLevelItem(item);
  }
  ~TListSink() override { FitListColumns(View); }
  QTreeWidget* View;
};

class TGridSink : public TPreviewGrid {
public:
  explicit TGridSink(QTableWidget* Grid) : Grid(Grid) {}
  void SetColCount(int32_t Count) override {
    Grid->setColumnCount(std::clamp<int32_t>(Count, 0, MaxGridCols));
  }
  void SetRowCount(int32_t Count) override {
    Grid->setRowCount(std::clamp<int32_t>(Count, 0, MaxGridRows));
  }
  void SetFixedCols(int32_t) override {}
  void SetFixedRows(int32_t) override {}
  void SetColWidth(int32_t Col, int32_t Pixels) override {
    if (Col >= 0 && Col < Grid->columnCount()) Grid->setColumnWidth(Col, std::clamp(Pixels, 0, 4000));
  }
  void SetCell(int32_t Col, int32_t Row, const std::string& Text) override {
    if (Col < 0 || Row < 0 || Col >= Grid->columnCount() || Row >= Grid->rowCount()) return;
    Grid->setItem(Row, Col, new QTableWidgetItem(Ansi(Text)));
  }
  QTableWidget* Grid;
};

class TPropertiesSink : public TListViewSink {
public:
  explicit TPropertiesSink(QTreeWidget* View) : View(View) {}
  void Clear() override { View->clear(); }
  void AddItem(const std::string& Caption, const std::string& SubItem) override {
    View->addTopLevelItem(new QTreeWidgetItem(QStringList{Ansi(Caption), Ansi(SubItem)}));
  }
  QTreeWidget* View;
};

}  // namespace

void FitListColumns(QTreeWidget* List) {
  // Every column but the last is widened to its widest text; none becomes narrower than set.
  for (int c = 0; c + 1 < List->columnCount(); ++c) {
    const int set = List->columnWidth(c);
    List->resizeColumnToContents(c);
    if (List->columnWidth(c) < set) List->setColumnWidth(c, set);
  }
}

namespace {

QWidget* MakePanel(QStackedWidget* Stack, const char* Name, QWidget* Content) {
  auto* panel = new QWidget;
  panel->setObjectName(QString::fromLatin1(Name));
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  if (Content) layout->addWidget(Content);
  Stack->addWidget(panel);
  return panel;
}

QTreeWidget* MakeList(const QStringList& Columns, const std::vector<int>& Widths) {
  auto* list = new QTreeWidget;
  list->setRootIsDecorated(false);
  list->setHeaderLabels(Columns);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->setFocusPolicy(Qt::NoFocus);
  list->setUniformRowHeights(true);
  for (size_t i = 0; i < Widths.size(); ++i) list->setColumnWidth(static_cast<int>(i), Widths[i]);
  return list;
}

// RTF of a plain text: every character outside ASCII as a \u escape.
QByteArray TextToRTF(const QString& Text) {
  QByteArray rtf = "{\\rtf1\\ansi\\ansicpg932\\uc1 ";
  for (QChar c : Text) {
    const ushort u = c.unicode();
    if (c == QChar::ParagraphSeparator || u == '\n') rtf += "\\par\n";
    else if (u == '\\' || u == '{' || u == '}') rtf += '\\', rtf += static_cast<char>(u);
    else if (u == '\t') rtf += "\\tab ";
    else if (u >= 0x20 && u < 0x80) rtf += static_cast<char>(u);
    else if (u >= 0x80) rtf += "\\u" + QByteArray::number(static_cast<short>(u)) + "?";
  }
  rtf += "}";
  return rtf;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void THexModel::SetStream(const TMemoryStream* NewStream) {
  beginResetModel();
  FStream = NewStream;
  endResetModel();
}

int THexModel::rowCount(const QModelIndex& Parent) const {
  if (Parent.isValid() || !FStream) return 0;
  return static_cast<int>((FStream->Size() + 15) / 16);
}

int THexModel::columnCount(const QModelIndex& Parent) const { return Parent.isValid() ? 0 : 9; }

QVariant THexModel::data(const QModelIndex& Index, int Role) const {
  if (!FStream || !Index.isValid()) return {};
  const int64_t size = FStream->Size();
  const int64_t line = int64_t{Index.row()} * 16;
  if (line >= size) return {};
  const uint8_t* p = FStream->Memory();
  if (Role == Qt::ForegroundRole && Index.column() < 8)
    return QColor(Index.column() % 2 ? Qt::darkBlue : Qt::blue);
  if (Role != Qt::DisplayRole) return {};
  if (Index.column() < 8) {
    QString text;
    for (int64_t i = line + Index.column() * 2; i < std::min(size, line + Index.column() * 2 + 2); ++i)
      text += QStringLiteral("%1").arg(p[i], 2, 16, QLatin1Char('0')).toUpper();
    return text;
  }
  // The characters of the line: ASCII and the code page's single-byte katakana; dots else.
  QString text;
  for (int64_t i = line; i < std::min(size, line + 16); ++i) {
    const uint8_t b = p[i];
    if (b >= 0x20 && b < 0x7F) text += QChar(b);
    else if (b >= 0xA1 && b <= 0xDF) text += QChar(0xFF61 + (b - 0xA1));
    else text += QLatin1Char('.');
  }
  return text;
}

QVariant THexModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
  if (Role == Qt::ForegroundRole && Orientation == Qt::Vertical) return QColor(Qt::red);
  if (Role != Qt::DisplayRole) return {};
  if (Orientation == Qt::Vertical)
    return QStringLiteral("%1:").arg(int64_t{Section} * 16, 8, 16, QLatin1Char('0')).toUpper();
  if (Section < 8) return QStringLiteral("%1").arg(Section * 2, 2, 16, QLatin1Char('0')).toUpper();
  return {};
}

void TSheetModel::Reload() {
  beginResetModel();
  endResetModel();
}

void TSheetModel::Refill() {
  if (rowCount() > 0 && columnCount() > 0)
    emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {Qt::DisplayRole});
}

int TSheetModel::rowCount(const QModelIndex& Parent) const {
  return Parent.isValid() ? 0 : static_cast<int>(std::min<uint32_t>(Book.Rows, 1u << 20));
}

int TSheetModel::columnCount(const QModelIndex& Parent) const {
  return Parent.isValid() ? 0 : static_cast<int>(std::min<uint32_t>(Book.Cols, 16384));
}

QVariant TSheetModel::data(const QModelIndex& Index, int Role) const {
  if (Role != Qt::DisplayRole || !Index.isValid()) return {};
  return QString::fromStdString(Book.Cell(static_cast<uint32_t>(Index.row()),
                                          static_cast<uint32_t>(Index.column())));
}

QVariant TSheetModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
  if (Role != Qt::DisplayRole) return {};
  if (Orientation == Qt::Vertical) return Section + 1;
  QString name;
  for (int n = Section + 1; n > 0; n = (n - 1) / 26) name.prepend(QChar('A' + (n - 1) % 26));
  return name;
}

Qt::ItemFlags TSheetModel::flags(const QModelIndex& Index) const {
  // Every cell refuses edits.
  return Index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void TPictureView::SetPicture(const QImage& Picture) {
  FPicture = Picture;
  update();
}

void TPictureView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  if (FPicture.isNull()) return;
  QSize size = FPicture.size();
  if (size.width() > width() || size.height() > height()) size.scale(this->size(), Qt::KeepAspectRatio);
  const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(target, FPicture);
}

THTMLViewer::THTMLViewer(QWidget* Parent) : QTextBrowser(Parent) {
  setOpenLinks(false);
  setOpenExternalLinks(false);
  setUndoRedoEnabled(false);
  setTextInteractionFlags(Qt::LinksAccessibleByMouse);
  // The page layout program lays a page out at this width before the viewer does, and at the
  // width the scroll bar leaves.
  setMinimumWidth(MinWidth);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // The viewer sets the width a page is laid out at itself (FitWidth): a page is never laid out
  // at a width the page layout program did not cover, also while the viewer is resized.
  setLineWrapColumnOrWidth(MinWidth);
  setLineWrapMode(QTextEdit::FixedPixelWidth);
}

// An empty answer that is not a null one: the document would read a null one's local file or
// data URL by itself.
QVariant THTMLViewer::loadResource(int, const QUrl&) {
  ++Refused;
  return QVariant(QByteArray());
}

namespace {

// A page's document: it asks its viewer for every resource, which refuses them all.
class THTMLPage : public QTextDocument {
public:
  explicit THTMLPage(THTMLViewer* Viewer) : QTextDocument(Viewer), Viewer(Viewer) {}

protected:
  QVariant loadResource(int Type, const QUrl& Name) override { return Viewer->loadResource(Type, Name); }

private:
  THTMLViewer* Viewer;
};

}  // namespace

TPageRequest THTMLViewer::PageRequest(const QString& Html, bool Picture) const {
  TPageRequest request;
  request.Html = Html;
  request.Font = font().toString();
  request.WrapMode = static_cast<int32_t>(wordWrapMode());
  request.Dpi = logicalDpiY();
  const int width = std::max(1, viewport()->width());
  request.CheckWidth = std::min(width, std::max(1, MinWidth - (this->width() - viewport()->width())));
  request.WideWidth = std::min<int>(width, MaxDecodedSide);
  request.ViewHeight = std::clamp(viewport()->height(), 0, MaxDecodedSide);
  if (Picture) {
    const qreal scale = devicePixelRatioF();
    request.PictureScale = static_cast<int32_t>(std::lround(scale * 100));
    request.PictureWidth = std::min<int>(width, static_cast<int>(MaxDecodedSide / scale));
    request.PictureHeight = std::clamp<int>(viewport()->height(), 1, static_cast<int>(MaxDecodedSide / scale));
  }
  request.TextColour = palette().text().color().rgba();
  request.BaseColour = palette().base().color().rgba();
  request.LinkColour = palette().link().color().rgba();
  return request;
}

TPageRequest THTMLViewer::WidthRequest(int Width) const {
  TPageRequest request = PageRequest(PageHtml, false);
  request.CheckWidth = std::clamp<int>(Width, 1, MaxDecodedSide);
  request.WideWidth = 0;
  return request;
}

void THTMLViewer::ShowFirstScreen(const QImage& Picture) {
  FirstScreen = Picture;
  viewport()->update();
}

void THTMLViewer::paintEvent(QPaintEvent* Event) {
  if (FirstScreen.isNull()) return QTextBrowser::paintEvent(Event);
  QPainter painter(viewport());
  painter.fillRect(viewport()->rect(), palette().base());
  painter.drawImage(QPointF(0, 0), FirstScreen);
}

void THTMLViewer::ReadPage(const QString& Html) {
  auto page = std::make_unique<THTMLPage>(this);
  page->setUndoRedoEnabled(false);
  page->setDefaultFont(font());
  page->setHtml(Html);
  // Nothing is laid out until the viewer sets its width: once, not first without one.
  page->setPageSize(QSizeF(0, 0));
  Read = std::move(page);
  ReadHtml = Html;
}

bool THTMLViewer::HasRead(const QString& Html) const {
  return Read && ReadHtml.size() == Html.size() && ReadHtml.constData() == Html.constData();
}

void THTMLViewer::ShowReadPage(int Width) {
  if (!Read) return;
  FirstScreen = QImage();
  // The width is set while the viewer holds the empty page, which costs nothing to lay out.
  Covered = std::max(1, Width);
  RefusedFrom = 0;
  FitWidth();
  QTextDocument* before = Page;
  Page = Read.release();
  PageHtml = std::move(ReadHtml);
  ReadHtml.clear();
  setDocument(Page);
  delete before;
  if (WantedWidth() > 0) emit WiderWanted();
}

void THTMLViewer::Cover(int Width) {
  if (!Page || Covered == 0 || Width <= Covered) return;
  Covered = Width;
  FitWidth();
  if (WantedWidth() > 0) emit WiderWanted();
}

void THTMLViewer::Refuse(int Width) {
  if (Covered == 0) return;
  if (RefusedFrom == 0 || Width < RefusedFrom) RefusedFrom = Width;
}

int THTMLViewer::WantedWidth() const {
  const int width = std::min<int>(viewport()->width(), MaxDecodedSide);
  if (Covered == 0 || width <= Covered || (RefusedFrom > 0 && width >= RefusedFrom)) return 0;
  return width;
}

void THTMLViewer::FitWidth() {
  const int width = std::max(1, Covered > 0 ? std::min(viewport()->width(), Covered) : viewport()->width());
  if (width != lineWrapColumnOrWidth()) setLineWrapColumnOrWidth(width);
}

void THTMLViewer::resizeEvent(QResizeEvent* Event) {
  QTextBrowser::resizeEvent(Event);
  FitWidth();
  if (WantedWidth() > 0) emit WiderWanted();
}

void THTMLViewer::ClearPage() {
  FirstScreen = QImage();
  Read.reset();
  ReadHtml.clear();
  PageHtml.clear();
  Covered = RefusedFrom = 0;
  clear();
  FitWidth();
}

QImage MakeNoticePicture(const QString& Hint, QColor Sign) {
  QImage picture(200, 140, QImage::Format_RGB32);
  picture.fill(Qt::white);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(Sign, 3));
  painter.drawEllipse(QRect(80, 8, 40, 40));
  painter.setPen(Qt::black);
  QFont font = painter.font();
  font.setPixelSize(12);
  painter.setFont(font);
  painter.drawText(QRect(6, 54, 188, 82), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, Hint);
  return picture;
}

// ---------------------------------------------------------------------------------------------

TFormPreview::TFormPreview(QWidget* Parent) : QWidget(Parent) {
  setObjectName(QStringLiteral("FormPreview"));
  setToolTip(QStringLiteral("選択したファイルのプレビュー"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  Splitter1 = new QSplitter(Qt::Horizontal, this);
  Splitter1->setObjectName(QStringLiteral("Splitter1"));
  Splitter1->setHandleWidth(4);
  Splitter1->setChildrenCollapsible(false);
  layout->addWidget(Splitter1);

  PanelProperties = new QWidget;
  PanelProperties->setObjectName(QStringLiteral("PanelProperties"));
  auto* propLayout = new QVBoxLayout(PanelProperties);
  propLayout->setContentsMargins(0, 0, 0, 0);
  ListViewProperties = MakeList({QStringLiteral("プロパティ"), QStringLiteral("値")}, {75});
  ListViewProperties->setObjectName(QStringLiteral("ListViewProperties"));
  ListViewProperties->setToolTip(QStringLiteral("選択されたファイルのプロパティ"));
  ListViewProperties->header()->setStretchLastSection(true);
  propLayout->addWidget(ListViewProperties);
  Splitter1->addWidget(PanelProperties);

  Panels = new QStackedWidget;
  Splitter1->addWidget(Panels);
  Splitter1->setSizes({129, 600});
  Splitter1->setStretchFactor(0, 0);
  Splitter1->setStretchFactor(1, 1);

  MemoTextView = new TTextView;
  MemoTextView->setObjectName(QStringLiteral("MemoTextView"));
  panelText = MakePanel(Panels, "panelText", MemoTextView);

  Image1 = new TPictureView;
  Image1->setObjectName(QStringLiteral("Image1"));
  PanelGraphic = MakePanel(Panels, "PanelGraphic", Image1);

  redTextView = new QTextEdit;
  redTextView->setObjectName(QStringLiteral("redTextView"));
  redTextView->setReadOnly(true);
  redTextView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  redTextView->setUndoRedoEnabled(false);
  redTextView->setTextInteractionFlags(Qt::NoTextInteraction);
  connect(redTextView, &QTextEdit::selectionChanged, this, [this] { CopySelection(); });
  PanelRichView = MakePanel(Panels, "PanelRichView", redTextView);

  HexEditor1 = new QTableView;
  HexEditor1->setObjectName(QStringLiteral("HexEditor1"));
  HexModel = new THexModel(HexEditor1);
  HexEditor1->setModel(HexModel);
  HexEditor1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  HexEditor1->setShowGrid(false);
  QFont mono(QStringLiteral("Courier"));
  mono.setStyleHint(QFont::Monospace);
  mono.setPixelSize(16);
  HexEditor1->setFont(mono);
  HexEditor1->verticalHeader()->setFont(mono);
  HexEditor1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  HexEditor1->verticalHeader()->setDefaultSectionSize(20);
  HexEditor1->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  HexEditor1->horizontalHeader()->setStretchLastSection(true);
  PanelHex = MakePanel(Panels, "PanelHex", HexEditor1);

  HTMLViewer1 = new THTMLViewer;
  HTMLViewer1->setObjectName(QStringLiteral("HTMLViewer1"));
  connect(HTMLViewer1, &QTextBrowser::anchorClicked, this,
          [this](const QUrl& Url) { HTMLViewer1HotSpotClick(Url.toString()); });
  PanelHTML = MakePanel(Panels, "PanelHTML", HTMLViewer1);

  auto* excel = new QWidget;
  auto* excelLayout = new QVBoxLayout(excel);
  excelLayout->setContentsMargins(0, 0, 0, 0);
  excelLayout->setSpacing(0);
  FlexCelGrid1 = new QTableView;
  FlexCelGrid1->setObjectName(QStringLiteral("FlexCelGrid1"));
  SheetModel = new TSheetModel(Workbook, FlexCelGrid1);
  FlexCelGrid1->setModel(SheetModel);
  FlexCelGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FlexCelGrid1->horizontalHeader()->setDefaultSectionSize(220);
  FlexCelGrid1->verticalHeader()->setMinimumWidth(48);
  QFont arial(QStringLiteral("Arial"));
  arial.setPixelSize(11);
  FlexCelGrid1->setFont(arial);
  TabControl = new QTabBar;
  TabControl->setObjectName(QStringLiteral("TabControl"));
  TabControl->setShape(QTabBar::RoundedSouth);
  // Each tab as wide as its sheet's name: a single tab stretched across the grid would look like
  // a bar, not a tab.
  TabControl->setExpanding(false);
  QFont tabFont(QStringLiteral("ＭＳ Ｐゴシック"));
  tabFont.setPixelSize(12);
  TabControl->setFont(tabFont);
  connect(TabControl, &QTabBar::currentChanged, this, [this](int Tab) { TabControlChange(Tab); });
  excelLayout->addWidget(FlexCelGrid1, 1);
  excelLayout->addWidget(TabControl);
  PanelExcel = MakePanel(Panels, "PanelExcel", excel);

  ListViewFiles = MakeList({QStringLiteral("ファイル名"), QStringLiteral("更新日時"),
                            QStringLiteral("サイズ"), QStringLiteral("圧縮されたファイルサイズ")},
                           {140, 140});
  ListViewFiles->setObjectName(QStringLiteral("ListViewFiles"));
  ListViewFiles->headerItem()->setTextAlignment(2, Qt::AlignRight);
  ListViewFiles->headerItem()->setTextAlignment(3, Qt::AlignRight);
  PanelList = MakePanel(Panels, "PanelList", ListViewFiles);

  ListViewEmail = MakeList({QStringLiteral("宛先"), QStringLiteral("差出人"), QStringLiteral("件名"),
                            QStringLiteral("日時")},
                           {140, 140});
  ListViewEmail->setObjectName(QStringLiteral("ListViewEmail"));
  ListViewEmail->headerItem()->setTextAlignment(3, Qt::AlignRight);
  PanelListEmail = MakePanel(Panels, "PanelListEmail", ListViewEmail);

  pvGrid = new QTableWidget;
  pvGrid->setObjectName(QStringLiteral("pvGrid"));
  pvGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  pvGrid->horizontalHeader()->setDefaultSectionSize(75);
  pvGrid->verticalHeader()->setDefaultSectionSize(17);
  PanelGrid = MakePanel(Panels, "PanelGrid", pvGrid);

  PanelPDF = MakePanel(Panels, "PanelPDF", nullptr);

  ImageTooLarge = MakeNoticePicture(
      QStringLiteral("ファイルは復活しました。プレビューするには大きすぎます。"), QColor(0, 0, 160));
  ImageInvalid = MakeNoticePicture(
      QStringLiteral("ファイルは不正です。データは復活したかもしれません。"), QColor(200, 0, 0));
  ImageNoType = MakeNoticePicture(
      QStringLiteral("ファイルは復活しました。プレビューは使用できません。"), QColor(0, 128, 0));

  FormCreate();
}

TFormPreview::~TFormPreview() { HexModel->SetStream(nullptr); }

void TFormPreview::FormCreate() {
  SheetsLoading = true;
  panelText->show();
  BringToFront(panelText);
}

void TFormPreview::Clear() {
  ListViewProperties->clear();
  MemoTextView->clear();
  Image1->SetPicture(QImage());
  BringToFront(panelText);
}

void TFormPreview::BringToFront(QWidget* Panel) { Panels->setCurrentWidget(Panel); }

QWidget* TFormPreview::FrontPanel() const { return Panels->currentWidget(); }

void TFormPreview::ShowProperties(bool Show) { PanelProperties->setVisible(Show); }

std::unique_ptr<TPreviewList> TFormPreview::FilesListSink() {
  return std::make_unique<TListSink>(ListViewFiles);
}

std::unique_ptr<TPreviewGrid> TFormPreview::GridSink() { return std::make_unique<TGridSink>(pvGrid); }

std::unique_ptr<TListViewSink> TFormPreview::PropertiesSink() {
  return std::make_unique<TPropertiesSink>(ListViewProperties);
}

// ---------------------------------------------------------------------------------------------
// Spreadsheet

// The tabs come from the names in the decoder program's answer.
static_assert(MaxAnswerSheetNames >= MaxSheetTabs);

void TFormPreview::PreviewExcel(TMemoryStream& Stream) {
  // The decoder program starts on it first; the last workbook's tabs and cells are emptied while
  // it reads.
  if (ReadSheet) ReadSheet({Stream.Memory(), static_cast<size_t>(Stream.Size())}, 1);
  SheetsLoading = true;
  while (TabControl->count() > 0) TabControl->removeTab(0);
  TabControl->setVisible(false);
  SheetsLoading = false;
  Workbook = TWorkbookSheet();
  WorkbookBytes.clear();
  SheetModel->Reload();
  if (!ReadSheet) return SheetFailed({});
  // The bytes are kept for the other tabs and the workbook's cost is reckoned here too: a
  // workbook past the bounds is refused at once, with its reason, and the program stopped (it
  // reckons the same before the library sees a byte of it).
  WorkbookBytes.assign(Stream.Memory(), Stream.Memory() + Stream.Size());
  std::string why;
  if (WorkbookWithinBounds(Stream.Memory(), Stream.Size(), why)) return;
  WorkbookBytes.clear();
  if (StopSheet) StopSheet();
  SheetFailed(why);
}

void TFormPreview::ShowSheet(TWorkbookSheet&& Sheet) {
  SheetsLoading = true;
  // A workbook's first answer makes its tabs; a workbook of very many sheets shows its first
  // ones.
  if (TabControl->count() == 0) {
    const int tabs = static_cast<int>(std::min<size_t>(Sheet.Names.size(), MaxSheetTabs));
    for (int i = 0; i < tabs; ++i) TabControl->addTab(QString::fromStdString(Sheet.Names[i]));
    if (tabs < static_cast<int64_t>(Sheet.SheetCount) && Log)
      Log(1, QStringLiteral("The workbook has %1 sheets; the first %2 are shown")
                 .arg(Sheet.SheetCount)
                 .arg(tabs));
    if (Sheet.Damaged && Log)
      Log(1, QStringLiteral("The workbook is damaged; what the spreadsheet library reads of it is "
                            "shown"));
  }
  if (Sheet.Sheet >= 1 && static_cast<int64_t>(Sheet.Sheet) <= TabControl->count())
    TabControl->setCurrentIndex(static_cast<int>(Sheet.Sheet) - 1);
  TabControl->setVisible(Sheet.SheetCount != 0);
  SheetsLoading = false;
  // The whole sheet after its first rows fills the grid in as it stands.
  const bool rest = Workbook.First && Workbook.Sheet == Sheet.Sheet &&
                    Workbook.Rows == Sheet.Rows && Workbook.Cols == Sheet.Cols;
  Workbook = std::move(Sheet);
  if (rest)
    SheetModel->Refill();
  else
    SheetModel->Reload();
  // The grid is laid out for its new cells now, not by a timer after the next paint: that would
  // have it painted a second time.
  FlexCelGrid1->doItemsLayout();
  if (Workbook.Cut && !Workbook.First && Log)
    Log(1, QStringLiteral("The sheet %1 holds more than the preview shows; its first %2 cells "
                          "are shown")
               .arg(TabControl->tabText(TabControl->currentIndex()))
               .arg(Workbook.Cells.size()));
}

void TFormPreview::SheetFailed(const std::string& Why) {
  Workbook = TWorkbookSheet();
  SheetModel->Reload();
  if (ShowNoPreview) ShowNoPreview();
  if (Log)
    Log(1, QStringLiteral("Unable to preview Excel spreadsheet") +
               (Why.empty() ? QString() : QStringLiteral(": ") + QString::fromStdString(Why)));
}

void TFormPreview::TabControlChange(int NewTab) {
  if (SheetsLoading || NewTab < 0 || WorkbookBytes.empty() || !ReadSheet) return;
  // The cells of the sheet shown before do not stand for this one meanwhile.
  Workbook.Cells.clear();
  Workbook.Texts.clear();
  Workbook.Rows = Workbook.Cols = 0;
  Workbook.First = false;
  SheetModel->Reload();
  ReadSheet(WorkbookBytes, NewTab + 1);
}

// ---------------------------------------------------------------------------------------------
// Rich text

void TFormPreview::ShowRichText(const TRichText& Text) {
  // A new document is filled while no view lays it out, then takes the old one's place: clearing
  // a large document in its view costs far more than building one.
  auto* document = new QTextDocument(redTextView);
  document->setUndoRedoEnabled(false);
  document->setDefaultFont(redTextView->font());
  QPalette palette = redTextView->palette();
  palette.setColor(QPalette::Base, Qt::white);
  redTextView->setPalette(palette);
  QTextCursor cursor(document);
  cursor.beginEditBlock();
  bool first = true;
  for (const auto& paragraph : Text.Paragraphs) {
    QTextBlockFormat block;
    block.setAlignment(paragraph.ParaStyle == 1 ? Qt::AlignHCenter : Qt::AlignLeft);
    if (first)
      cursor.setBlockFormat(block);
    else
      cursor.insertBlock(block);
    first = false;
    qsizetype inBlock = 0;
    for (const auto& run : paragraph.Runs) {
      QTextCharFormat format;
      switch (run.StyleNo) {
        case 1: format.setFontWeight(QFont::Bold); format.setForeground(Qt::blue); break;
        case 2: format.setFontWeight(QFont::Bold); format.setForeground(QColor(0, 0, 128)); break;
        case 3: format.setFontItalic(true); format.setForeground(QColor(128, 0, 0)); break;
        case 4: case 5: format.setFontUnderline(true); format.setForeground(Qt::blue); break;
        default: break;
      }
      if (run.Bold) format.setFontWeight(QFont::Bold);
      if (run.Italic) format.setFontItalic(true);
      if (run.Underline) format.setFontUnderline(true);
      if (run.PointSize > 0) format.setFontPointSize(run.PointSize);
      // A paragraph longer than a line is laid out goes on in a new one.
      QString text = QString::fromStdU16String(run.Text);
      while (inBlock + text.size() > MaxShownLineChars) {
        qsizetype part = MaxShownLineChars - inBlock;
        if (part > 0 && part < text.size() && text[part].isLowSurrogate()) --part;
        cursor.insertText(text.left(part), format);
        cursor.insertBlock(block);
        text.remove(0, part);
        inBlock = 0;
      }
      cursor.insertText(text, format);
      inBlock += text.size();
    }
  }
  // A text cut to its beginning says so below it.
  if (Text.Cut) {
    QTextCharFormat notice;
    notice.setForeground(QColor(128, 0, 0));
    cursor.insertBlock(QTextBlockFormat());
    cursor.insertText(QString::fromStdU16String(RichTextCutNotice), notice);
  }
  cursor.endEditBlock();
  // The view frees a document of its own making itself; ours are freed here.
  QPointer<QTextDocument> old = redTextView->document();
  redTextView->setDocument(document);
  if (old && old->parent() == redTextView) delete old.data();
  redTextView->moveCursor(QTextCursor::Start);
}

void TFormPreview::SetSelectionOptions() {
  redTextView->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  AutoCopy = true;
}

void TFormPreview::CopySelection() {
  if (!AutoCopy) return;
  const QString text = redTextView->textCursor().selectedText();
  if (text.isEmpty()) return;
  auto* mime = new QMimeData;
  QString plain = text;
  plain.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
  mime->setText(plain);
  mime->setData(QStringLiteral("text/rtf"), TextToRTF(text));
  mime->setData(QStringLiteral("application/rtf"), TextToRTF(text));
  QApplication::clipboard()->setMimeData(mime);
}

void TFormPreview::FormatWideWord(const std::vector<std::u16string>& Lines) {
  try {
    ShowRichText(WordText(Lines));
  } catch (...) {
  }
}

void TFormPreview::FormatWorks(TMemoryStream& Stream) {
  try {
    const TRichText text = WorksText(Stream);
    ShowRichText(text);
  } catch (...) {
  }
}

void TFormPreview::FormatIchiTaro(TMemoryStream& Stream) {
  try {
    ShowRichText(IchitaroText(Stream));
  } catch (...) {
  }
}

void TFormPreview::LoadRTF(const uint8_t* Data, int64_t Size) { ShowRichText(ReadRTF(Data, Size)); }

void TFormPreview::HTMLViewer1HotSpotClick(const QString& Src) {
  // Every click is handled here: nothing is opened and no other program starts.
  const int colon = Src.indexOf(QLatin1Char(':'));
  if (colon < 2 || Src.contains(QStringLiteral("FILE:"), Qt::CaseInsensitive)) {
    int cut = Src.indexOf(QLatin1Char(' '));
    if (cut < 0) cut = Src.indexOf(QLatin1Char('?'));
    const QString name = cut < 0 ? Src : Src.left(cut);
    if (SetStatus) SetStatus(name);
  }
  if (SetStatus) SetStatus(Src);
}
