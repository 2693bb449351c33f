#include "app/flows/preview/previewbounds.h"

#include <QRegularExpression>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <map>
#include <vector>

#include "app/flows/pictures/layeredpicture.h"
#include "platform/bytes.h"

// ---------------------------------------------------------------------------------------------
// Text

bool BreakLongLines(QString& Text, qsizetype MaxChars) {
  if (MaxChars < 2) MaxChars = 2;
  // Most texts have no long line: they are looked at, not copied (character by character: a
  // text of short lines would cost a call a line).
  qsizetype run = 0;
  bool any = false;
  for (const QChar c : std::as_const(Text)) {
    run = c == QLatin1Char('\n') ? 0 : run + 1;
    if (run > MaxChars) {
      any = true;
      break;
    }
  }
  if (!any) return false;
  QString out;
  out.reserve(Text.size() + Text.size() / MaxChars + 1);
  run = 0;
  for (qsizetype i = 0; i < Text.size(); ++i) {
    const QChar c = Text[i];
    if (c == QLatin1Char('\n')) {
      run = 0;
    } else if (run >= MaxChars || (c.isHighSurrogate() && run + 1 >= MaxChars)) {
      out += QLatin1Char('\n');
      run = 0;
    }
    out += c;
    if (c != QLatin1Char('\n')) ++run;
  }
  Text = std::move(out);
  return true;
}

// ---------------------------------------------------------------------------------------------
// HTML
//
// The page is read leniently, as broken HTML is, and written out again in a form that leaves
// the layout nothing to make up: every element closed by an end tag of its own (one that holds
// nothing as <name ... />), names of letters, digits and - : _ only, followed by a blank,
// every attribute as name="value" with its quotes and angle brackets as references, a '<' of
// the text as &lt;, comments and declarations left out, and a table cell or row that stands
// outside a row or table given the row and table the layout would add. What the layout nests is
// then what was counted here.

namespace {

// Names known by a number once read, looked up by a view of the name (which makes no copy of it)
// in a table of them by their hash.
class TNameTable {
public:
  // The number of Name, which the table takes in if it is new.
  int Id(QStringView Name) {
    const int known = Find(Name);
    if (known >= 0) return known;
    const int id = static_cast<int>(Names.size());
    Names.push_back(Name.toString());
    if (Names.size() * 2 > Slots.size()) {
      Slots.assign(std::max<size_t>(64, Slots.size() * 2), -1);
      for (size_t k = 0; k < Names.size(); ++k) Place(static_cast<int>(k));
    } else {
      Place(id);
    }
    return id;
  }

  // The number of Name; -1 when the table does not hold it.
  int Find(QStringView Name) const {
    if (Slots.empty()) return -1;
    const size_t mask = Slots.size() - 1;
    for (size_t slot = Hash(Name) & mask;; slot = (slot + 1) & mask) {
      const int id = Slots[slot];
      if (id < 0) return -1;
      const QString& known = Names[static_cast<size_t>(id)];
      if (known.size() == Name.size() && QStringView(known) == Name) return id;
    }
  }

  const QString& Name(int Id) const { return Names[static_cast<size_t>(Id)]; }
  size_t Count() const { return Names.size(); }

private:
  static size_t Hash(QStringView Name) {
    size_t h = 14695981039346656037u;
    for (const QChar c : Name) h = (h ^ c.unicode()) * 1099511628211u;
    return h;
  }

  void Place(int Id) {
    const size_t mask = Slots.size() - 1;
    size_t slot = Hash(Names[static_cast<size_t>(Id)]) & mask;
    while (Slots[slot] >= 0) slot = (slot + 1) & mask;
    Slots[slot] = Id;
  }

  std::vector<QString> Names;
  std::vector<int> Slots;  // the numbers of the names by their hash; -1 where none stands
};

// Counts by name.
class TNameCounts {
public:
  void Add(QStringView Name, int64_t By = 1) {
    const size_t id = static_cast<size_t>(Table.Id(Name));
    if (id >= Counts.size()) Counts.resize(id + 1, 0);
    Counts[id] += By;
  }
  int64_t Of(QStringView Name) const {
    const int id = Table.Find(Name);
    return id < 0 ? 0 : Counts[static_cast<size_t>(id)];
  }

private:
  TNameTable Table;
  std::vector<int64_t> Counts;
};

// What the ASCII characters are to a tag, looked up at once: a tag's name is read character by
// character.
enum : uint8_t { NameCharBit = 1, AttributeNameCharBit = 2, AttributeNameEndBit = 4, BlankBit = 8 };
constexpr std::array<uint8_t, 128> AsciiInTags = [] {
  std::array<uint8_t, 128> kinds{};
  for (int c = 0; c < 128; ++c) {
    const bool name = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == ':' || c == '_';
    if (name) kinds[c] |= NameCharBit | AttributeNameCharBit;
    if (c == '.') kinds[c] |= AttributeNameCharBit;
    // Blanks and the marks that end an attribute's name.
    const bool blank = c == ' ' || (c >= 0x09 && c <= 0x0d);
    if (blank) kinds[c] |= BlankBit;
    if (blank || c == '=' || c == '>' || c == '/' || c == '<') kinds[c] |= AttributeNameEndBit;
  }
  return kinds;
}();

// Whether c is of the kind Bit names: an ASCII character as the table has it, another as Qt
// tells letters and digits (for a name's characters) or blanks (for blanks and the ends of
// names).
inline bool IsOfKind(QChar c, uint8_t Bit) {
  const char16_t u = c.unicode();
  if (u < 0x80) return (AsciiInTags[u] & Bit) != 0;
  return (Bit & (NameCharBit | AttributeNameCharBit)) != 0 ? c.isLetterOrNumber() : c.isSpace();
}

inline bool IsNameChar(QChar c) { return IsOfKind(c, NameCharBit); }
inline bool IsAttributeNameChar(QChar c) { return IsOfKind(c, AttributeNameCharBit); }
// A blank as QChar::isSpace tells it.
inline bool IsBlank(QChar c) { return IsOfKind(c, BlankBit); }
// A blank, '=', '>', '/' or '<': the end of an attribute's name.
inline bool EndsAttributeName(QChar c) { return IsOfKind(c, AttributeNameEndBit); }

// Names written as blank-separated words, split once: looking a name up compares it only with
// the words of its length.
class TNameList {
public:
  explicit TNameList(const char* Words) {
    for (const char* p = Words; *p;) {
      while (*p == ' ') ++p;
      const char* word = p;
      while (*p && *p != ' ') ++p;
      if (p > word) Names.emplace_back(word, p - word);
    }
  }
  bool Has(QStringView Name) const {
    for (const QLatin1StringView n : Names)
      if (n.size() == Name.size() && Name == n) return true;
    return false;
  }

private:
  std::vector<QLatin1StringView> Names;
};

bool IsVoidElement(QStringView Name) {
  static const TNameList names(
      "area base basefont br col embed frame hr img input isindex keygen link meta param source track wbr");
  return names.Has(Name);
}

// Elements whose start closes an open one of the same family, up to the element that holds
// them (a new cell closes the last cell of its row, a new row the last row of its table).
struct TImplicitClose {
  TNameList Names;  // the family
  TNameList Scope;  // elements past which no open one is closed
};

// A paragraph closes the open one when no block element stands between them as the layout counts
// blocks: tables, rows and unknown elements are not blocks to it.
const std::array<TImplicitClose, 7>& ImplicitCloseRules() {
  static const std::array<TImplicitClose, 7> rules{{
      {TNameList("p"), TNameList("blockquote body caption center dd div dl dt h1 h2 h3 h4 h5 h6 li ol pre td th ul")},
      {TNameList("li"), TNameList("ul ol table")},
      {TNameList("dt dd"), TNameList("dl table")},
      {TNameList("tr td th"), TNameList("table")},
      {TNameList("td th"), TNameList("tr table")},
      {TNameList("thead tbody tfoot tr td th"), TNameList("table")},
      {TNameList("option"), TNameList("select")},
  }};
  return rules;
}

// The rule of ImplicitCloseRules that an element of that name starts; -1 for none.
int ImplicitCloseOf(QStringView Name) {
  static const std::pair<QLatin1StringView, int> starts[] = {
      {QLatin1StringView("p"), 0},     {QLatin1StringView("li"), 1},    {QLatin1StringView("dt"), 2},
      {QLatin1StringView("dd"), 2},    {QLatin1StringView("tr"), 3},    {QLatin1StringView("td"), 4},
      {QLatin1StringView("th"), 4},    {QLatin1StringView("thead"), 5}, {QLatin1StringView("tbody"), 5},
      {QLatin1StringView("tfoot"), 5}, {QLatin1StringView("option"), 6}};
  for (const auto& [start, rule] : starts)
    if (start.size() == Name.size() && Name == start) return rule;
  return -1;
}

// The elements that the layout lets stand only inside certain others, and those others: such an
// element written inside any other is moved up by the layout to the nearest open element that
// may hold it, out of those it was written in.
struct THolders {
  QLatin1StringView Name;
  TNameList Holders;
};

const std::array<THolders, 9>& HolderRules() {
  static const std::array<THolders, 9> rules{{
      {QLatin1StringView("td"), TNameList("tr")},
      {QLatin1StringView("th"), TNameList("tr")},
      {QLatin1StringView("tr"), TNameList("table thead tbody tfoot")},
      {QLatin1StringView("thead"), TNameList("table")},
      {QLatin1StringView("tbody"), TNameList("table")},
      {QLatin1StringView("tfoot"), TNameList("table")},
      {QLatin1StringView("caption"), TNameList("table")},
      {QLatin1StringView("dt"), TNameList("dl")},
      {QLatin1StringView("dd"), TNameList("dt dl")},
  }};
  return rules;
}

// The rule of HolderRules for an element of that name; -1 for one that may stand anywhere.
int HoldersOf(QStringView Name) {
  const auto& rules = HolderRules();
  for (size_t r = 0; r < rules.size(); ++r)
    if (rules[r].Name.size() == Name.size() && Name == rules[r].Name) return static_cast<int>(r);
  return -1;
}

// Elements that end a run of text as laid out (it goes on in a new line or block after them).
bool EndsTextRun(QStringView Name) {
  static const TNameList blocks(
      "address blockquote body br center dd div dl dt h1 h2 h3 h4 h5 h6 head hr html li ol p pre"
      " table tbody td tfoot th thead tr ul");
  return blocks.Has(Name);
}

// Elements whose text is not laid out as text (a break put into them would change what they
// say).
bool HoldsRawText(QStringView Name) {
  return Name == QLatin1String("style") || Name == QLatin1String("script") ||
         Name == QLatin1String("title");
}

// The element names of a page, each known by a number once read: what the layout makes of a
// name is looked up once for each name, not once for each element that bears it.
class TElementNames {
public:
  struct TName {
    bool Void = false, EndsRun = false, RawText = false, TablePart = false;
    int Close = -1;            // the rule of ImplicitCloseRules that it starts
    int Holders = -1;          // the rule of HolderRules for it
    uint32_t Families = 0;     // the rules of ImplicitCloseRules whose family it is of,
    uint32_t Scopes = 0;       // and those whose reach it ends, a bit for each
    uint32_t HolderOf = 0;     // the rules of HolderRules that it may hold the element of
    // The name as it is written out: in lower case, or as it was first read when its lower case
    // holds other characters than a name's ("İ" lowers to 'i' and a combining dot, which would
    // end the name where the layout reads it); the layout lowers it to the same name.
    QString Written;
  };

