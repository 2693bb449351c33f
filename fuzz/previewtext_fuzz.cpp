// The text and HTML previews' bounds over arbitrary bytes: the bytes as the memo shows them with
// their long lines broken (no line comes out longer than a laid-out line), and as HTML bounded
// for the HTML viewer (written out strictly, nested no deeper than the bounds), whose document
// as Qt's reader builds it nests its tables no deeper either.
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
#include <QTextFrame>
#include <QTextTable>
#include <QUrl>
#include <QVariant>

#include "app/flows/previewbounds.h"
#include "app/flows/previewflow.h"
#include "tests/support/htmlshape.h"

namespace {

// A document that loads nothing from outside, as the viewer's.
class TRefusingDocument : public QTextDocument {
protected:
  QVariant loadResource(int, const QUrl&) override { return QVariant(QByteArray()); }
};

// How deep tables nest below Frame (a picture gets a frame of its own, which nests nothing).
int TableDepth(const QTextFrame* Frame) {
  int deepest = 0;
  for (const QTextFrame* child : Frame->childFrames()) deepest = std::max(deepest, TableDepth(child));
  return deepest + (qobject_cast<const QTextTable*>(Frame) ? 1 : 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "previewtext_fuzz";
  static char* argv[] = {name, nullptr};
  static QGuiApplication app(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  QString text = MemoTextOf(Data, static_cast<int64_t>(Size));
  BreakLongLines(text);
  for (const QString& line : text.split(QLatin1Char('\n')))
    if (line.size() > MaxShownLineChars) std::abort();
  std::string why;
  const QString html =
      BoundedHTML(QString::fromUtf8(reinterpret_cast<const char*>(Data), static_cast<qsizetype>(Size)), why);
  const THTMLShape shape = ReadHTMLShape(html);
  if (!shape.Fault.empty() || shape.Depth > MaxHTMLDepth || shape.TableDepth > MaxHTMLTableDepth) std::abort();
  TRefusingDocument document;
  document.setHtml(html);
  if (TableDepth(document.rootFrame()) > MaxHTMLTableDepth) std::abort();
  return 0;
}
