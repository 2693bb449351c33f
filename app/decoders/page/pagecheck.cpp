#include "app/decoders/page/pagecheck.h"

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/decoders/page/layoutwatch.h"
#include "app/flows/preview/htmlbounds.h"

namespace {

// The beginning of a page its first screen is drawn from, when the page is more than twice as
// long: read on its own, it shows while the whole page is read and laid out.
constexpr qsizetype FirstScreenChars = 65536;

// A page's document: like the viewer's, it loads nothing from anywhere.
class TRefusingPage : public QTextDocument {
protected:
  QVariant loadResource(int, const QUrl&) override { return QVariant(QByteArray()); }
};

// The pixels of Image as 8-bit red, green, blue and alpha.
TRasterPicture RasterOf(QImage& Image) {
  Image.convertTo(QImage::Format_RGBA8888);
  TRasterPicture picture;
  picture.Width = Image.width();
  picture.Height = Image.height();
  const size_t row = static_cast<size_t>(Image.width()) * 4;
  picture.Rgba.resize(row * static_cast<size_t>(Image.height()));
  for (int y = 0; y < Image.height(); ++y)
    std::memcpy(picture.Rgba.data() + row * static_cast<size_t>(y), Image.constScanLine(y), row);
  return picture;
}

// The beginning of Html its first screen is drawn from: empty when the page is short enough to
// be read whole first. It ends before a tag (a bounded page's text holds no '<'), so that it
// cuts no tag or reference.
QString Beginning(const QString& Html) {
  if (Html.size() <= 2 * FirstScreenChars) return {};
  const qsizetype cut = Html.indexOf(u'<', FirstScreenChars);
  return cut < 0 ? QString() : Html.left(cut);
}

// A page's document set up as the viewer's: its font and wrapping.
void SetUp(QTextDocument& Page, const TPageRequest& Request) {
  Page.setUndoRedoEnabled(false);
  QFont font;
  if (Request.Font.isEmpty() || !font.fromString(Request.Font)) font = QGuiApplication::font();
  Page.setDefaultFont(font);
  QTextOption option = Page.defaultTextOption();
  option.setWrapMode(static_cast<QTextOption::WrapMode>(Request.WrapMode));
  Page.setDefaultTextOption(option);
}

// After its reading, the page lays nothing out until its width is set (as in the viewer), and
// its fonts are sized at the viewer's resolution where that is not the screen's here.
void LayOutLater(QTextDocument& Page, const TPageRequest& Request, QImage& Device) {
  Page.setPageSize(QSizeF(0, 0));
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen && std::lround(screen->logicalDotsPerInchY()) == Request.Dpi) return;
  const int perMetre = static_cast<int>(std::lround(Request.Dpi / 0.0254));
  Device.setDotsPerMeterX(perMetre);
  Device.setDotsPerMeterY(perMetre);
  Page.documentLayout()->setPaintDevice(&Device);
}

// The first screen of Page, laid out and drawn at the viewer's width.
TRasterPicture FirstScreenOf(QTextDocument& Page, const TPageRequest& Request) {
  Page.setTextWidth(Request.PictureWidth);
  const qreal scale = Request.PictureScale / 100.0;
  QImage picture(static_cast<int>(Request.PictureWidth * scale),
                 static_cast<int>(Request.PictureHeight * scale), QImage::Format_ARGB32_Premultiplied);
  picture.setDevicePixelRatio(scale);
  picture.fill(QColor::fromRgba(Request.BaseColour));
  {
    QPainter painter(&picture);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, QColor::fromRgba(Request.TextColour));
    context.palette.setColor(QPalette::Link, QColor::fromRgba(Request.LinkColour));
    context.clip = QRectF(0, 0, Request.PictureWidth, Request.PictureHeight);
    Page.documentLayout()->draw(&painter, context);
  }
  return RasterOf(picture);
}