  TElementNames() {
    TableId = Id(u"table");
    Tr = Id(u"tr");
    Td = Id(u"td");
    Th = Id(u"th");
    Pre = Id(u"pre");
    Style = Id(u"style");
    Body = Id(u"body");
    Head = Id(u"head");
    Img = Id(u"img");
    P = Id(u"p");
    Br = Id(u"br");
  }

  // The number of a name written in any case.
  int Id(QStringView Name) {
    const bool lower = std::all_of(Name.begin(), Name.end(), [](QChar c) {
      return c.unicode() < 0x80 && !(c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
    });
    return lower ? LowerId(Name, Name) : LowerId(Name.toString().toLower(), Name);
  }

  const TName& operator[](int Id) const { return Described[static_cast<size_t>(Id)]; }
  const QString& Name(int Id) const { return Table.Name(Id); }
  const QString& Written(int Id) const { return Described[static_cast<size_t>(Id)].Written; }
  size_t Count() const { return Table.Count(); }

  int TableId, Tr, Td, Th, Pre, Style, Body, Head, Img, P, Br;

private:
  int LowerId(QStringView Name, QStringView AsRead) {
    const int id = Table.Id(Name);
    if (static_cast<size_t>(id) == Described.size()) {
      Described.push_back(Describe(Name));
      Described.back().Written =
          std::all_of(Name.begin(), Name.end(), IsNameChar) ? Name.toString() : AsRead.toString();
    }
    return id;
  }

  static TName Describe(QStringView Name) {
    static const TNameList tableParts("table thead tbody tfoot tr");
    TName n;
    n.Void = IsVoidElement(Name);
    n.EndsRun = EndsTextRun(Name);
    n.RawText = HoldsRawText(Name);
    n.TablePart = tableParts.Has(Name);
    n.Close = ImplicitCloseOf(Name);
    n.Holders = HoldersOf(Name);
    const auto& closes = ImplicitCloseRules();
    for (size_t r = 0; r < closes.size(); ++r) {
      if (closes[r].Names.Has(Name)) n.Families |= 1u << r;
      if (closes[r].Scope.Has(Name)) n.Scopes |= 1u << r;
    }
    const auto& holders = HolderRules();
    for (size_t r = 0; r < holders.size(); ++r)
      if (holders[r].Holders.Has(Name)) n.HolderOf |= 1u << r;
    return n;
  }

  TNameTable Table;
  std::vector<TName> Described;  // by number
};

// Appends Parts to Out in one step: the bound writes a page out in many short pieces.
void AppendAll(QString& Out, std::initializer_list<QStringView> Parts) {
  qsizetype added = 0;
  for (const QStringView part : Parts) added += part.size();
  const qsizetype at = Out.size();
  Out.resize(at + added);
  QChar* to = Out.data() + at;
  for (const QStringView part : Parts) {
    std::copy(part.begin(), part.end(), to);
    to += part.size();
  }
}

// Where the last C stands in Text; -1 when nowhere. (Qt's own search backwards goes a character
// at a time through a call; the bound asks it of every run of text.)
inline qsizetype LastOf(QStringView Text, char16_t C) {
  const char16_t* begin = Text.utf16();
  for (const char16_t* p = begin + Text.size(); p != begin;)
    if (*--p == C) return p - begin;
  return -1;
}

// Whether c is a double quote or an angle bracket, which a double-quoted value holds as
// references.
inline bool QuotedAsReference(QChar c) {
  const char16_t u = c.unicode();
  return u <= '>' && (u == '"' || u == '<' || u == '>');
}

// An attribute's value after its name: '=' and the value double-quoted, its quotes and angle
// brackets as references.
void AppendValue(QString& Out, QStringView Value) {
  // Most values hold none of them: written whole.
  if (std::none_of(Value.begin(), Value.end(), QuotedAsReference))
    return AppendAll(Out, {u"=\"", Value, u"\""});
  Out += QLatin1String("=\"");
  qsizetype written = 0;
  for (qsizetype k = 0; k < Value.size(); ++k) {
    const QChar c = Value[k];
    if (!QuotedAsReference(c)) continue;
    Out.append(Value.mid(written, k - written));
    Out += c == QLatin1Char('"')   ? QLatin1String("&quot;")
           : c == QLatin1Char('<') ? QLatin1String("&lt;")
                                   : QLatin1String("&gt;");
    written = k + 1;
  }
  Out.append(Value.mid(written));
  Out += QLatin1Char('"');
}

// The longest character reference ("&CounterClockwiseContourIntegral;" and its like).
constexpr int MaxReferenceChars = 40;

// A table's grid as the layout will make it: its rows, the columns of its widest row (cells
// spanning down from rows above counted in), and the cells of the grid.
struct TTableGrid {
  int64_t Rows = 0, RowCols = 0, MaxCols = 0, RowsEnd = 0, Cells = 0;
  std::multimap<int64_t, int64_t> Spanning;  // the last row of each cell spanning down, its columns
  int64_t SpanCols = 0;                      // the columns of those cells
};

// The steps the layout takes to try a style sheet's selectors on the page's elements. Each
// selector is tried on the elements its rightmost part names (an element name or id; every
// element when it names neither), and on each it may climb the element's parents as far as the
// page is deep while it steps through its own parts.
class TStyleCost {
public:
  TStyleCost(int64_t Elements, int Depth, const TNameCounts& Tags, const TNameCounts& Classes,
             const TNameCounts& Ids)
      : Elements(Elements), Depth(Depth), Tags(Tags), Classes(Classes), Ids(Ids) {}

