// HTML as the preview writes it for the layout, read strictly: text holds no '<'; a start tag is
// '<', a name of letters, digits and - : _, then blank-led attributes (a name of those or '.',
// and a value in double quotes holding none), an optional " /" and '>'; an end tag closes the
// innermost open element by its name. Anything else is a fault, since the layout would read it
// in its own way.
#pragma once

#include <QString>

#include <algorithm>
#include <string>
#include <vector>

struct THTMLShape {
  std::string Fault;   // empty when the page is written as it should be
  int Depth = 0;       // deepest nesting of elements
  int TableDepth = 0;  // deepest nesting of tables
};

inline THTMLShape ReadHTMLShape(const QString& Html) {
  THTMLShape shape;
  std::vector<QString> open;
  int tables = 0;
  const qsizetype n = Html.size();
  const auto nameChar = [](QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char(':') || c == QLatin1Char('_');
  };
  qsizetype i = 0;
  const auto fail = [&](const char* What) {
    shape.Fault = std::string(What) + " at " + std::to_string(i);
    return shape;
  };
  while (i < n) {
    if (Html[i] != QLatin1Char('<')) {
      ++i;
      continue;
    }
    ++i;
    const bool end = i < n && Html[i] == QLatin1Char('/');
    if (end) ++i;
    const qsizetype nameStart = i;
    while (i < n && nameChar(Html[i])) ++i;
    if (i == nameStart || !Html[nameStart].isLetter()) return fail("a '<' that starts no tag");
    const QString name = Html.mid(nameStart, i - nameStart);
    if (end) {
      if (i >= n || Html[i] != QLatin1Char('>')) return fail("an end tag with more than its name");
      if (open.empty() || open.back() != name) return fail("an end tag of an element not innermost");
      if (name == QLatin1String("table")) --tables;
      open.pop_back();
      ++i;
      continue;
    }
    bool closed = false;
    while (i < n && Html[i] == QLatin1Char(' ')) {
      ++i;
      if (i < n && Html[i] == QLatin1Char('/')) {
        closed = true;
        ++i;
        break;
      }
      const qsizetype attribute = i;
      while (i < n && (nameChar(Html[i]) || Html[i] == QLatin1Char('.'))) ++i;
      if (i == attribute) return fail("an attribute without a name");
      if (i < n && Html[i] == QLatin1Char('=')) {
        if (++i >= n || Html[i] != QLatin1Char('"')) return fail("an attribute value without quotes");
        const qsizetype close = Html.indexOf(QLatin1Char('"'), i + 1);
        if (close < 0) return fail("an attribute value that does not end");
        i = close + 1;
      }
    }
    if (i >= n || Html[i] != QLatin1Char('>')) return fail("a tag that does not end where it should");
    ++i;
    if (closed || name == QLatin1String("br")) continue;
    open.push_back(name);
    if (name == QLatin1String("table")) shape.TableDepth = std::max(shape.TableDepth, ++tables);
    shape.Depth = std::max(shape.Depth, static_cast<int>(open.size()));
  }
  if (!open.empty()) return fail("elements left open");
  return shape;
}
