// The preview window: every viewer of a found file on top of each other, one in front, beside
// the list of the file's properties. Docked into the main window's preview page; the main
// window's dispatch fills a viewer and brings its panel to the front. The form also holds the
// document text extractors' output side (Word, Works, Ichitaro, RTF), the spreadsheet preview
// with its sheet tabs, and refuses edits and link clicks.
#pragma once

#include <QAbstractTableModel>
#include <QImage>
#include <QTextBrowser>
#include <QWidget>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/flows/decoding/pagelayout.h"
#include "app/flows/decoding/workbooksheet.h"
#include "app/flows/preview/msword.h"
#include "app/flows/preview/richtext.h"
#include "app/textview.h"
#include "recognition/filedriver.h"
#include "volume/fileentry.h"

class QLabel;
class QSplitter;
class QStackedWidget;
class QTabBar;
class QTableView;
class QTableWidget;
class QTextEdit;
class QTreeWidget;
class TMemoryStream;

// The hex viewer's rows: 16 bytes a line in eight columns of two bytes and the characters. It
// shows the stream it is given without copying it; SetStream(nullptr) lets go of it before the
// stream is refilled.
class THexModel : public QAbstractTableModel {
  Q_OBJECT
public:
  using QAbstractTableModel::QAbstractTableModel;
  void SetStream(const TMemoryStream* NewStream);
  const TMemoryStream* Stream() const { return FStream; }
  int rowCount(const QModelIndex& Parent = {}) const override;
  int columnCount(const QModelIndex& Parent = {}) const override;
  QVariant data(const QModelIndex& Index, int Role) const override;
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;

private:
  const TMemoryStream* FStream = nullptr;
};

// The spreadsheet grid over the sheet the decoder program read; a cell's text is looked up when
// it is shown.
class TSheetModel : public QAbstractTableModel {
  Q_OBJECT
public:
  explicit TSheetModel(TWorkbookSheet& Book, QObject* Parent = nullptr)
      : QAbstractTableModel(Parent), Book(Book) {}
  void Reload();
  // The cells changed, the size did not: the grid stays where it is scrolled to, with what is
  // selected.
  void Refill();
  int rowCount(const QModelIndex& Parent = {}) const override;
  int columnCount(const QModelIndex& Parent = {}) const override;
  QVariant data(const QModelIndex& Index, int Role) const override;
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;
  Qt::ItemFlags flags(const QModelIndex& Index) const override;

private:
  TWorkbookSheet& Book;
};

// A picture centred and scaled down proportionally to fit; never scaled up.
class TPictureView : public QWidget {
  Q_OBJECT
public:
  using QWidget::QWidget;
  void SetPicture(const QImage& Picture);
  const QImage& Picture() const { return FPicture; }

protected:
  void paintEvent(QPaintEvent* Event) override;

private:
  QImage FPicture;
};

// The HTML viewer: loads nothing from outside (no pictures, style sheets, frames or files, no
// network, no data URLs; it runs no script), follows no link and keeps no history. It lays out
// only pages the page layout program has laid out first (pagelayout.h), never narrower than
// MinWidth, and keeps its vertical scroll bar (which would lay a page out again as it comes and
// goes); a large page's first screen, drawn by that program, shows while it lays the page out.
class THTMLViewer : public QTextBrowser {
  Q_OBJECT
public:
  static constexpr int MinWidth = 160;
  explicit THTMLViewer(QWidget* Parent = nullptr);
  QVariant loadResource(int Type, const QUrl& Name) override;
  // What the page layout program is asked for Html, as this viewer would lay it out: at the
  // narrowest width it may have and at the width it has now, and, when Picture, the first screen
  // as it is now.
  TPageRequest PageRequest(const QString& Html, bool Picture) const;
  // What the page layout program is asked for the page shown, laid out at Width.
  TPageRequest WidthRequest(int Width) const;
  // Shows Picture, the page's first screen, until a page is shown.
  void ShowFirstScreen(const QImage& Picture);
  bool ShowsFirstScreen() const { return !FirstScreen.isNull(); }
  // Reads Html, a page bounded for the layout (BoundedHTML) that the page layout program laid
  // out, into a document of its own, which lays nothing out until ShowReadPage shows it.
  void ReadPage(const QString& Html);
  // Whether the page read is Html's.
  bool HasRead(const QString& Html) const;
  // Shows the page read, which the page layout program laid out at widths up to Width: the
  // viewer lays out its first screen at once and the rest while the window has nothing else to
  // do, at its own width, or at Width while it is wider (WiderWanted is then signalled).
  void ShowReadPage(int Width);
  // The page shown was laid out by the page layout program at Width too: it may be laid out at
  // widths up to it.
  void Cover(int Width);
  // The page shown cannot be laid out at Width: no width from it on is asked for again.
  void Refuse(int Width);
  // The width the page shown is laid out at, and the widest it may be laid out at (0: no page is
  // shown, and any width may be).
  int LaidWidth() const { return lineWrapColumnOrWidth(); }
  int CoveredWidth() const { return Covered; }
  // The width wanted for the page shown, wider than it may be laid out at, which the page layout
  // program has not refused; 0 when there is none.
  int WantedWidth() const;
  // Shows nothing: no page, no first screen; a page read ahead is let go of.
  void ClearPage();
  // How many outside resources the document asked for (none was loaded).
  int Refused = 0;

signals:
  // The viewer is wider than the page shown may be laid out at (WantedWidth).
  void WiderWanted();

protected:
  void paintEvent(QPaintEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;

private:
  // Lays the page out at the viewer's width, or at the widest it may be laid out at when the
  // viewer is wider.
  void FitWidth();

  QTextDocument* Page = nullptr;  // the page shown, once one was
  // A page read ahead, and its text; the text of the page shown.
  std::unique_ptr<QTextDocument> Read;
  QString ReadHtml, PageHtml;
  QImage FirstScreen;
  // The widest width the page shown may be laid out at, and the width from which on it cannot.
  int Covered = 0, RefusedFrom = 0;
};

class TFormPreview : public QWidget {
  Q_OBJECT
public:
  explicit TFormPreview(QWidget* Parent = nullptr);
  ~TFormPreview() override;

