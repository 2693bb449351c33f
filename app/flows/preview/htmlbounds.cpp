#include "app/flows/preview/htmlbounds.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <iterator>
#include <map>
#include <vector>

#include "app/flows/preview/previewbounds.h"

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
