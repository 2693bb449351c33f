/*
 * Turns an HTML page into plain text in one forward pass. TPageText keeps a cursor At into the
 * page, sends each '<' to Tag and each '&' to Reference, and writes all other characters through
 * Character, which runs blanks together unless a pre element is open. Tag moves the cursor past
 * the whole tag, comment or declaration, writes line ends, tabs and breaks into Out, and skips
 * what script, style and title hold, reading the title when asked for it. HTMLPageText builds a
 * new TPageText for each call, so no state outlives a call.
 */
#include "app/flows/preview/htmltext.h"

#include <QStringView>

#include <algorithm>
#include <array>
#include <utility>

namespace {

// Elements that stand on lines of their own.
constexpr std::array<const char*, 36> BlockNames = {
    "address", "article", "aside",  "blockquote", "body",   "caption", "center", "dd",     "dir",
    "div",     "dl",      "dt",     "fieldset",   "figure", "footer",  "form",   "h1",     "h2",
    "h3",      "h4",      "h5",     "h6",         "header", "hr",      "html",   "li",     "main",
    "menu",    "nav",     "ol",     "p",          "pre",    "section", "table",  "tr",     "ul"};

// The character references a page uses most, by name (others are kept as they are written).
constexpr std::array<std::pair<const char*, char16_t>, 33> References = {{
    {"amp", u'&'}, {"lt", u'<'}, {"gt", u'>'}, {"quot", u'"'}, {"apos", u'\''}, {"nbsp", u'\u00A0'},
    {"copy", u'\u00A9'}, {"reg", u'\u00AE'}, {"trade", u'\u2122'}, {"hellip", u'\u2026'},
    {"mdash", u'\u2014'}, {"ndash", u'\u2013'}, {"lsquo", u'\u2018'}, {"rsquo", u'\u2019'},
    {"ldquo", u'\u201C'}, {"rdquo", u'\u201D'}, {"middot", u'\u00B7'}, {"bull", u'\u2022'},
    {"laquo", u'\u00AB'}, {"raquo", u'\u00BB'}, {"yen", u'\u00A5'}, {"euro", u'\u20AC'},
    {"deg", u'\u00B0'}, {"times", u'\u00D7'}, {"divide", u'\u00F7'}, {"para", u'\u00B6'},
    {"sect", u'\u00A7'}, {"shy", u'\u00AD'}, {"ensp", u'\u2002'}, {"emsp", u'\u2003'},
    {"thinsp", u'\u2009'}, {"larr", u'\u2190'}, {"rarr", u'\u2192'}}};

// These are the characters a tag or reference name may hold; Tag also requires a tag name to begin
// with a letter.
bool NameChar(QChar C) {
  const char16_t c = C.unicode();
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' ||
         c == u':' || c == u'_';
}

// Name must already be lower case, as Tag makes it; the comparison is exact.
bool IsBlock(const QString& Name) {
  return std::any_of(BlockNames.begin(), BlockNames.end(),
                     [&](const char* Block) { return Name == QLatin1String(Block); });
}

class TPageText {
public:
  explicit TPageText(QStringView Html) : In(Html) { Out.reserve(Html.size() / 2); }

  QString Read(QString* Title) {
    while (At < In.size()) {
      const QChar c = In[At];
      // A '<' that Tag rejects is written as text, so "a < b" keeps its '<'.
      if (c == u'<' && Tag(Title)) continue;
      if (c == u'&') {
        // Reference moves At past the reference. An unknown one gives '&' and moves At by one, so
        // its name is then read as plain text.
        for (const QChar r : Reference(At, At)) Character(r);
      } else {
        Character(c);
        ++At;
      }
    }
    while (Out.endsWith(u'\n') || Out.endsWith(u' ')) Out.chop(1);
    return Out;
  }

private:
  // A character of the text: blanks run together outside preformatted text.
  void Character(QChar C) {
    // Inside pre every character is kept, and '\r' is written as '\n'.
    if (Pre > 0) {
      Out += C == u'\r' ? QChar(u'\n') : C;
      return;
    }
    // A no-break space is kept as text. Other blanks become at most one space, and none at the
    // start of Out or after a line end or tab: "a \n\t b" gives "a b".
    if (C.isSpace() && C != QChar(0xA0)) {
      if (!Out.isEmpty() && !Out.endsWith(u' ') && !Out.endsWith(u'\n') && !Out.endsWith(u'\t')) Out += u' ';
      return;
    }
    Out += C;
  }

  // A line is ended at most once, so nested blocks such as "<div><p>" give one line break, not
  // two.
  void LineEnd() {
    while (Out.endsWith(u' ')) Out.chop(1);
    if (!Out.isEmpty() && !Out.endsWith(u'\n')) Out += u'\n';
  }