  void FormCreate();
  // The workbook in Stream: its first sheet is asked of ReadSheet (the decoder program), which
  // hands the answer to ShowSheet or SheetFailed. A workbook past the bounds of xlsbounds.h is
  // refused at once (and StopSheet called).
  void PreviewExcel(TMemoryStream& Stream);
  // Another tab asks ReadSheet for its sheet; the grid is empty until it is in.
  void TabControlChange(int NewTab);
  // A sheet of the workbook into the grid, or a large sheet's first rows and then the whole of
  // it; with the workbook's first answer, its tabs.
  void ShowSheet(TWorkbookSheet&& Sheet);
  // The workbook cannot be shown: the no-preview picture, and a log line with the reason Why.
  void SheetFailed(const std::string& Why);
  // The extractors' text into the rich-text viewer.
  void FormatWideWord(const std::vector<std::u16string>& Lines);
  void FormatWorks(TMemoryStream& Stream);
  void FormatIchiTaro(TMemoryStream& Stream);
  // RTF from Data into the rich-text viewer.
  void LoadRTF(const uint8_t* Data, int64_t Size);
  // Fills the rich-text viewer (cleared first) from Text.
  void ShowRichText(const TRichText& Text);
  // Allows selecting text; a selection is copied to the clipboard at once as text and RTF.
  void SetSelectionOptions();
  void HTMLViewer1HotSpotClick(const QString& Src);
  // Shows or hides the properties list.
  void ShowProperties(bool Show);
  // Shows nothing: no properties, no picture, the empty memo in front.
  void Clear();
  // Brings Panel to the front.
  void BringToFront(QWidget* Panel);
  QWidget* FrontPanel() const;

  // The three notice pictures (200 x 140).
  QImage ImageTooLarge, ImageInvalid, ImageNoType;

  QWidget* PanelProperties;
  QTreeWidget* ListViewProperties;
  QSplitter* Splitter1;
  QStackedWidget* Panels;
  QWidget *panelText, *PanelGraphic, *PanelRichView, *PanelHex, *PanelHTML, *PanelExcel,
      *PanelList, *PanelListEmail, *PanelGrid, *PanelPDF;
  TTextView* MemoTextView;
  TPictureView* Image1;
  QTextEdit* redTextView;
  QTableView* HexEditor1;
  THexModel* HexModel;
  THTMLViewer* HTMLViewer1;
  QTableView* FlexCelGrid1;
  TSheetModel* SheetModel;
  QTabBar* TabControl;
  QTreeWidget* ListViewFiles;
  QTreeWidget* ListViewEmail;
  QTableWidget* pvGrid;
  TMSWordDocument MSWordDocument1;
  // The sheet shown, and the bytes of its workbook (for the other tabs).
  TWorkbookSheet Workbook;
  std::vector<uint8_t> WorkbookBytes;
  bool SheetsLoading = true;
  // Where the form reports: the no-preview picture, the log and the status text.
  std::function<void()> ShowNoPreview;
  std::function<void(uint8_t, const QString&)> Log;
  std::function<void(const QString&)> SetStatus;
  // Where a sheet (1-based) of the workbook in Workbook is asked for.
  std::function<void(std::span<const uint8_t> Workbook, int Sheet)> ReadSheet;
  // Gives up the sheet asked for.
  std::function<void()> StopSheet;

  // Adapters that the drivers and the details fill.
  std::unique_ptr<TPreviewList> FilesListSink();
  std::unique_ptr<TPreviewGrid> GridSink();
  std::unique_ptr<TListViewSink> PropertiesSink();

private:
  void CopySelection();
  bool AutoCopy = false;
};

// Widens the columns of a list but its last to their widest text (dates and names are not cut).
void FitListColumns(QTreeWidget* List);

// The notice picture of a hint: 200 x 140, white, a framed sign and the hint's words.
QImage MakeNoticePicture(const QString& Hint, QColor Sign);