// Page laid out whole at Width, as the viewer lays it out: its first screen at once, the rest in
// steps, here each of the largest size a step of the viewer's has, each step timed by Watch. The
// first step's time goes to First; false with the reason in Why.
bool LayOutWhole(QTextDocument& Page, int32_t Width, int32_t ViewHeight, TLayoutWatch& Watch,
                 TPageLayout& Layout, int& First, std::string& Why) {
  const char* step = "a step of the page's layout";
  Watch.Begin(step);
  Page.setTextWidth(Width);
  Page.documentLayout()->hitTest(QPointF(0, ViewHeight), Qt::FuzzyHit);
  if (!Watch.End(Why)) return false;
  First = Watch.LastMs();
  int longest = First;
  const int length = Page.characterCount();
  for (int at = 0; at < length;) {
    at = std::min(length, at + PageStepChars);
    Watch.Begin(step);
    Page.documentLayout()->blockBoundingRect(Page.findBlock(at - 1));
    if (!Watch.End(Why)) return false;
    longest = std::max(longest, Watch.LastMs());
    ++Layout.Steps;
  }
  // What is left of it (the root frame's end).
  Watch.Begin(step);
  Page.documentLayout()->documentSize();
  if (!Watch.End(Why)) return false;
  Layout.LongestStepMs = std::max({Layout.LongestStepMs, longest, Watch.LastMs()});
  return true;
}

}  // namespace

int TableDepth(const QTextFrame* Frame) {
  int deepest = 0;
  for (const QTextFrame* child : Frame->childFrames()) deepest = std::max(deepest, TableDepth(child));
  return deepest + (qobject_cast<const QTextTable*>(Frame) ? 1 : 0);
}

void PreparePageLayout() {
  QTextDocument page;
  // The faces and elements most pages use.
  page.setHtml(QStringLiteral(
      "<h1>a</h1><h2>b</h2><h3>c</h3><p>a <b>b</b> <i>c</i> <a href=x>l</a> <code>x</code> 日本</p>"
      "<pre>p</pre><ul><li>x</li></ul><ol><li>y</li></ol>"
      "<table border=1><tr><td>c</td><th>h</th></tr></table><p style='font-family:serif'>s</p>"
      "<p style='font-family:monospace'>m</p><p style='font-family:sans-serif'>s</p>"));
  page.setTextWidth(100);
  page.size();
}

bool LayOutPage(const TPageRequest& Request, TLayoutWatch& Watch,
                const std::function<void(const TRasterPicture& Picture)>& FirstScreen, TPageLayout& Layout,
                std::string& Why) {
  Layout = TPageLayout();
  const bool picture = Request.PictureWidth > 0 && Request.PictureHeight > 0;
  // Where fonts are sized at the viewer's resolution; it outlives the pages.
  QImage device(1, 1, QImage::Format_RGB32);
  // A long page's first screen comes from its beginning, before the whole is read.
  const QString beginning = picture ? Beginning(Request.Html) : QString();
  if (!beginning.isEmpty()) {
    TRefusingPage first;
    SetUp(first, Request);
    Watch.Begin("drawing the page's first screen");
    first.setHtml(beginning);
    LayOutLater(first, Request, device);
    const TRasterPicture screen = FirstScreenOf(first, Request);
    if (!Watch.End(Why)) return false;
    if (FirstScreen) FirstScreen(screen);
  }
  TRefusingPage page;
  SetUp(page, Request);
  // Read as the viewer reads it, before any layout.
  Watch.Begin("reading the page");
  page.setHtml(Request.Html);
  if (!Watch.End(Why)) return false;
  Layout.ReadMs = Watch.LastMs();
  if (TableDepth(page.rootFrame()) > MaxHTMLTableDepth) {
    Why = "its tables are nested deeper than " + std::to_string(MaxHTMLTableDepth);
    return false;
  }
  LayOutLater(page, Request, device);
  if (picture && beginning.isEmpty()) {
    Watch.Begin("drawing the page's first screen");
    const TRasterPicture screen = FirstScreenOf(page, Request);
    if (!Watch.End(Why)) return false;
    if (FirstScreen) FirstScreen(screen);
  }
  // Laid out whole at the widths the window lays it out at: the widest first (the window's own),
  // then the narrowest.
  if (Request.WideWidth > Request.CheckWidth &&
      !LayOutWhole(page, Request.WideWidth, Request.ViewHeight, Watch, Layout, Layout.FirstMs, Why))
    return false;
  int first = 0;
  if (!LayOutWhole(page, Request.CheckWidth, Request.ViewHeight, Watch, Layout, first, Why)) return false;
  if (Request.WideWidth <= Request.CheckWidth) Layout.FirstMs = first;
  Layout.MemoryMiB = static_cast<int32_t>(Watch.MostMemory() >> 20);
  return true;
}
