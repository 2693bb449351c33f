// The text and HTML previews' bounds over arbitrary bytes: the bytes as the memo shows them with
// their long lines broken, and as HTML bounded for the HTML viewer; what comes out keeps every
// bound (no line longer than a laid-out line, no nesting past the bound).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include "app/flows/previewbounds.h"
#include "app/flows/previewflow.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  QString text = QString::fromStdString(MemoTextOf(Data, static_cast<int64_t>(Size)));
  BreakLongLines(text);
  for (const QString& line : text.split(QLatin1Char('\n')))
    if (line.size() > MaxShownLineChars) std::abort();
  std::string why;
  const QString html = BoundedHTML(QString::fromUtf8(reinterpret_cast<const char*>(Data), static_cast<qsizetype>(Size)), why);
  // Tables left open at the end, outside comments and declarations (copied as they are).
  static const QRegularExpression declarations(QStringLiteral("<!--.*?(-->|$)|<![^>]*(>|$)"),
                                               QRegularExpression::DotMatchesEverythingOption);
  static const QRegularExpression open(QStringLiteral("<table[\\s>/]")), close(QStringLiteral("</table>"));
  QString tags = html;
  tags.remove(declarations);
  if (tags.count(open) > MaxHTMLTableDepth + tags.count(close)) std::abort();
  return 0;
}