  int64_t Steps(QStringView Sheet) const {
    int64_t steps = 0;
    // The prelude of the rule at hand: its text read so far, comments left out, and the part
    // from Run that is still to be added to it.
    QString prelude;
    const qsizetype n = Sheet.size();
    qsizetype i = 0, run = 0;
    while (i < n) {
      const QChar c = Sheet[i];
      if (c == QLatin1Char('/') && i + 1 < n && Sheet[i + 1] == QLatin1Char('*')) {
        prelude.append(Sheet.mid(run, i - run));
        const qsizetype end = Sheet.indexOf(QLatin1String("*/"), i + 2);
        i = run = end < 0 ? n : end + 2;
        continue;
      }
      if (c == QLatin1Char('{')) {
        prelude.append(Sheet.mid(run, i - run));
        // A rule's declarations are passed over; an at-rule's block holds rules of its own.
        if (!prelude.trimmed().startsWith(QLatin1Char('@'))) {
          steps += SelectorsSteps(prelude);
          i = BlockEnd(Sheet, i + 1);
        } else {
          ++i;
        }
        prelude.truncate(0);
        run = i;
        continue;
      }
      if (c == QLatin1Char('}') || c == QLatin1Char(';')) {
        prelude.truncate(0);
        run = i + 1;
      }
      ++i;
    }
    return steps;
  }

private:
  // Where the block whose '{' stands before At ends: past its '}', braces inside it counted.
  static qsizetype BlockEnd(QStringView Sheet, qsizetype At) {
    int open = 1;
    for (; At < Sheet.size(); ++At) {
      const QChar c = Sheet[At];
      if (c == QLatin1Char('{')) ++open;
      else if (c == QLatin1Char('}') && --open == 0) return At + 1;
    }
    return At;
  }

  int64_t SelectorsSteps(const QString& List) const {
    int64_t steps = 0;
    for (const QStringView selector : QStringView(List).split(QLatin1Char(','), Qt::SkipEmptyParts))
      steps += SelectorSteps(selector.trimmed());
    return steps;
  }

  int64_t SelectorSteps(QStringView Selector) const {
    if (Selector.isEmpty()) return 0;
    // The parts between combinators (blanks, '>', '+', '~'), and the rightmost one.
    int64_t parts = 0;
    QStringView last;
    qsizetype start = -1;
    for (qsizetype i = 0; i <= Selector.size(); ++i) {
      const bool between = i == Selector.size() || Selector[i].isSpace() || Selector[i] == QLatin1Char('>') ||
                           Selector[i] == QLatin1Char('+') || Selector[i] == QLatin1Char('~');
      if (!between && start < 0) start = i;
      if (between && start >= 0) {
        ++parts;
        last = Selector.mid(start, i - start);
        start = -1;
      }
    }
    if (parts == 0) return 0;
    // The rightmost part: an element name, then #ids, .classes, [attributes] and :pseudo-classes.
    qsizetype i = 0;
    while (i < last.size() && (last[i].isLetterOrNumber() || last[i] == QLatin1Char('-') ||
                               last[i] == QLatin1Char('_') || last[i] == QLatin1Char('*')))
      ++i;
    const QString tag = last.left(i).toString().toLower();
    QString id;
    int64_t byClass = -1;
    while (i < last.size()) {
      const QChar mark = last[i++];
      // What an attribute selector or a pseudo-class's argument holds names no class of the
      // element (":not(.a)" matches elements without it).
      if (mark == QLatin1Char('[') || mark == QLatin1Char('(')) {
        const qsizetype close = last.indexOf(mark == QLatin1Char('[') ? QLatin1Char(']') : QLatin1Char(')'), i);
        i = close < 0 ? last.size() : close + 1;
        continue;
      }
      qsizetype end = i;
      while (end < last.size() && (last[end].isLetterOrNumber() || last[end] == QLatin1Char('-') ||
                                   last[end] == QLatin1Char('_')))
        ++end;
      const QString word = last.mid(i, end - i).toString();
      if (mark == QLatin1Char('#') && id.isEmpty()) id = word;
      else if (mark == QLatin1Char('.')) {
        const int64_t count = Classes.Of(word.toLower());
        byClass = byClass < 0 ? count : std::min(byClass, count);
      }
      i = std::max(end, i);
    }
    // The layout finds a selector's elements by the id or name of its rightmost part; one that
    // names neither is tried on every element.
    // It climbs only from the elements that the rightmost part matches whole.
    int64_t tried;
    if (!id.isEmpty()) tried = Ids.Of(id);
    else if (!tag.isEmpty() && tag != QLatin1String("*")) tried = Tags.Of(tag);
    else tried = Elements;
    const int64_t matched = byClass >= 0 ? std::min(tried, byClass) : tried;
    return tried + matched * (parts + Depth);
  }

  int64_t Elements;
  int Depth;
  const TNameCounts& Tags;
  const TNameCounts& Classes;
  const TNameCounts& Ids;
};

class THTMLBounder {
public:
  THTMLBounder(const QString& Html, std::string& Why) : In(Html), Why(Why) {}

  QString Bound() {
    Out.reserve(In.size() + 64);
    const qsizetype n = In.size();
    qsizetype i = 0;
    while (i < n && !Stopped) {
      const QChar c = In[i];
      if (c == QLatin1Char('<') && i + 1 < n) {
        const QChar next = In[i + 1];
        if (next == QLatin1Char('!') || next == QLatin1Char('?')) {
          i = DeclarationEnd(i);
          continue;
        }
        if (next == QLatin1Char('/') && i + 2 < n && In[i + 2].isLetter()) {
          i = EndTag(i);
          continue;
        }
        if (next.isLetter()) {
          i = StartTag(i);
          continue;
        }
      }
      // Text, up to the next '<'.
      const qsizetype next = In.indexOf(QLatin1Char('<'), i + 1);
      const qsizetype to = next < 0 ? n : next;
      Text(i, to);
      i = to;
    }
    CloseTo(0);
    if (Stopped) {
      Out += QStringLiteral("<p");
      Written.push_back({Names.P, Out.size(), Out.size()});
      Out += QStringLiteral(">...</p>");
    }
    DropCostlyStyleSheets();
    return Out;
  }

private:
  struct TOpen {
    int Id;  // its name's number
    bool Dropped;
  };

  // An element as written out: its name's number and where its attributes stand in Out.
  struct TWrittenElement {
    int Id;
    qsizetype AttributesAt, AttributesEnd;
  };

  void Note(const std::string& Text) {
    if (Why.find(Text) != std::string::npos) return;
    if (!Why.empty()) Why += "; ";
    Why += Text;
  }

  // Where a comment, doctype or processing instruction from At ends; none is written out.
  qsizetype DeclarationEnd(qsizetype At) const {
    qsizetype end;
    if (In.mid(At, 4) == QLatin1String("<!--")) {
      end = In.indexOf(QLatin1String("-->"), At + 4);
      return end < 0 ? In.size() : end + 3;
    }
    end = In.indexOf(QLatin1Char('>'), At + 2);
    return end < 0 ? In.size() : end + 1;
  }

  qsizetype NameEnd(qsizetype At) const {
    while (At < In.size() && IsNameChar(In[At])) ++At;
    return At;
  }

