// The text and HTML previews over arbitrary bytes: the bytes as the text preview shows them,
// with their long lines broken (no line comes out longer than a laid-out line) and taken by
// their lines as its view finds them; as HTML bounded for the viewer (written out strictly,
// nested no deeper than the bounds), read and laid out as the page layout program does it
// (whose document nests its tables no deeper either), and read as the text the preview shows of
// a page it cannot lay out; and as the request and answer the page layout program reads.
// A page whose layout never ends stops this target as it would stop a step of the program, where
// the program's watch ends it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <string>

#include <QByteArray>
#include <QGuiApplication>
#include <QString>
#include <QStringList>
#include <QTextDocument>

#include "app/decoders/page/layoutwatch.h"
#include "app/decoders/page/pagecheck.h"
#include "app/flows/decoding/pagelayout.h"
#include "app/flows/preview/htmltext.h"
#include "app/flows/preview/htmlbounds.h"
#include "app/flows/preview/previewbounds.h"
#include "app/flows/preview/previewflow.h"
#include "app/flows/preview/textlines.h"
#include "tests/support/htmlshape.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "previewtext_fuzz";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = new QGuiApplication(argc, argv);
  // Qt's fonts are loaded before the first input, as on standby; the application is ended before
  // Qt's own statics, so that it lets go of what the fonts took (the leak check follows).
  PreparePageLayout();
  std::atexit([] { delete app; });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  // As a text: every line found where a plain split finds it.
  QString text = MemoTextOf(Data, static_cast<int64_t>(Size));
  BreakLongLines(text);
  const QStringList split = text.split(QLatin1Char('\n'));
  TTextLines lines;
  lines.SetText(text);
  if (lines.LineCount() != split.size()) std::abort();
  for (qsizetype n = 0, at = 0; n < split.size(); at += split[n].size() + 1, ++n) {
    if (split[n].size() > MaxShownLineChars || lines.Line(n) != split[n] || lines.LineStart(n) != at ||
        lines.LineOf(at) != n)
      std::abort();
  }
  // As a page.
  std::string why;
  const QString html =
      BoundedHTML(QString::fromUtf8(reinterpret_cast<const char*>(Data), static_cast<qsizetype>(Size)), why);
  const THTMLShape shape = ReadHTMLShape(html);
  if (!shape.Fault.empty() || shape.Depth > MaxHTMLDepth || shape.TableDepth > MaxHTMLTableDepth) std::abort();
  QString title;
  const QString pageText = HTMLPageText(html, &title);
  if (pageText.size() > html.size() || title.size() > html.size()) std::abort();
  // As the page layout program lays it out, with a first screen: the bounded page's tables nest
  // no deeper than the layout bears.
  TPageRequest request;
  request.Html = html;
  request.CheckWidth = 150;
  request.WideWidth = 400;
  request.ViewHeight = 200;
  request.PictureWidth = 120;
  request.PictureHeight = 80;
  TLayoutWatch watch(60000, int64_t{1} << 40);
  TPageLayout layout;
  std::string refused;
  if (!LayOutPage(request, watch, {}, layout, refused) && refused.find("tables are nested") != std::string::npos)
    std::abort();
  // The request as the program reads it, and the bytes read as a request and as its answer.
  const std::vector<uint8_t> bytes = PageRequestBytes(request);
  TPageRequest back;
  if (!ReadPageRequest(bytes.data(), static_cast<int64_t>(bytes.size()), back, why) || back.Html != html) std::abort();
  ReadPageRequest(Data, static_cast<int64_t>(Size), back, why);
  TPageLayout answer;
  ReadPageLayoutAnswer(std::vector<uint8_t>(Data, Data + Size), answer);
  return 0;
}
