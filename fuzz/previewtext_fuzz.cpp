// The text and HTML previews' bounds over arbitrary bytes: the bytes as the memo shows them with
// their long lines broken (no line comes out longer than a laid-out line), and as HTML bounded
// for the HTML viewer (written out strictly, nested no deeper than the bounds).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <QString>
#include <QStringList>

#include "app/flows/previewbounds.h"
#include "app/flows/previewflow.h"
#include "tests/support/htmlshape.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  QString text = QString::fromStdString(MemoTextOf(Data, static_cast<int64_t>(Size)));
  BreakLongLines(text);
  for (const QString& line : text.split(QLatin1Char('\n')))
    if (line.size() > MaxShownLineChars) std::abort();
  std::string why;
  const THTMLShape shape = ReadHTMLShape(
      BoundedHTML(QString::fromUtf8(reinterpret_cast<const char*>(Data), static_cast<qsizetype>(Size)), why));
  if (!shape.Fault.empty() || shape.Depth > MaxHTMLDepth || shape.TableDepth > MaxHTMLTableDepth) std::abort();
  return 0;
}