  // The attributes of a tag from At, written to Attributes as ` name="value"` (or ` name` for
  // one without a value; names of other characters are left out), and where the tag ends: past
  // its '>', or at a '<' that cuts it short, or at the end of the text. SelfClosing tells a tag
  // that ends in "/>".
  qsizetype ReadAttributes(qsizetype At, QString& Attributes, bool& SelfClosing) {
    const qsizetype n = In.size();
    SelfClosing = false;
    const auto space = [&](qsizetype P) { return P < n && IsBlank(In[P]); };
    while (At < n) {
      const QChar c = In[At];
      if (IsBlank(c)) {
        ++At;
        continue;
      }
      if (c == QLatin1Char('>')) return At + 1;
      if (c == QLatin1Char('<')) return At;
      if (c == QLatin1Char('/')) {
        SelfClosing = At + 1 < n && In[At + 1] == QLatin1Char('>');
        ++At;
        continue;
      }
      const qsizetype nameStart = At;
      while (At < n && !EndsAttributeName(In[At])) ++At;
      if (At == nameStart) {  // a stray '='
        ++At;
        continue;
      }
      const QStringView name = QStringView(In).mid(nameStart, At - nameStart);
      qsizetype look = At;
      while (space(look)) ++look;
      QStringView value;
      bool valued = false;
      if (look < n && In[look] == QLatin1Char('=')) {
        At = look + 1;
        while (space(At)) ++At;
        if (At < n && (In[At] == QLatin1Char('"') || In[At] == QLatin1Char('\''))) {
          qsizetype close = In.indexOf(In[At], At + 1);
          if (close < 0) close = n;
          value = QStringView(In).mid(At + 1, close - At - 1);
          At = std::min(close + 1, n);
        } else {
          const qsizetype start = At;
          while (At < n && !IsBlank(In[At]) && In[At] != QLatin1Char('>') && In[At] != QLatin1Char('<')) ++At;
          value = QStringView(In).mid(start, At - start);
        }
        valued = true;
      }
      // A picture's source is left out: the layout reads a picture named by a path from the
      // disk itself, past the viewer that refuses every outside resource.
      if (name.size() == 3 && name.compare(QLatin1String("src"), Qt::CaseInsensitive) == 0) continue;
      if (std::all_of(name.begin(), name.end(), IsAttributeNameChar)) {
        if (value.size() > MaxHTMLAttributeValueChars) {
          value = value.left(MaxHTMLAttributeValueChars);
          Note("attribute values longer than " + std::to_string(MaxHTMLAttributeValueChars) +
               " characters are cut");
        }
        AttributeChars += name.size() + value.size();
        if (AttributeChars > MaxHTMLAttributeChars) {
          Note("the attributes come to more than " + std::to_string(MaxHTMLAttributeChars) +
               " characters; those after them are left out");
          continue;
        }
        const qsizetype nameAt = Attributes.size() + 1;
        AppendAll(Attributes, {u" ", name});
        for (QChar *c = Attributes.data() + nameAt, *end = Attributes.data() + Attributes.size();
             c != end; ++c)
          if (c->unicode() >= 'A' && c->unicode() <= 'Z') *c = QChar(c->unicode() + ('a' - 'A'));
        // Other letters as the whole name's lower case has them, unless that holds characters
        // that are not a name's (the layout lowers the name as it was written the same way).
        if (std::any_of(name.begin(), name.end(), [](QChar c) { return c.unicode() >= 0x80; })) {
          const QString lower = name.toString().toLower();
          const bool named = std::all_of(lower.begin(), lower.end(), IsAttributeNameChar);
          Attributes.replace(nameAt, name.size(), named ? lower : name.toString());
        }
        if (valued) AppendValue(Attributes, value);
      }
    }
    return n;
  }

  // Closes what the layout would close to give an element of that name a parent that may hold
  // it; false when no open element may (the element is then left out).
  bool PlaceIn(int Id) {
    const int holders = Names[Id].Holders;
    if (holders < 0) {
      // The body is taken out of the head.
      if (Id == Names.Body && !WrittenAt.empty() && Stack[WrittenAt.back()].Id == Names.Head)
        CloseTo(WrittenAt.back());
      return true;
    }
    for (auto k = WrittenAt.rbegin(); k != WrittenAt.rend(); ++k)
      if (Names[Stack[*k].Id].HolderOf & (1u << holders)) {
        CloseTo(*k + 1);
        return true;
      }
    return false;
  }

  // Whether an element of that name may stand where it is: directly inside a table, a part of
  // one or a row, only the parts, rows and cells of the table do (and elements that are not laid
  // out, or hold nothing). The layout reads anything else there its own way: a table after
  // another one directly in a table is put inside it.
  bool FitsTableStructure(int Id) const {
    if (WrittenAt.empty() || !Names[Stack[WrittenAt.back()].Id].TablePart) return true;
    const TElementNames::TName& name = Names[Id];
    return name.Holders >= 0 || name.RawText || (name.Void && Id != Names.Img);
  }

  // Whether an element of that name is open and written out.
  bool IsOpen(int Id) const {
    for (const qsizetype k : WrittenAt)
      if (Stack[k].Id == Id) return true;
    return false;
  }

  // Puts an element on the stack of open ones, written out or left out.
  void Push(int Id, bool Dropped) {
    Stack.push_back({Id, Dropped});
    if (static_cast<size_t>(Id) >= OpenByName.size()) OpenByName.resize(Names.Count(), 0);
    ++OpenByName[Id];
    if (!Dropped) WrittenAt.push_back(static_cast<qsizetype>(Stack.size()) - 1);
  }

  // Opens an element, or leaves it out (its text stays) when it would nest too deep; true when
  // it was written out.
  bool Open(int Id, const QString& Attributes) {
    const bool table = Id == Names.TableId;
    if (Depth >= MaxHTMLDepth || (table && TableDepth >= MaxHTMLTableDepth)) {
      Note(table ? "tables are nested deeper than " + std::to_string(MaxHTMLTableDepth) +
                       "; the deeper ones are left out"
                 : "elements are nested deeper than " + std::to_string(MaxHTMLDepth) +
                       "; the deeper ones are left out");
      Push(Id, true);
      return false;
    }
    Push(Id, false);
    ++Elements;
    ++Depth;
    DeepestDepth = std::max(DeepestDepth, Depth);
    if (table) {
      ++TableDepth;
      Tables.emplace_back();
    }
    if (Id == Names.Pre) ++PreDepth;
    const QString& written = Names.Written(Id);
    const qsizetype attributesAt = Out.size() + 1 + written.size();
    Written.push_back({Id, attributesAt, attributesAt + Attributes.size()});
    AppendAll(Out, {u"<", written, Attributes, u">"});
    if (Id == Names.Style) StyleStart = Out.size();
    return true;
  }

  qsizetype StartTag(qsizetype At) {
    const qsizetype nameEnd = NameEnd(At + 1);
    const int id = Names.Id(QStringView(In).mid(At + 1, nameEnd - At - 1));
    const TElementNames::TName& name = Names[id];
    QString& attributes = Attributes;
    attributes.truncate(0);
    bool selfClosing = false;
    const qsizetype end = ReadAttributes(nameEnd, attributes, selfClosing);
    if (Elements >= MaxHTMLElements) {
      Note("the document has more than " + std::to_string(MaxHTMLElements) +
           " elements; the first ones are shown");
      Stopped = true;
      return end;
    }
    if (!Afford(int64_t{32} << TableDepth)) return end;
    if (name.EndsRun) RunChars = 0;
    // A new cell, row, item or paragraph closes the open one of its family, as the layout does;
    // the end tags are written out, so that the layout nests what is counted here.
    if (name.Close >= 0) {
      const uint32_t rule = 1u << name.Close;
      for (qsizetype k = Stack.size() - 1; k >= 0; --k) {
        const TElementNames::TName& open = Names[Stack[k].Id];
        if (open.Families & rule) {
          CloseTo(k);
          break;
        }
        if (open.Scopes & rule) break;
      }
    }
    // A cell outside every row, or a row outside every table, gets the row and the table that
    // the layout would add around it, written out and counted here.
    const bool cell = id == Names.Td || id == Names.Th;
    if ((cell && !IsOpen(Names.Tr)) || (id == Names.Tr && !IsOpen(Names.TableId))) {
      if (!IsOpen(Names.TableId) && !Open(Names.TableId, QString())) return end;
      QString none;
      if (cell && !(PlaceIn(Names.Tr) && FitCell(Names.Tr, none) && Open(Names.Tr, none)))
        return end;
    }
    // An element is written where the layout would put it; one that nothing open may hold is
    // left out, its text kept where it stands.
    if (!PlaceIn(id) || !FitsTableStructure(id)) {
      if (!name.Void && !selfClosing) Push(id, true);
      return end;
    }
    if (cell || id == Names.Tr) {
      if (!FitCell(id, attributes)) {
        if (!name.Void && !selfClosing) Push(id, true);
        return end;
      }
    }
    if (name.Void || selfClosing) {
      ++Elements;
      const QString& written = Names.Written(id);
      const qsizetype attributesAt = Out.size() + 1 + written.size();
      Written.push_back({id, attributesAt, attributesAt + attributes.size() + 2});
      AppendAll(Out, {u"<", written, attributes, u" />"});
      return end;
    }
    Open(id, attributes);
    return end;
  }

