// The HTML preview: the page read and bounded (BoundedHTML), laid out first by the page layout
// program (pagelayout.h), and only then read and laid out by the viewer; a page that program
// cannot lay out within its limits is shown as its text, with the reason in the log. A large
// page's first screen, drawn by that program, shows while it lays the page out whole. The viewer
// lays the page out only at widths the program covered: when the window grows past them, the
// page stays as wide as it was until the program has laid it out at the new width.
#include <QStringDecoder>
#include <QTimer>

#include <future>
#include <memory>

#include "app/files_lv.h"
#include "app/flows/decoding/pagelayout.h"
#include "app/flows/preview/htmltext.h"
#include "app/flows/preview/htmlbounds.h"
#include "app/flows/preview/previewflow.h"
#include "app/guard.h"
#include "app/mainform.h"
#include "app/preview.h"
#include "platform/codepage.h"
#include "volume/stream.h"

namespace {

// The longest page title the status bar shows.
constexpr qsizetype MaxStatusTitleChars = 256;
// A page of this many characters or more (bounded) is large: its first screen is asked for, to
// show while it is laid out whole. A smaller one is laid out in a few milliseconds, and the
// preview waits up to PageSettleMs for it, serving no event, so that it shows before the window
// paints again.
constexpr qsizetype PagePictureChars = 65536;
constexpr int PageSettleMs = 50;
// A page whose reading and first screen's layout take no longer than this together is read and
// shown in one go; a longer one is read, and shown once the window has served its events (its
// first screen, drawn by the page layout program, stays meanwhile).
constexpr int PageInOneGoMs = 100;

// HTML bytes as text: the charset the document names, else UTF-8 when the bytes are valid
// UTF-8, else the program's code page.
QString HTMLText(const QByteArray& Bytes) {
  if (auto encoding = QStringConverter::encodingForHtml(Bytes)) {
    QStringDecoder decoder(*encoding);
    return decoder.decode(Bytes);
  }
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8.decode(Bytes);
  if (!utf8.hasError()) return text;
  return QString::fromStdString(AnsiToUtf8(Bytes.toStdString()));
}

}  // namespace

void TFormMain::PreviewHTML(const TMemoryStream& Stream, const QString& Name) {
  const QByteArray bytes(reinterpret_cast<const char*>(Stream.Memory()),
                         static_cast<qsizetype>(Stream.Size()));
  std::string why;
  // The page is read and bounded beside the window while the viewer lets go of the last page,
  // which takes as long on a large one (here instead when no thread can be had). The wait for it
  // serves no event.
  std::future<QString> page = std::async(std::launch::async | std::launch::deferred,
                                         [bytes, &why] { return BoundedHTML(HTMLText(bytes), why); });
  FormPreview->HTMLViewer1->ClearPage();
  const QString html = page.get();
  FormPreview->BringToFront(FormPreview->PanelHTML);
  StopPreviewDecode();
  const int32_t row = FormFiles ? FormFiles->FocusedRow() : -1;
  const bool picture = html.size() >= PagePictureChars;
  const uint64_t run = ++PageRuns;
  auto layout = std::make_shared<TPageLayout>();
  const TPageRequest request = FormPreview->HTMLViewer1->PageRequest(html, picture);
  PreviewDecode = StartPageLayout(
      request, layout,
      [this, row, run](TRasterPicture& Picture) {
        RunGuarded("PageFirstScreen", [&] { PageFirstScreen(row, run, Picture); }, this);
      },
      [this, row, html, layout, why, Name, width = request.WideWidth](TDecodeResult Result,
                                                                      const std::string& Reason) {
        RunGuarded("PageLaidOut",
                   [&] { PageLaidOut(row, html, width, *layout, why, Name, Result, Reason); }, this);
      });
  if (!picture) PreviewDecode->Settle(PageSettleMs);
}

bool TFormMain::PageStillCurrent(int32_t Row, std::optional<uint64_t> Run) const {
  if (Run && *Run != PageRuns) return false;
  return PreviewStillShows(Row, FormPreview ? FormPreview->PanelHTML : nullptr);
}

