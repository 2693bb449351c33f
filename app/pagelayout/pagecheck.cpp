#include "app/pagelayout/pagecheck.h"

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

#include "app/flows/previewbounds.h"
#include "app/pagelayout/layoutwatch.h"

namespace {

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
                const std::function<void(const TRasterPicture& Picture)>& FirstScreen,
                TPageLayout& Layout, std::string& Why) {
  Layout = TPageLayout();
  // Where fonts are sized at the viewer's resolution (below); it outlives the page.
  QImage device(1, 1, QImage::Format_RGB32);
  TRefusingPage page;
  page.setUndoRedoEnabled(false);
  QFont font;
  if (Request.Font.isEmpty() || !font.fromString(Request.Font)) font = QGuiApplication::font();
  page.setDefaultFont(font);
  QTextOption option = page.defaultTextOption();
  option.setWrapMode(static_cast<QTextOption::WrapMode>(Request.WrapMode));
  page.setDefaultTextOption(option);
  // Read as the viewer reads it, before any layout.
  Watch.Begin("reading the page");
  page.setHtml(Request.Html);
  if (!Watch.End(Why)) return false;
  Layout.ReadMs = Watch.LastMs();
  if (TableDepth(page.rootFrame()) > MaxHTMLTableDepth) {
    Why = "its tables are nested deeper than " + std::to_string(MaxHTMLTableDepth);
    return false;
  }
  // Fonts are sized at the viewer's resolution, where it is not the screen's here.
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen || std::lround(screen->logicalDotsPerInchY()) != Request.Dpi) {
    const int perMetre = static_cast<int>(std::lround(Request.Dpi / 0.0254));
    device.setDotsPerMeterX(perMetre);
    device.setDotsPerMeterY(perMetre);
    page.documentLayout()->setPaintDevice(&device);
  }
  // The first screen, drawn at the viewer's width.
  if (Request.PictureWidth > 0 && Request.PictureHeight > 0) {
    Watch.Begin("drawing the page's first screen");
    page.setTextWidth(Request.PictureWidth);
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
      page.documentLayout()->draw(&painter, context);
    }
    if (!Watch.End(Why)) return false;
    if (FirstScreen) FirstScreen(RasterOf(picture));
  }
  // Laid out whole at the narrowest width, as the viewer lays it out: its first screen at once,
  // the rest in steps, here each of the largest size a step of the viewer's has.
  const char* step = "a step of the page's layout";
  Watch.Begin(step);
  page.setTextWidth(Request.CheckWidth);
  page.documentLayout()->hitTest(QPointF(0, Request.ViewHeight), Qt::FuzzyHit);
  if (!Watch.End(Why)) return false;
  Layout.FirstMs = Watch.LastMs();
  int longest = Layout.FirstMs;
  const int length = page.characterCount();
  for (int at = 0; at < length;) {
    at = std::min(length, at + PageStepChars);
    Watch.Begin(step);
    page.documentLayout()->blockBoundingRect(page.findBlock(at - 1));
    if (!Watch.End(Why)) return false;
    longest = std::max(longest, Watch.LastMs());
    ++Layout.Steps;
  }
  // What is left of it (the root frame's end).
  Watch.Begin(step);
  page.documentLayout()->documentSize();
  if (!Watch.End(Why)) return false;
  Layout.LongestStepMs = std::max(longest, Watch.LastMs());
  Layout.MemoryMiB = static_cast<int32_t>(Watch.MostMemory() >> 20);
  return true;
}