  qsizetype EndTag(qsizetype At) {
    const qsizetype nameEnd = NameEnd(At + 2);
    const int id = Names.Id(QStringView(In).mid(At + 2, nameEnd - At - 2));
    // The tag ends past its '>', or at a '<' before it that cuts it short.
    qsizetype end = In.indexOf(QLatin1Char('>'), nameEnd);
    const qsizetype nextTag = end < 0 ? In.indexOf(QLatin1Char('<'), nameEnd)
                                      : QStringView(In).mid(nameEnd, end - nameEnd).indexOf(QLatin1Char('<'));
    if (end < 0) end = nextTag >= 0 ? nextTag : In.size();
    else end = nextTag >= 0 ? nameEnd + nextTag : end + 1;
    if (Names[id].EndsRun) RunChars = 0;
    // An end tag closes its element and every one opened inside it; one that matches nothing
    // open is left out (without a look through every element left open).
    if (static_cast<size_t>(id) >= OpenByName.size() || OpenByName[id] == 0) return end;
    for (qsizetype k = Stack.size() - 1; k >= 0; --k)
      if (Stack[k].Id == id) {
        CloseTo(k);
        return end;
      }
    return end;
  }

  // Closes the open elements from the innermost down to Stack[K], writing their end tags.
  void CloseTo(qsizetype K) {
    while (static_cast<qsizetype>(Stack.size()) > K) {
      const TOpen open = Stack.back();
      Stack.pop_back();
      --OpenByName[open.Id];
      if (open.Dropped) continue;
      WrittenAt.pop_back();
      --Depth;
      if (open.Id == Names.TableId) {
        --TableDepth;
        if (!Tables.empty()) Tables.pop_back();
      }
      if (open.Id == Names.Pre) --PreDepth;
      if (open.Id == Names.Style && StyleStart >= 0) {
        StyleSheets.push_back({StyleStart, Out.size()});
        StyleStart = -1;
      }
      AppendAll(Out, {u"</", Names.Written(open.Id), u">"});
    }
  }

  // The layout tries the selectors of the page's style sheets on its elements: when that comes to
  // too many steps, the style sheets are left out (the elements' own style attributes stay).
  void DropCostlyStyleSheets() {
    if (StyleSheets.empty()) return;
    TNameCounts tags, classes, ids;
    CountElements(tags, classes, ids);
    int64_t steps = 0;
    for (const auto& [start, end] : StyleSheets)
      steps += TStyleCost(Elements, DeepestDepth, tags, classes, ids).Steps(QStringView(Out).mid(start, end - start));
    if (steps <= MaxStyleSelectorSteps) return;
    Note("the page's style sheets would take " + std::to_string(steps) + " selector steps for " +
         std::to_string(Elements) + " elements; they are left out");
    for (auto it = StyleSheets.rbegin(); it != StyleSheets.rend(); ++it)
      Out.remove(it->first, it->second - it->first);
  }

  // The layout lays out what stands inside a table about twice for each table around it (once
  // to measure the columns, once to fill them): an element costs it about as much as 32
  // characters, both doubled for each table they stand in. The page is cut where that work
  // would pass MaxHTMLLayoutWork (in characters laid out once).
  bool Afford(int64_t Work) {
    LayoutWork += Work;
    if (LayoutWork <= MaxHTMLLayoutWork) return true;
    Note("the page holds more than the layout can lay out in its tables; the first part is shown");
    Stopped = true;
    return false;
  }