void TFormMain::PageFirstScreen(int32_t Row, uint64_t Run, TRasterPicture& Picture) {
  // Only while its run goes on.
  if (!PreviewDecode || !PageStillCurrent(Row, Run)) return;
  QImage screen = QImage(Picture.Rgba.data(), Picture.Width, Picture.Height, Picture.Width * 4,
                         QImage::Format_RGBA8888)
                      .copy();
  screen.setDevicePixelRatio(FormPreview->HTMLViewer1->devicePixelRatioF());
  FormPreview->HTMLViewer1->ShowFirstScreen(screen);
  PreviewDecodeShown = true;
}

void TFormMain::PageLaidOut(int32_t Row, const QString& Html, int32_t Width, const TPageLayout& Layout,
                            const std::string& Why, const QString& Name, TDecodeResult Result,
                            const std::string& Reason) {
  // The run has ended; it is freed when this returns.
  const std::unique_ptr<TDecoderRun> ended = std::move(PreviewDecode);
  StopPreviewDecode();
  if (!PageStillCurrent(Row, std::nullopt)) return;
  THTMLViewer* viewer = FormPreview->HTMLViewer1;
  if (Result == TDecodeResult::Decoded) {
    // Read only now that the program has laid it out whole; shown with its reading in one go
    // when both together take little time, else once the window has served its events.
    const auto show = [this, viewer, Why, Name, Row, Width] {
      PageName = Name;
      PageRow = Row;
      viewer->ShowReadPage(Width);
      if (!Why.empty()) Log(1, PartPreviewLine(Name, Why));
      // The status bar shows the beginning of a long title.
      SetStatus(viewer->documentTitle().left(MaxStatusTitleChars));
    };
    viewer->ReadPage(Html);
    if (Layout.ReadMs + Layout.FirstMs <= PageInOneGoMs) return show();
    const uint64_t run = PageRuns;
    PageShowPending = true;
    QTimer::singleShot(0, this, [this, Row, run, Html, viewer, show] {
      // The show is this run's while no later page run has started and nothing took it back.
      if (run != PageRuns || !PageShowPending) return;
      PageShowPending = false;
      if (viewer->HasRead(Html) && PageStillCurrent(Row, std::nullopt)) show();
    });
    return;
  }
  // The page cannot be laid out within the limits: its text, as the text preview shows a text.
  viewer->ClearPage();
  QString title;
  ShowPreviewText(HTMLPageText(Html, &title), Name);
  Log(1, PartPreviewLine(Name, (Why.empty() ? std::string() : Why + "; ") + Reason + "; its text is shown"));
  SetStatus(title.left(MaxStatusTitleChars));
}

void TFormMain::CheckPageWidth() {
  // One width at a time: when it is in, a window grown further asks again.
  if (PageWidthCheck || !PageStillCurrent(PageRow, std::nullopt)) return;
  THTMLViewer* viewer = FormPreview->HTMLViewer1;
  const int width = viewer->WantedWidth();
  if (width <= 0) return;
  const uint64_t run = PageRuns;
  PageWidthCheck = StartPageLayout(
      viewer->WidthRequest(width), std::make_shared<TPageLayout>(), {},
      [this, run, width](TDecodeResult Result, const std::string& Reason) {
        RunGuarded("PageWidthChecked", [&] { PageWidthChecked(run, width, Result, Reason); }, this);
      });
}

void TFormMain::PageWidthChecked(uint64_t Run, int Width, TDecodeResult Result, const std::string& Reason) {
  // The run has ended; it is freed when this returns.
  const std::unique_ptr<TDecoderRun> ended = std::move(PageWidthCheck);
  if (!PageStillCurrent(PageRow, Run)) return;
  THTMLViewer* viewer = FormPreview->HTMLViewer1;
  if (Result == TDecodeResult::Decoded) {
    viewer->Cover(Width);
  } else {
    viewer->Refuse(Width);
    Log(1, PartPreviewLine(PageName, Reason + " at " + std::to_string(Width) + " pixels; it is shown " +
                                         std::to_string(viewer->LaidWidth()) + " pixels wide"));
  }
  CheckPageWidth();
}