  // The reference at In[From] read: the character for a number or a name known here, else the
  // '&' as it is; where the text goes on after it.
  QString Reference(qsizetype From, qsizetype& Next) const {
    // The name is taken from at most 40 characters after '&', made of name characters or '#'.
    qsizetype end = From + 1;
    while (end < In.size() && end - From <= 40 && (NameChar(In[end]) || In[end] == u'#')) ++end;
    const QStringView name = In.mid(From + 1, end - From - 1);
    char32_t value = 0;
    // "&#65;" and "&#x41;" both give 'A'. Zero, values past U+10FFFF and surrogates are refused
    // and leave value at 0.
    if (name.startsWith(u'#') && name.size() > 1) {
      const bool hex = name.size() > 2 && (name[1] == u'x' || name[1] == u'X');
      bool ok = false;
      const uint number = name.mid(hex ? 2 : 1).toUInt(&ok, hex ? 16 : 10);
      if (ok && number > 0 && number <= 0x10FFFF && (number < 0xD800 || number > 0xDFFF)) value = number;
    } else {
      // Names match case-sensitively, so "&AMP;" stays as written.
      for (const auto& [text, character] : References)
        if (name == QLatin1String(text)) value = character;
    }
    if (value == 0) {
      Next = From + 1;
      return QStringLiteral("&");
    }
    // The ';' is optional: "&amp " still gives '&'.
    Next = end < In.size() && In[end] == u';' ? end + 1 : end;
    // Code points above U+FFFF come out as a surrogate pair, so the caller may get two QChars.
    return QString::fromUcs4(&value, 1);
  }

  // A tag, comment or declaration at In[At]; false for a '<' that starts none (it is text).
  bool Tag(QString* Title) {
    const QStringView rest = In.mid(At);
    // A comment without "-->", or a declaration without '>', takes the rest of the page.
    if (rest.startsWith(u"<!--")) {
      const qsizetype end = In.indexOf(u"-->", At + 4);
      At = end < 0 ? In.size() : end + 3;
      return true;
    }
    if (rest.startsWith(u"<!") || rest.startsWith(u"<?")) {
      const qsizetype end = In.indexOf(u'>', At);
      At = end < 0 ? In.size() : end + 1;
      return true;
    }
    qsizetype k = At + 1;
    const bool closing = k < In.size() && In[k] == u'/';
    if (closing) ++k;
    const qsizetype nameStart = k;
    while (k < In.size() && NameChar(In[k])) ++k;
    // After "< b" or "<3" there is no name that starts with a letter, so At is left unchanged and
    // Read writes the '<'.
    if (k == nameStart || !In[nameStart].isLetter()) return false;
    const QString name = In.mid(nameStart, k - nameStart).toString().toLower();
    // To the tag's end, past quoted values; a quote left open ends at the first '>'.
    QChar quote;
    qsizetype end = -1;
    // For <a title="x>y">, the tag ends at the second '>', not at the one inside the quoted value.
    for (qsizetype q = k; q < In.size(); ++q) {
      const QChar c = In[q];
      if (!quote.isNull()) {
        if (c == quote) quote = QChar();
      } else if (c == u'"' || c == u'\'') {
        quote = c;
      } else if (c == u'>') {
        end = q;
        break;
      }
    }
    if (end < 0) end = In.indexOf(u'>', k);
    At = end < 0 ? In.size() : end + 1;
    if (closing) {
      // A stray "</pre>" leaves Pre at zero.
      if (name == u"pre" && Pre > 0) --Pre;
      if (IsBlock(name)) LineEnd();
      return true;
    }
    // What style sheets, scripts and titles hold is no text of the page.
    if (name == u"script" || name == u"style" || name == u"title") {
      // The body runs to the first "</" plus the same name, in any case, or else to the page's
      // end. At stops before that closing tag, which the next turn of Read reads as an ordinary
      // closing tag.
      const qsizetype close = In.indexOf(QString(QStringLiteral("</") + name), At, Qt::CaseInsensitive);
      const qsizetype stop = close < 0 ? In.size() : close;
      if (name == u"title" && Title) {
        QString title;
        for (qsizetype t = At; t < stop;) {
          if (In[t] == u'&') {
            title += Reference(t, t);
          } else {
            title += In[t];
            ++t;
          }
        }
        *Title = title.simplified();
      }
      At = stop;
      return true;
    }
    if (name == u"br") {
      while (Out.endsWith(u' ')) Out.chop(1);
      Out += u'\n';
    } else if (name == u"td" || name == u"th") {
      if (!Out.isEmpty() && !Out.endsWith(u'\n')) {
        while (Out.endsWith(u' ')) Out.chop(1);
        Out += u'\t';
      }
    } else if (IsBlock(name)) {
      LineEnd();
      // Pre is a count, so nested pre elements need as many closing tags before blanks run
      // together again.
      if (name == u"pre") ++Pre;
    }
    return true;
  }

  QStringView In;
  qsizetype At = 0;
  QString Out;
  int Pre = 0;
};

}  // namespace

QString HTMLPageText(const QString& Html, QString* Title) {
  // Title is cleared first, so a page without a title leaves it empty.
  if (Title) Title->clear();
  return TPageText(Html).Read(Title);
}