  // The elements of the page as written out, counted by name, class and id. Written out, a start
  // tag is '<' and its name, then blank-led attributes whose values hold no '<' or '>'.
  void CountElements(TNameCounts& Tags, TNameCounts& Classes, TNameCounts& Ids) const {
    std::vector<int64_t> byName(Names.Count(), 0);
    for (const TWrittenElement& element : Written) {
      ++byName[static_cast<size_t>(element.Id)];
      QStringView classes, id;
      ClassAndId(QStringView(Out).mid(element.AttributesAt, element.AttributesEnd - element.AttributesAt),
                 classes, id);
      // Class names are compared in lower case; most are written so already.
      for (qsizetype at = 0; at < classes.size();) {
        qsizetype end = at;
        while (end < classes.size() && classes[end] != u' ') ++end;
        const QStringView word = classes.mid(at, end - at);
        at = end + 1;
        if (word.isEmpty()) continue;
        const bool lower = std::all_of(word.begin(), word.end(), [](QChar c) {
          return c.unicode() < 0x80 && !(c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
        });
        if (lower) Classes.Add(word);
        else Classes.Add(word.toString().toLower());
      }
      if (!id.isEmpty()) Ids.Add(id);
    }
    for (size_t k = 0; k < byName.size(); ++k)
      if (byName[k] != 0) Tags.Add(Names.Name(static_cast<int>(k)), byName[k]);
  }

  // The values of the first class and id attributes among a tag's attributes as written out: a
  // blank and a name each (a name holds no blank and no '='), then '="', the value (which holds
  // no '"') and '"' for an attribute with a value.
  static void ClassAndId(QStringView Tag, QStringView& Class, QStringView& Id) {
    bool classFound = false, idFound = false;
    const qsizetype n = Tag.size();
    for (qsizetype at = 0; at < n && !(classFound && idFound);) {
      qsizetype end = at + 1;
      while (end < n && Tag[end] != u'=' && Tag[end] != u' ') ++end;
      if (end >= n || Tag[end] == u' ') {
        at = end;
        continue;
      }
      const QStringView name = Tag.mid(at + 1, end - at - 1);
      const qsizetype from = std::min(end + 2, n);
      qsizetype to = Tag.indexOf(u'"', from);
      if (to < 0) to = n;
      const QStringView value = Tag.mid(from, to - from);
      if (!classFound && name == u"class") {
        Class = value;
        classFound = true;
      } else if (!idFound && name == u"id") {
        Id = value;
        idFound = true;
      }
      at = to + 1;
    }
  }

  // The layout makes a table a full grid of rows by columns, whatever few cells stand in it: a
  // row or cell is written only while the tables' grids stay within MaxHTMLTableCells (the page
  // is cut there), and a cell that spans more than that allows is written without its spans.
  bool FitCell(int Id, QString& Attributes) {
    if (Tables.empty()) return true;
    TTableGrid& t = Tables.back();
    if (Id == Names.Tr) {
      // Cells spanning down from rows above stand in the new row first; those that ended no
      // longer do.
      const int64_t rows = t.Rows + 1;
      while (!t.Spanning.empty() && t.Spanning.begin()->first < rows) {
        t.SpanCols -= t.Spanning.begin()->second;
        t.Spanning.erase(t.Spanning.begin());
      }
      const int64_t maxCols = std::max(t.MaxCols, t.SpanCols);
      if (!Fits(t, std::max(rows, t.RowsEnd) * maxCols, true)) return false;
      t.Rows = rows;
      t.RowCols = t.SpanCols;
      t.MaxCols = maxCols;
      return true;
    }
    int64_t colspan = 1, rowspan = 1;
    static const QRegularExpression spans(QStringLiteral(" (colspan|rowspan)=\"([^\"]*)\""));
    for (auto m = spans.globalMatch(Attributes); m.hasNext();) {
      const auto match = m.next();
      bool ok = false;
      const int64_t v = match.capturedView(2).toLongLong(&ok);
      // A span past the bound cannot fit whatever the rest; so the reckoning stays small.
      if (ok && v > 1)
        (match.capturedView(1) == QLatin1String("colspan") ? colspan : rowspan) = std::min(v, MaxHTMLTableCells + 1);
    }
    // The row the layout adds before a table's first cell counts as its first.
    const int64_t row = std::max<int64_t>(t.Rows, 1);
    const auto cellsWith = [&](int64_t Colspan, int64_t Rowspan) {
      const int64_t rowsEnd = Rowspan > 1 ? std::max(t.RowsEnd, row + Rowspan - 1) : t.RowsEnd;
      return std::max(row, rowsEnd) * std::max(t.MaxCols, t.RowCols + Colspan);
    };
    if (!Fits(t, cellsWith(colspan, rowspan), colspan == 1 && rowspan == 1)) {
      if (colspan == 1 && rowspan == 1) return false;
      if (!Fits(t, cellsWith(1, 1), true)) return false;
      Attributes.remove(spans);
      colspan = rowspan = 1;
    }
    t.Rows = row;
    t.RowCols += colspan;
    t.MaxCols = std::max(t.MaxCols, t.RowCols);
    if (rowspan > 1) {
      t.RowsEnd = std::max(t.RowsEnd, row + rowspan - 1);
      t.Spanning.emplace(row + rowspan - 1, colspan);
      t.SpanCols += colspan;
    }
    return true;
  }

  // Takes a table's grid to Cells cells, when all tables' cells stay within the bound; the
  // cells the grid gains are laid out as elements are, empty or not. Past the bound the page is
  // cut when Last (no smaller grid is tried).
  bool Fits(TTableGrid& Table, int64_t Cells, bool Last) {
    if (TableCells - Table.Cells + Cells > MaxHTMLTableCells) {
      if (Last) {
        Note("the tables come to more than " + std::to_string(MaxHTMLTableCells) +
             " cells; the first part of the page is shown");
        Stopped = true;
      }
      return false;
    }
    if (Cells > Table.Cells && !Afford((Cells - Table.Cells) * (int64_t{16} << TableDepth))) return false;
    TableCells += Cells - Table.Cells;
    Table.Cells = Cells;
    return true;
  }

  // The text from In[From] up to In[To] as Text takes it, when it goes past no bound and needs no
  // break (as most text does): counted and written at once, not character by character. False,
  // with nothing done, for text that Text must take character by character.
  bool WholeText(qsizetype From, qsizetype To, bool Raw) {
    const int64_t length = To - From;
    if (TextChars + length > MaxHTMLTextChars || LayoutWork + (length << TableDepth) > MaxHTMLLayoutWork ||
        (!Raw && RunChars + length >= MaxShownLineChars - 64))
      return false;
    TextChars += length;
    LayoutWork += length << TableDepth;
    const QStringView text = QStringView(In).mid(From, length);
    if (!Raw) {
      // The run goes on, or starts again after the last line end of preformatted text.
      const qsizetype lineEnd = PreDepth > 0 ? LastOf(text, u'\n') : -1;
      RunChars = lineEnd < 0 ? RunChars + length : length - lineEnd - 1;
      // Whether a character reference is still open at the end: read from the last '&', or from
      // the start while one from the text before is open.
      const qsizetype amp = LastOf(text, u'&');
      if (amp >= 0) {
        InReference = true;
        ReferenceChars = 0;
      }
      for (qsizetype k = amp < 0 ? 0 : amp + 1; k < length && InReference; ++k) {
        const QChar c = text[k];
        if ((!c.isLetterOrNumber() && c != QLatin1Char('#') && c != QLatin1Char(';')) ||
            ++ReferenceChars > MaxReferenceChars || c == QLatin1Char(';'))
          InReference = false;
      }
    }
    // A '<' that starts no tag here must start none in the layout either.
    if (text.startsWith(QLatin1Char('<'))) {
      Out += QLatin1String("&lt;");
      Out.append(text.mid(1));
    } else {
      Out.append(text);
    }
    return true;
  }

  // The text from In[From] up to In[To], where a '<' stands only at From (one that starts no
  // tag). It is written out in pieces, between the breaks put into it.
  void Text(qsizetype From, qsizetype To) {
    const bool raw = !Stack.empty() && Names[Stack.back().Id].RawText;
    if (WholeText(From, To, raw)) return;
    qsizetype written = From;  // In[written] up to the character at hand waits to be written
    const auto writeTo = [&](qsizetype K) {
      Out.append(QStringView(In).mid(written, K - written));
      written = K;
    };
    for (qsizetype k = From; k < To; ++k) {
      const QChar c = In[k];
      // Titles, style sheets and scripts are read whole by the layout too.
      if (++TextChars > MaxHTMLTextChars) {
        writeTo(k);
        Note("the document has more than " + std::to_string(MaxHTMLTextChars) +
             " characters of text; the first ones are shown");
        Stopped = true;
        return;
      }
      if (!Afford(int64_t{1} << TableDepth)) {
        writeTo(k);
        return;
      }
      if (!raw) {
        // A run of text without a break longer than a line is laid out: broken at a blank near
        // its end, or at the bound, never inside a character reference (none is longer than
        // MaxReferenceChars) or a surrogate pair. A reference open before this character ends
        // before it unless the character goes on with it; the break may then go before it (a
        // '&' opens its reference only after it).
        if (InReference && ((!c.isLetterOrNumber() && c != QLatin1Char('#') && c != QLatin1Char(';')) ||
                            ++ReferenceChars > MaxReferenceChars))
          InReference = false;
        const bool blank = c.isSpace();
        if ((RunChars >= MaxShownLineChars - 64 && blank) ||
            (RunChars >= MaxShownLineChars && !InReference && !c.isLowSurrogate()) ||
            (c.isHighSurrogate() && RunChars + 1 >= MaxShownLineChars)) {
          writeTo(k);
          Out += QLatin1String("<br");
          Written.push_back({Names.Br, Out.size(), Out.size()});
          Out += QLatin1Char('>');
          RunChars = 0;
          Note("runs of text longer than " + std::to_string(MaxShownLineChars) +
               " characters are broken");
        }
        // Preformatted text keeps its own line ends.
        if (c == QLatin1Char('\n') && PreDepth > 0) RunChars = 0;
        else ++RunChars;
        if (c == QLatin1Char('&')) {
          InReference = true;
          ReferenceChars = 0;
        } else if (c == QLatin1Char(';')) {
          InReference = false;
        }
      }
      // A '<' that starts no tag here must start none in the layout either.
      if (c == QLatin1Char('<')) {
        writeTo(k);
        Out += QLatin1String("&lt;");
        written = k + 1;
      }
    }
    writeTo(To);
  }

  const QString& In;
  std::string& Why;
  QString Out;
  TElementNames Names;
  std::vector<TOpen> Stack;
  std::vector<qsizetype> WrittenAt;   // where the elements written out stand in Stack
  std::vector<int> OpenByName;        // how many of each name Stack holds, by its number
  QString Attributes;                 // the attributes of the tag at hand, as written out
  std::vector<TWrittenElement> Written;
  int Depth = 0, TableDepth = 0, PreDepth = 0;
  int64_t Elements = 0, TextChars = 0;
  int DeepestDepth = 0;
  qsizetype RunChars = 0;
  bool InReference = false;
  int ReferenceChars = 0;
  bool Stopped = false;
  int64_t AttributeChars = 0;
  int64_t LayoutWork = 0;
  // The style sheets written out (where their text lies in Out).
  qsizetype StyleStart = -1;
  std::vector<std::pair<qsizetype, qsizetype>> StyleSheets;

  // The grids of the open tables, innermost last, and the cells of all tables written.
  std::vector<TTableGrid> Tables;
  int64_t TableCells = 0;
};

}  // namespace

QString BoundedHTML(const QString& Html, std::string& Why) {
  Why.clear();
  return THTMLBounder(Html, Why).Bound();
}

// ---------------------------------------------------------------------------------------------
// JPEG

namespace {

struct TJPEGComponent {
  uint8_t Id = 0, H = 1, V = 1;
};

// Whether a JPEG marker starts a frame (SOF0 to SOF15, less DHT, JPG and DAC).
bool IsFrameMarker(uint8_t Marker) {
  return Marker >= 0xC0 && Marker <= 0xCF && Marker != 0xC4 && Marker != 0xC8 && Marker != 0xCC;
}

// Where the marker at Pos of a JPEG stream whose segments follow one another stands, fill bytes
// passed over, and which it is (Marker); Size where the stream ends first, -1 where no marker
// stands.
int64_t MarkerAt(const uint8_t* Data, int64_t Size, int64_t Pos, uint8_t& Marker) {
  while (Pos + 2 <= Size && Data[Pos] == 0xFF && Data[Pos + 1] == 0xFF) ++Pos;
  if (Pos + 2 > Size) return Size;
  if (Data[Pos] != 0xFF) return -1;
  Marker = Data[Pos + 1];
  return Pos;
}

// The segment at Pos of a JPEG stream whose segments follow one another: where it stands (fill
// bytes passed over), its marker and its length (0 for the end, D9). Size where the stream ends
// first; -1 where no marker stands, where a segment runs past the end, or where a marker stands
// that has no place between segments (a restart marker, a second start, or a line count, which
// would set the frame's height afterwards).
int64_t SegmentAt(const uint8_t* Data, int64_t Size, int64_t Pos, uint8_t& Marker, int64_t& Length) {
  Length = 0;
  Pos = MarkerAt(Data, Size, Pos, Marker);
  if (Pos < 0 || Pos == Size || Marker == 0xD9) return Pos;
  if (Marker == 0x00 || Marker == 0x01 || Marker == 0xD8 || Marker == 0xDC || (Marker >= 0xD0 && Marker <= 0xD7) ||
      Pos + 4 > Size)
    return -1;
  Length = GetBE16(Data + Pos + 2);
  return Length < 2 || Pos + 2 + Length > Size ? -1 : Pos;
}

// Whether the frame segment of Marker, whose bytes after its length are at Segment (Length with
// the length's own two), is one sequential Huffman-coded frame (baseline or extended) of 8-bit
// samples; its size and its number of components then in Width, Height and Components.
bool SequentialFrame(uint8_t Marker, const uint8_t* Segment, int64_t Length, int64_t& Width, int64_t& Height,
                     int& Components) {
  if ((Marker != 0xC0 && Marker != 0xC1) || Length < 8) return false;
  Height = GetBE16(Segment + 1);
  Width = GetBE16(Segment + 3);
  Components = Segment[5];
  return Segment[0] == 8 && Width > 0 && Height > 0 && Length == 8 + 3 * int64_t{Components};
}

// Where the coded data of a scan from At end: at the next marker that is neither a restart
// marker nor a stuffed zero; -1 when they run to the end of the bytes.
int64_t ScanDataEnd(const uint8_t* Data, int64_t Size, int64_t At) {
  for (;;) {
    const void* ff = At < Size ? std::memchr(Data + At, 0xFF, static_cast<size_t>(Size - At)) : nullptr;
    if (!ff) return -1;
    At = static_cast<const uint8_t*>(ff) - Data;
    if (At + 1 >= Size) return -1;
    const uint8_t m = Data[At + 1];
    if (m == 0xFF) ++At;
    else if (m == 0x00 || (m >= 0xD0 && m <= 0xD7)) At += 2;
    else return At;
  }
}

}  // namespace

bool BoundJPEGScans(QByteArray& Bytes, std::string& Why) {
  Why.clear();
  const auto* p = reinterpret_cast<const uint8_t*>(Bytes.constData());
  const int64_t n = Bytes.size();
  if (n < 4 || p[0] != 0xFF || p[1] != 0xD8) return false;
  std::vector<TJPEGComponent> components;
  int64_t width = 0, height = 0;
  uint8_t hmax = 1, vmax = 1;
  bool progressive = false;
  int64_t scans = 0, work = 0;
  int64_t pos = 2;
  while (pos + 4 <= n) {
    if (p[pos] != 0xFF) {
      // Bytes between segments are passed over up to the next marker, as the decoder does.
      const void* ff = std::memchr(p + pos, 0xFF, static_cast<size_t>(n - pos));
      if (!ff) return false;
      pos = static_cast<const uint8_t*>(ff) - p;
      continue;
    }
    const uint8_t marker = p[pos + 1];
    if (marker == 0xFF) {
      ++pos;
      continue;
    }
    if (marker == 0x00) {
      pos += 2;
      continue;
    }
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      pos += 2;
      continue;
    }
    if (marker == 0xD9) return false;
    const int64_t length = GetBE16(p + pos + 2);
    if (length < 2) {
      // A length below its own two bytes: the decoder passes over the two and reads on.
      pos += 4;
      continue;
    }
    if (pos + 2 + length > n) return false;
    const uint8_t* segment = p + pos + 4;
    const int64_t segmentLength = length - 2;
    if (IsFrameMarker(marker) && segmentLength >= 6) {
      progressive = (marker & 3) == 2;  // SOF2, SOF6, SOF10 and SOF14
      height = GetBE16(segment + 1);
      width = GetBE16(segment + 3);
      const int count = segment[5];
      components.clear();
      hmax = vmax = 1;
      for (int i = 0; i < count && 6 + 3 * i + 2 < segmentLength; ++i) {
        TJPEGComponent c;
        c.Id = segment[6 + 3 * i];
        c.H = std::max<uint8_t>(1, segment[7 + 3 * i] >> 4);
        c.V = std::max<uint8_t>(1, segment[7 + 3 * i] & 15);
        hmax = std::max(hmax, c.H);
        vmax = std::max(vmax, c.V);
        components.push_back(c);
      }
    }
    if (marker == 0xDA) {
      const int count = segmentLength >= 1 ? segment[0] : 0;
      // A sequential picture whose first scan holds all its components is read in that one scan:
      // the decoder takes any scan after it for a fault and ends there.
      if (scans == 0 && !progressive && count >= static_cast<int>(components.size())) return false;
      // The blocks of the components this scan covers.
      int64_t blocks = 0;
      for (int i = 0; i < count && 1 + 2 * i < segmentLength; ++i)
        for (const TJPEGComponent& c : components)
          if (c.Id == segment[1 + 2 * i]) {
            const int64_t w = (width * c.H + hmax - 1) / hmax, h = (height * c.V + vmax - 1) / vmax;
            blocks += ((w + 7) / 8) * ((h + 7) / 8);
          }
      if (scans > 0 && (scans + 1 > MaxJPEGScans || work + blocks > MaxJPEGScanBlocks)) {
        Why = "the JPEG picture has more scans than are decoded; the first " +
              std::to_string(scans) + " are shown";
        Bytes = Bytes.left(static_cast<qsizetype>(pos));
        Bytes.append("\xFF\xD9", 2);
        return true;
      }
      ++scans;
      work += blocks;
      pos = ScanDataEnd(p, n, pos + 2 + length);
      if (pos < 0) return false;
      continue;
    }
    pos += 2 + length;
  }
  return false;
}

bool PlainJPEG(const uint8_t* Data, int64_t Size) {
  if (!Data || Size < 4 || Data[0] != 0xFF || Data[1] != 0xD8) return false;
  int components = 0;
  for (int64_t pos = 2;;) {
    uint8_t marker = 0;
    int64_t length = 0;
    // Segments follow one another up to the first scan.
    pos = SegmentAt(Data, Size, pos, marker, length);
    if (pos < 0 || pos == Size || marker == 0xD9) return false;
    const uint8_t* segment = Data + pos + 4;
    if (IsFrameMarker(marker)) {
      // One sequential Huffman-coded frame of 8-bit grey or colour.
      int64_t width = 0, height = 0;
      if (components > 0 || !SequentialFrame(marker, segment, length, width, height, components) ||
          (components != 1 && components != 3) || width * height > MaxPlainJPEGPixels)
        return false;
    } else if (marker == 0xDA) {
      // Its first scan holds all its components: the picture is read in that one scan.
      return components > 0 && length >= 3 && segment[0] == components;
    }
    pos += 2 + length;
  }
}

// ---------------------------------------------------------------------------------------------
// Sniffing

QByteArray SniffedPictureFormat(const uint8_t* Data, int64_t Size) {
  const auto starts = [&](const char* Magic, size_t Length) {
    return Size >= static_cast<int64_t>(Length) && std::memcmp(Data, Magic, Length) == 0;
  };
  if (starts("\x89PNG\r\n\x1a\n", 8)) return "png";
  if (starts("\xFF\xD8\xFF", 3)) return "jpeg";
  if (starts("GIF87a", 6) || starts("GIF89a", 6)) return "gif";
  if (starts("II*\0", 4) || starts("MM\0*", 4)) return "tiff";
  if (starts("BM", 2) && Size >= 18) return "bmp";
  return {};
}

// ---------------------------------------------------------------------------------------------
// TIFF

namespace {

// Whether the JPEG stream in Data is a TIFF's JPEG tables: segments of tables, markers of
// applications and comments only, from its start to its end, and no frame or scan.
bool JPEGTables(const uint8_t* Data, int64_t Size) {
  if (Size < 4 || Data[0] != 0xFF || Data[1] != 0xD8) return false;
  for (int64_t pos = 2;;) {
    uint8_t marker = 0;
    pos = MarkerAt(Data, Size, pos, marker);
    if (pos < 0 || pos == Size) return false;
    if (marker == 0xD9) return true;
    const bool table = marker == 0xDB || marker == 0xC4 || marker == 0xDD || marker == 0xFE ||
                       (marker >= 0xE0 && marker <= 0xEF);
    if (!table || pos + 4 > Size) return false;
    const int64_t length = GetBE16(Data + pos + 2);
    if (length < 2 || pos + 2 + length > Size) return false;
    pos += 2 + length;
  }
}

// Whether the JPEG stream in Data is one strip or tile as the TIFF reader decodes it at a cost in
// proportion to its pixels: one sequential frame (baseline or extended, Huffman-coded) of
// Samples 8-bit components, no wider than Width nor higher than Height, and no more scans than
// it has components. A scan's coded data may end with the stream (the decoder fills in the rest).
bool SequentialJPEG(const uint8_t* Data, int64_t Size, uint32_t Width, uint32_t Height,
                    uint32_t Samples) {
  if (Size < 4 || Data[0] != 0xFF || Data[1] != 0xD8) return false;
  int frames = 0;
  uint32_t scans = 0;
  for (int64_t pos = 2;;) {
    uint8_t marker = 0;
    int64_t length = 0;
    pos = SegmentAt(Data, Size, pos, marker, length);
    if (pos < 0) return false;
    if (pos == Size || marker == 0xD9) break;
    if (IsFrameMarker(marker)) {
      int64_t width = 0, height = 0;
      int components = 0;
      if (++frames > 1 || !SequentialFrame(marker, Data + pos + 4, length, width, height, components) ||
          width > Width || height > Height || static_cast<uint32_t>(components) != Samples)
        return false;
    }
    pos += 2 + length;
    if (marker != 0xDA) continue;
    if (frames == 0 || ++scans > Samples) return false;
    pos = ScanDataEnd(Data, Size, pos);
    if (pos < 0) return true;
  }
  return frames == 1 && scans >= 1;
}

}  // namespace

bool PlainTIFF(const uint8_t* Data, int64_t Size) {
  if (!Data || Size < 8) return false;
  const bool little = Data[0] == 'I' && Data[1] == 'I';
  if (!little && !(Data[0] == 'M' && Data[1] == 'M')) return false;
  const auto u16 = [&](int64_t At) -> uint32_t { return little ? GetLE16(Data + At) : GetBE16(Data + At); };
  const auto u32 = [&](int64_t At) -> uint32_t {
    return little ? GetLE32(Data + At) : GetBE32(Data + At);
  };
  if (u16(2) != 42) return false;
  const int64_t directory = u32(4);
  if (directory < 8 || directory + 2 > Size) return false;
  const int64_t entries = u16(directory);
  if (entries == 0 || entries > 512 || directory + 2 + entries * 12 > Size) return false;
  // A tag's values: their type's width, count and where they lie (in the entry when they fit).
  struct TValues {
    uint32_t Type = 0, Count = 0;
    int64_t At = 0;
  };
  const auto values = [&](int64_t Entry, TValues& V) {
    V.Type = u16(Entry + 2);
    V.Count = u32(Entry + 4);
    const int64_t width = V.Type == 3 ? 2 : V.Type == 4 ? 4 : V.Type == 1 ? 1 : 0;
    if (width == 0 || V.Count == 0) return false;
    const int64_t bytes = width * V.Count;
    V.At = bytes <= 4 ? Entry + 8 : u32(Entry + 8);
    return V.At >= 0 && V.At + bytes <= Size;
  };
  const auto value = [&](const TValues& V, uint32_t I) -> uint32_t {
    if (V.Type == 1) return Data[V.At + I];
    return V.Type == 3 ? u16(V.At + int64_t{I} * 2) : u32(V.At + int64_t{I} * 4);
  };
  // The width of a value of each type the reader knows (by type number, 1 to 18); 0 unknown.
  static constexpr uint8_t typeWidths[19] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4, 0, 0, 8, 8, 8};
  uint32_t width = 0, height = 0, compression = 1, photometric = UINT32_MAX, samples = 1;
  uint32_t rowsPerStrip = UINT32_MAX, planar = 1, tileWidth = 0, tileLength = 0;
  TValues bits, offsets, counts, tables;
  bool haveBits = false, haveOffsets = false, haveCounts = false, haveTables = false, tiled = false;
  // The reader takes in the values of every tag of the directory, known or not: beside the
  // strips' or tiles' places and lengths (as many as the picture asks for), no more than a
  // picture's own descriptions need.
  uint64_t taken = 0;
  for (int64_t i = 0; i < entries; ++i) {
    const int64_t entry = directory + 2 + i * 12;
    const uint32_t tag = u16(entry);
    const uint32_t type = u16(entry + 2);
    if (type >= std::size(typeWidths) || typeWidths[type] == 0) return false;
    if (tag != 273 && tag != 279 && tag != 324 && tag != 325) {
      taken += uint64_t{typeWidths[type]} * u32(entry + 4);
      if (taken > MaxTIFFTagBytes) return false;
    }
    TValues v;
    const bool read = values(entry, v);
    switch (tag) {
      case 256: if (!read) return false; width = value(v, 0); break;
      case 257: if (!read) return false; height = value(v, 0); break;
      case 258: if (!read) return false; bits = v; haveBits = true; break;
      case 259: if (!read) return false; compression = value(v, 0); break;
      case 262: if (!read) return false; photometric = value(v, 0); break;
      case 273:
      case 324:  // the strips' or the tiles' places
        if (!read) return false;
        offsets = v;
        haveOffsets = true;
        tiled = tiled || tag == 324;
        break;
      case 277: if (!read) return false; samples = value(v, 0); break;
      case 278: if (!read) return false; rowsPerStrip = value(v, 0); break;
      case 279:
      case 325:  // and their lengths
        if (!read) return false;
        counts = v;
        haveCounts = true;
        break;
      case 322: if (!read) return false; tileWidth = value(v, 0); break;
      case 323: if (!read) return false; tileLength = value(v, 0); break;
      case 284: if (!read) return false; planar = value(v, 0); break;
      case 339:  // the samples' kind: unsigned integers only
        if (!read) return false;
        for (uint32_t k = 0; k < v.Count; ++k)
          if (value(v, k) != 1) return false;
        break;
      case 347:  // JPEG tables: bytes of no set type
        tables.Type = type;
        tables.Count = u32(entry + 4);
        tables.At = tables.Count <= 4 ? entry + 8 : u32(entry + 8);
        if (type != 7 || tables.Count == 0 || tables.At + tables.Count > Size) return false;
        haveTables = true;
        break;
      default: break;
    }
  }
  if (!haveBits || !haveOffsets || !haveCounts || !PictureSizeAllowed(width, height) ||
      int64_t{width} * height > MaxWholeTIFFPixels)
    return false;
  // JPEG compressed: grey, RGB or YCbCr of 8-bit samples side by side, each strip or tile a
  // sequential JPEG stream (checked below), as the TIFF writers of libtiff and ImageMagick write
  // photographs.
  const bool jpeg = compression == 7;
  if (jpeg) {
    if ((photometric > 2 && photometric != 6) || (samples != 1 && samples != 3) || planar != 1 ||
        (haveTables && !JPEGTables(Data + tables.At, tables.Count)))
      return false;
    for (uint32_t k = 0; k < bits.Count; ++k)
      if (value(bits, k) != 8) return false;
  } else {
    if (compression != 1 && compression != 5 && compression != 8 && compression != 32946 &&
        compression != 32773)
      return false;
    if (haveTables || photometric > 3 || samples < 1 || samples > 4 || (planar != 1 && planar != 2))
      return false;
    for (uint32_t k = 0; k < bits.Count; ++k) {
      const uint32_t b = value(bits, k);
      if (b != 1 && b != 2 && b != 4 && b != 8 && b != 16) return false;
    }
  }
  // Every strip or tile lies inside the bytes, and there are as many as the picture asks for;
  // a tile is no larger than the picture (the reader holds one whole).
  uint64_t pieces = 0;
  if (tiled) {
    if (tileWidth == 0 || tileLength == 0 || tileWidth % 16 != 0 || tileLength % 16 != 0 ||
        tileWidth > uint64_t{width} + 15 || tileLength > uint64_t{height} + 15)
      return false;
    pieces = (uint64_t{width} + tileWidth - 1) / tileWidth * ((uint64_t{height} + tileLength - 1) / tileLength);
  } else {
    const uint64_t rows = std::max<uint32_t>(1, std::min(rowsPerStrip, height));
    pieces = (uint64_t{height} + rows - 1) / rows;
  }
  if (planar == 2) pieces *= samples;
  if (offsets.Count != pieces || counts.Count != pieces) return false;
  // The size of a strip's or tile's picture.
  const uint32_t pieceWidth = tiled ? tileWidth : width;
  const uint32_t pieceHeight =
      tiled ? tileLength : std::max<uint32_t>(1, std::min(rowsPerStrip, height));
  for (uint32_t k = 0; k < offsets.Count; ++k) {
    const uint64_t at = value(offsets, k), length = value(counts, k);
    if (at + length > static_cast<uint64_t>(Size)) return false;
    if (jpeg && !SequentialJPEG(Data + at, static_cast<int64_t>(length), pieceWidth, pieceHeight,
                                samples))
      return false;
  }
  return true;
}
